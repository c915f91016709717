#!/usr/bin/env python3
"""HTTPS server for the launcher's tests (Python standard library only).

Started by tests/support/TestServer.cpp on an ephemeral loopback port:

    server.py --cert CERT --key KEY [--files DIR] [--routes FILE] [--log FILE]
              [--host NAME] [--port-file FILE] [--stop-file FILE]
              [--listen-fd FD] [--only-from ADDRESS]

It prints "PORT <n>" on its standard output (and into --port-file) once it
listens and serves until it is killed, its parent ends, or --stop-file
appears. With --only-from it closes every connection that does not come from
ADDRESS at once, unanswered (tests that must reach it through a proxy
which connects from that address). With --listen-fd it serves the inherited socket FD, which already
listens (the caller knows the port and need not wait). --host is the name in its own address (default 127.0.0.1; Windows
builds of the tests use localhost, since Schannel matches DNS names only). Every answer is a real HTTP/1.1 response on its own connection
("Connection: close"). "{{BASE}}" in a route-table body (text or file) is replaced by the
server's own address (https://127.0.0.1:<port>), so a listing can point its
download addresses back at this server.

Routes (GET):
  /bytes/<n>             n bytes of the fixed pattern byte[i] = i % 251
  /files/<name>          a file from --files
  /status/<code>         that status with the body "status <code>\\n";
                         ?h=Name:Value adds a header (repeatable)
  /redirect/<n>          a redirect to /redirect/<n-1> (same query), and from
                         /redirect/1 to ?to= (default /bytes/16); ?code=301|
                         302|303|307|308 (default 302), ?abs=1 for absolute
                         Location values; each redirect carries a body
  /raw?line=<text>       <text> as the status line, then a 5-byte body
  /badchunk              a chunked body whose first chunk lacks its CR LF
  /hang                  reads the request and never answers
  /close                 reads the request and closes without an answer
  /ratelimit             GitHub's rate-limit answer: 403 (?status=429) with
                         x-ratelimit-remaining: 0 and x-ratelimit-reset
  /echo                  the request's header lines as the body
  /endless               200 without a length, the pattern sent for ever
                         (until the client goes)
  /ranged/<n>            n pattern bytes with a validator, honouring Range
                         and If-Range (206 with Content-Range; If-Range that
                         does not match gives the whole body). Options:
                           file=<name>   the bytes of that file of --files
                                         instead of the pattern (n unused)
                           etag=<v>      the ETag (default "v1", quoted)
                           etag2=<v>     the ETag from the second request on
                           lastmod=1     Last-Modified instead of an ETag
                           noval=1       no validator at all
                           ranges=honour|ignore (200)|refuse (416)|
                                  badstart|badtotal (206 with a lying
                                  Content-Range)
                           fail=<m>      the first m requests answer
                                         failstatus (default 503) instead,
                                         with Retry-After: retryafter when given
                           cut=<k>       the first `cuts` (default 1) bodies
                                         end after k bytes, without a TLS close
                           block, pause  as for the body options below
                           paced=<m>     only the first m requests are
                                         paused (default: every request)
                         Requests are counted per path and query string.
  anything in --routes   a JSON object {"/path": {"status": 200,
                         "headers": [["Name", "Value"]], "body": "text" or
                         "body_file": "/abs/path"}}, re-read on every request.
                         An entry with status 200 and an ETag header answers
                         a request whose If-None-Match names that ETag (weak
                         comparison, or "*") with 304 and no body, as GitHub
                         does for an unchanged listing. An entry with
                         "hold": "/abs/path" reads the request at once but
                         sends its answer only once that file exists (at
                         most 60 s later). A "body_file" with a file
                         "<body_file>.options" beside it (a JSON object such
                         as {"block": "1", "pause": "3000"}) has its body
                         shaped by those body options (the request's own
                         win).

Body options for /bytes, /files, /echo and route-table bodies (query string,
or ";name=value" parameters after the path, which keep the last path
segment a valid Windows file name, e.g. /bytes/9000;block=3000;pause=50):
  chunked=1              chunked transfer coding (pieces as sent); with
                         noend=1 the last (empty) chunk is not sent
  close=1                no Content-Length; the body ends at connection close
  length=<text>          the Content-Length value sent, whatever the body is
  lengthname=<Name>      the header name used instead of "Content-Length"
  blocks=a,b,...         send the body in pieces of these sizes (the rest
                         follows as one piece); the first piece goes out in
                         the same write as the headers
  block=<n>              send the body in pieces of n bytes
  pause=<ms>             wait this long between pieces (a slow body)
  abort=1                drop the connection without a TLS close after the
                         pieces were sent (and one more pause)

--log FILE gets one line per event: "ACCEPT", "HANDSHAKE", "REQUEST <target>",
"HEADER <line>" for each request header line and "STATUS <code>" for each
status line sent.
"""

import argparse
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

REASONS = {
    200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently",
    302: "Found", 303: "See Other", 304: "Not Modified",
    307: "Temporary Redirect", 308: "Permanent Redirect",
    400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
    404: "Not Found", 405: "Method Not Allowed", 429: "Too Many Requests",
    500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable",
}


def pattern(n):
    """The /bytes pattern: byte i is i % 251."""
    block = bytes(range(251))
    return (block * (n // 251 + 1))[:n]


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, args):
        if args.listen_fd is None:
            super().__init__(("127.0.0.1", args.port), Handler)
        else:
            super().__init__(("127.0.0.1", 0), Handler, bind_and_activate=False)
            self.socket.close()
            self.socket = socket.socket(fileno=args.listen_fd)
            self.server_address = self.socket.getsockname()
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(args.cert, args.key)
        self.files = args.files
        self.routes = args.routes
        self.log_path = args.log
        self.log_lock = threading.Lock()
        self.counts = {}
        self.counts_lock = threading.Lock()
        self.base = "https://%s:%d" % (args.host, self.server_address[1])
        self.only_from = args.only_from

    def log(self, text):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(text + "\n")

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so a
        # client that never completes it blocks nobody else.
        if self.only_from and client_address[0] != self.only_from:
            self.log("REFUSED %s" % client_address[0])
            return
        self.log("ACCEPT")
        request.settimeout(30)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        self.log("HANDSHAKE")
        try:
            Handler(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def shutdown_request(self, request):
        try:
            request.close()
        except OSError:
            pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            try:
                data = self.request.recv(4096)
            except (OSError, ssl.SSLError):
                return
            if not data:
                return
            head += data
            if len(head) > 65536:
                return
        lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3:
            return
        self.method, self.target = parts[0], parts[1]
        self.header_lines = lines[1:]
        self.server.log("REQUEST " + self.target)
        for line in self.header_lines:
            self.server.log("HEADER " + line)
        url = urllib.parse.urlsplit(self.target)
        path, *parameters = url.path.split(";")
        self.path = urllib.parse.unquote(path)
        self.query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        for name, _, value in (p.partition("=") for p in parameters):
            self.query.setdefault(urllib.parse.unquote(name), []).append(urllib.parse.unquote(value))
        self.raw_query = url.query
        try:
            self.route()
        except (OSError, ssl.SSLError):
            pass

    # -- helpers -------------------------------------------------------------

    def option(self, name, default=None):
        values = self.query.get(name)
        return values[-1] if values else default

    def send_raw(self, data):
        self.request.sendall(data)

    def close_tls(self):
        """Ends the connection with a TLS close, so the client sees the
        orderly end of a close-delimited body."""
        try:
            self.request.settimeout(2)
            self.request.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass

    def head(self, status, headers, reason=None):
        reason = REASONS.get(status, "Status") if reason is None else reason
        self.server.log("STATUS %d" % status)
        text = "HTTP/1.1 %d %s\r\n" % (status, reason)
        for name, value in headers:
            text += "%s: %s\r\n" % (name, value)
        text += "\r\n"
        return text.encode("latin-1")

    def pieces(self, body):
        sizes = []
        if self.option("blocks"):
            sizes = [int(s) for s in self.option("blocks").split(",") if s]
        elif self.option("block"):
            size = max(1, int(self.option("block")))
            sizes = [size] * (len(body) // size)
        out, at = [], 0
        for size in sizes:
            if at >= len(body):
                break
            out.append(body[at:at + size])
            at += size
        if at < len(body) or not out:
            out.append(body[at:])
        return out

    def send_body(self, status, body, headers=(), reason=None):
        """Sends a whole response, shaped by the body options."""
        headers = list(headers) + [("Connection", "close")]
        chunked = self.option("chunked") == "1"
        close = self.option("close") == "1"
        if chunked:
            headers.append(("Transfer-Encoding", "chunked"))
        elif not close:
            headers.append((self.option("lengthname", "Content-Length"),
                            self.option("length", str(len(body)))))
        pieces = self.pieces(body)
        pause = int(self.option("pause", "0")) / 1000.0
        for index, piece in enumerate(pieces):
            data = piece
            if chunked and piece:
                data = b"%x\r\n" % len(piece) + piece + b"\r\n"
            if index == 0:
                data = self.head(status, headers, reason) + data
            elif pause:
                time.sleep(pause)
            if data:
                self.send_raw(data)
        if chunked and self.option("noend") != "1":
            self.send_raw(b"0\r\n\r\n")
        if self.option("abort") == "1":
            # Drop the connection without a TLS close, one pause after the
            # last piece, so the client shows that piece before it fails.
            if pause:
                time.sleep(pause)
            self.request.shutdown(socket.SHUT_RDWR)
            return
        self.close_tls()

    # -- routes --------------------------------------------------------------

    def route(self):
        if self.method != "GET":
            self.send_body(405, b"GET only\n")
            return
        table = self.route_table()
        entry = table.get(self.path + ("?" + self.raw_query if self.raw_query else ""))
        if entry is None:
            entry = table.get(self.path)
        if entry is not None:
            self.send_table_entry(entry)
            return
        segments = self.path.strip("/").split("/", 1)
        name = segments[0]
        rest = segments[1] if len(segments) > 1 else ""
        handler = getattr(self, "route_" + name, None)
        if handler is None:
            self.send_body(404, b"no such route\n")
            return
        handler(rest)

    def route_table(self):
        if not self.server.routes or not os.path.exists(self.server.routes):
            return {}
        with open(self.server.routes, encoding="utf-8") as f:
            return json.load(f)

    def send_table_entry(self, entry):
        options_file = entry.get("body_file", "") + ".options"
        if "body_file" in entry and os.path.exists(options_file):
            with open(options_file, encoding="utf-8") as f:
                for name, value in json.load(f).items():
                    self.query.setdefault(name, [str(value)])
        hold = entry.get("hold")
        if hold:
            deadline = time.monotonic() + 60
            while not os.path.exists(hold) and time.monotonic() < deadline:
                time.sleep(0.02)
        if "body_file" in entry:
            with open(entry["body_file"], "rb") as f:
                body = f.read()
        else:
            body = entry.get("body", "").encode("utf-8")
        body = body.replace(b"{{BASE}}", self.server.base.encode("ascii"))
        status = int(entry.get("status", 200))
        headers = [tuple(h) for h in entry.get("headers", [])]
        etag = next((value for name, value in headers if name.lower() == "etag"), None)
        if status == 200 and etag is not None and self.not_modified(etag):
            self.send_raw(self.head(304, headers + [("Connection", "close")]))
            self.close_tls()
            return
        self.send_body(status, body, headers)

    def not_modified(self, etag):
        """Whether the request's If-None-Match names `etag` (weak comparison)."""
        def opaque(tag):
            tag = tag.strip()
            return tag[2:] if tag.startswith("W/") else tag
        for line in self.header_lines:
            name, _, value = line.partition(":")
            if name.strip().lower() != "if-none-match":
                continue
            tags = [tag.strip() for tag in value.split(",")]
            if "*" in tags or opaque(etag) in (opaque(tag) for tag in tags):
                return True
        return False

    def route_bytes(self, rest):
        self.send_body(200, pattern(int(rest or "0")))

    def route_files(self, rest):
        path = os.path.join(self.server.files or "", rest)
        if not self.server.files or "/.." in "/" + rest or not os.path.isfile(path):
            self.send_body(404, b"no such file\n")
            return
        size = os.path.getsize(path)
        if self.option("blocks") or self.option("block") or self.option("chunked") == "1":
            with open(path, "rb") as f:
                self.send_body(200, f.read())
            return
        # Large files stream from disk instead of being read whole.
        headers = [("Connection", "close")]
        if self.option("close") != "1":
            headers.append((self.option("lengthname", "Content-Length"),
                            self.option("length", str(size))))
        self.send_raw(self.head(200, headers))
        with open(path, "rb") as f:
            while True:
                data = f.read(65536)
                if not data:
                    break
                self.send_raw(data)
        self.close_tls()

    def route_status(self, rest):
        code = int(rest)
        headers = [tuple(h.split(":", 1)) for h in self.query.get("h", [])]
        self.send_body(code, b"status %d\n" % code, headers)

    def route_redirect(self, rest):
        hops = int(rest or "1")
        code = int(self.option("code", "302"))
        if hops <= 1:
            location = self.option("to", "/bytes/16")
        else:
            location = "/redirect/%d" % (hops - 1)
            if self.raw_query:
                location += "?" + self.raw_query
        if self.option("abs") == "1" and location.startswith("/"):
            location = self.server.base + location
        body = b"redirect body\n"
        self.send_raw(self.head(code, [("Location", location),
                                       ("Content-Length", str(len(body))),
                                       ("Connection", "close")]) + body)
        self.close_tls()

    def route_raw(self, rest):
        line = self.option("line", "FOO 200 OK")
        self.send_raw(line.encode("latin-1") + b"\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello")
        self.close_tls()

    def route_badchunk(self, rest):
        self.send_raw(self.head(200, [("Transfer-Encoding", "chunked"), ("Connection", "close")])
                      + b"5\r\nhelloXX5\r\nworld\r\n0\r\n\r\n")
        self.close_tls()

    def route_close(self, rest):
        # Closes the connection without a single byte of answer.
        self.close_tls()

    def route_hang(self, rest):
        # Wait for the client to give up; a closed or reset connection ends it.
        self.request.settimeout(None)
        try:
            while self.request.recv(1):
                pass
        except (OSError, ssl.SSLError):
            pass

    def route_ratelimit(self, rest):
        status = int(self.option("status", "403"))
        body = b'{"message": "API rate limit exceeded"}\n'
        self.send_body(status, body, [
            ("Content-Type", "application/json"),
            ("x-ratelimit-limit", "60"),
            ("x-ratelimit-remaining", "0"),
            ("x-ratelimit-reset", str(int(time.time()) + 3600)),
        ])

    def route_endless(self, rest):
        self.send_raw(self.head(200, [("Connection", "close")]))
        block = pattern(251 * 64)
        while True:
            self.send_raw(block)

    def count(self):
        """How many requests this path and query have had, this one included."""
        key = self.path + "?" + self.raw_query
        with self.server.counts_lock:
            self.server.counts[key] = self.server.counts.get(key, 0) + 1
            return self.server.counts[key]

    def route_ranged(self, rest):
        number = self.count()
        if self.option("file"):
            with open(os.path.join(self.server.files, os.path.basename(self.option("file"))), "rb") as f:
                body = f.read()
            size = len(body)
        else:
            size = int(rest or "0")
            body = pattern(size)
        fail = int(self.option("fail", "0"))
        if number <= fail:
            headers = []
            if self.option("retryafter"):
                headers.append(("Retry-After", self.option("retryafter")))
            self.send_raw(self.head(int(self.option("failstatus", "503")),
                                    headers + [("Content-Length", "0"), ("Connection", "close")]))
            self.close_tls()
            return
        etag = self.option("etag", '"v1"')
        if self.option("etag2") and number > 1 + fail:
            etag = self.option("etag2")
        if self.option("noval") == "1":
            validator = []
        elif self.option("lastmod") == "1":
            validator = [("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT")]
        else:
            validator = [("ETag", etag)]
        current = validator[0][1] if validator else None
        headers = dict((line.split(":", 1)[0].strip().lower(), line.split(":", 1)[1].strip())
                       for line in self.header_lines if ":" in line)
        ranges = self.option("ranges", "honour")
        status, start = 200, 0
        wanted = headers.get("range", "")
        if_range = headers.get("if-range")
        if wanted.startswith("bytes=") and wanted.endswith("-") and ranges != "ignore" and \
                (if_range is None or if_range == current):
            start = int(wanted[6:-1])
            status = 206
            if ranges == "refuse" or start >= size:
                self.send_raw(self.head(416, validator + [("Content-Range", "bytes */%d" % size),
                                                          ("Content-Length", "0"), ("Connection", "close")]))
                self.close_tls()
                return
        extra = list(validator) + [("Connection", "close")]
        if status == 206:
            shown_start, shown_total = start, size
            if ranges == "badstart":
                shown_start = max(0, start - 100)
            elif ranges == "badtotal":
                shown_total = size + 1000
            extra.append(("Content-Range", "bytes %d-%d/%d" % (shown_start, shown_total - 1 - (shown_total - size),
                                                                shown_total)))
        part = body[start:]
        extra.append(("Content-Length", str(len(part))))
        cut = self.option("cut")
        cut_now = cut is not None and number - fail <= int(self.option("cuts", "1"))
        if cut_now:
            part = part[:int(cut)]
        self.send_raw(self.head(status, extra))
        pause = int(self.option("pause", "0")) / 1000.0
        if self.option("paced") is not None and number > int(self.option("paced")):
            pause = 0
        block = int(self.option("block", "65536"))
        for at in range(0, len(part), block):
            if pause and at:
                time.sleep(pause)
            self.send_raw(part[at:at + block])
        if cut_now:
            self.request.shutdown(socket.SHUT_RDWR)
            return
        self.close_tls()

    def route_echo(self, rest):
        self.send_body(200, ("\n".join(self.header_lines) + "\n").encode("latin-1"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--files")
    parser.add_argument("--routes")
    parser.add_argument("--log")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port-file")
    parser.add_argument("--stop-file")
    parser.add_argument("--listen-fd", type=int)
    parser.add_argument("--only-from")
    args = parser.parse_args()
    server = Server(args)
    # A test that crashes cannot stop its server: leave with the parent.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            # The stop file, or its folder gone with the test's temporary
            # files (which may happen before this loop sees the file).
            if args.stop_file and (os.path.exists(args.stop_file)
                                   or not os.path.isdir(os.path.dirname(args.stop_file))):
                break
            time.sleep(0.2)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    port = server.server_address[1]
    if args.port_file:
        # Written under another name and renamed: a reader sees all or nothing.
        with open(args.port_file + ".part", "w") as f:
            f.write("PORT %d\n" % port)
        os.replace(args.port_file + ".part", args.port_file)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
