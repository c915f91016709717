#!/usr/bin/env python3
"""Online start-up over a slow link: process start to the shown main window
when every byte between the launcher and its servers takes D ms each way.

The launcher starts with everything installed (REX, DXVK 2.3.1, the base
installation and an EDU set, as in startup_bench.py) and online: the probe,
the API and the file server are the sample mirror (tests/server/mirror.py)
served by the tests' HTTPS server (tests/server/server.py) with the tests'
throwaway CA. Each listing carries an ETag, and a first start caches them,
so every timed start is a second start whose listings are answered 304.

Between the launcher and the server sits a small TCP proxy (in this script)
that holds every chunk it reads for D ms before it passes it on, in both
directions, and counts the connections it accepts. (The TCP handshake itself
is completed by the loopback interface at once; what is delayed is every TLS
and HTTP byte.) The time to the main window is taken as in startup_bench.py:
on a private Xvfb, from the process start to the MapNotify of the window
titled "Veyra Online Launcher v<version>".

For D = 0, 25, 50 and 150 it prints the median time to the main window, the
round trips the start-up used, (time - time at D=0) / 2D, and the
connections opened per start. The goal: at most 4 round trips, read at
D = 150 for the ratio line.

    bench/latency_bench.py [--build BUILD_DIR] [--runs N] [--delays 0,25,50,150]
"""
import argparse
import json
import os
import queue
import re
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CACHE = "/var/tmp/vyo-bench/latency"
SERVER_DIR = os.path.join(ROOT, "tests", "server")
GOAL_ROUND_TRIPS = 4.0

sys.path.insert(0, HERE)
import startup_bench  # noqa: E402  (the X11 clock, the installed home)


class DelayProxy:
    """Forwards TCP connections from a loopback port to `target_port`,
    holding every chunk for `delay` seconds in each direction (order kept)."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.delay = 0.0
        self.connections = 0
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def accept_loop(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                delay = self.delay
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target_port))
            except OSError:
                client.close()
                continue
            for sock in (client, upstream):
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            done = threading.Semaphore(0)
            for source, sink in ((client, upstream), (upstream, client)):
                self.pipe(source, sink, delay, done)
            threading.Thread(target=self.close_after, args=(client, upstream, done), daemon=True).start()

    @staticmethod
    def pipe(source, sink, delay, done):
        """Reads `source` and writes each chunk to `sink` `delay` s after it
        was read; the end of `source` reaches `sink` (as a half close) the
        same way."""
        chunks = queue.Queue()

        def reader():
            while True:
                try:
                    data = source.recv(65536)
                except OSError:
                    data = b""
                chunks.put((time.monotonic() + delay, data))
                if not data:
                    return

        def writer():
            while True:
                due, data = chunks.get()
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                if not data:
                    try:
                        sink.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                    done.release()
                    return
                try:
                    sink.sendall(data)
                except OSError:
                    pass

        threading.Thread(target=reader, daemon=True).start()
        threading.Thread(target=writer, daemon=True).start()

    @staticmethod
    def close_after(client, upstream, done):
        done.acquire()
        done.acquire()
        client.close()
        upstream.close()

    def take_count(self):
        with self.lock:
            count, self.connections = self.connections, 0
            return count


def make_certificates():
    folder = os.path.join(CACHE, "certs")
    if not os.path.exists(os.path.join(folder, "ready")):
        subprocess.run([sys.executable, os.path.join(SERVER_DIR, "make_certs.py"), folder], check=True)
    return folder


def routes_with_etags(manifest):
    """The mirror's routes, each listing with an ETag, so that a second
    start asks for them conditionally and is answered 304."""
    with open(manifest["routes_file"], encoding="utf-8") as f:
        routes = json.load(f)
    for key, listing in manifest["listings"].items():
        route = routes[listing["route"]]
        route["headers"] = [h for h in route.get("headers", []) if h[0].lower() != "etag"]
        route["headers"].append(["ETag", '"bench-%s"' % key])
    path = os.path.join(CACHE, "routes.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(routes, f, indent=2)
    return path


def start_server(certs, manifest, routes, log):
    port_file = os.path.join(CACHE, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    server = subprocess.Popen(
        [sys.executable, os.path.join(SERVER_DIR, "server.py"), "--cert", os.path.join(certs, "server.pem"),
         "--key", os.path.join(certs, "server.key"), "--files", manifest["files_dir"], "--routes", routes,
         "--log", log, "--port-file", port_file], stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not os.path.exists(port_file):
        if server.poll() is not None or time.monotonic() > deadline:
            server.kill()
            sys.exit("the test server did not start")
        time.sleep(0.05)
    with open(port_file) as f:
        return server, int(f.read().split()[1])


def statuses(log, since):
    """The status codes the server sent after the first `since` log lines."""
    with open(log, encoding="utf-8") as f:
        lines = f.read().splitlines()
    return [line.split()[1] for line in lines[since:] if line.startswith("STATUS ")], len(lines)


def inner(args):
    launcher = os.path.abspath(os.path.join(args.build, "app", "veyra-launcher"))
    if not os.access(launcher, os.X_OK):
        sys.exit(f"{launcher} not found: build the target veyra-launcher first")
    version = subprocess.run([launcher, "--version"], capture_output=True, text=True, check=True).stdout
    match = re.search(r"(\d+(?:\.\d+)*)\s*$", version.strip())
    file_version = match.group(1) if match else ""
    title = "Veyra Online Launcher v" + (file_version.rsplit(".", 1)[0] if "." in file_version else "")

    os.makedirs(CACHE, exist_ok=True)
    # The installed home and the sample mirror, as the start-up benchmark
    # makes them, in this benchmark's own folder.
    startup_bench.CACHE = CACHE
    home = startup_bench.prepare_home()
    with open(os.path.join(CACHE, "mirror", "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    certs = make_certificates()
    routes = routes_with_etags(manifest)
    log = os.path.join(CACHE, "server.log")
    if os.path.exists(log):
        os.remove(log)
    open(log, "w").close()
    server, server_port = start_server(certs, manifest, routes, log)
    try:
        proxy = DelayProxy(server_port)
        env = startup_bench.launcher_env(home)
        address = "https://127.0.0.1:%d" % proxy.port
        env.update({"VYO_PROBE_URL": address, "VYO_API_BASE": address, "VYO_FILE_SERVER": address,
                    "VYO_CA_BUNDLE": os.path.join(certs, "ca.pem")})
        x = startup_bench.X11()

        # The first start settles the game folder and caches the listings.
        startup_bench.run_once(x, [launcher], env, title, False)
        _, seen = statuses(log, 0)
        proxy.take_count()

        results = []
        for delay_ms in args.delays:
            proxy.delay = delay_ms / 1000.0
            times = []
            for _ in range(args.runs):
                shown, _, _, _ = startup_bench.run_once(x, [launcher], env, title, False)
                times.append(shown * 1000)
            sent, seen = statuses(log, seen)
            connections = proxy.take_count() / args.runs
            unexpected = sorted(set(sent) - {"304"})
            results.append((delay_ms, statistics.median(times), min(times), max(times), connections, unexpected))
    finally:
        server.kill()
        server.wait()

    base = results[0][1]
    print(f"Online start-up behind a proxy adding D ms each way (everything installed, listings 304; Xvfb, xcb), "
          f"{args.runs} runs each")
    trips = {}
    for delay_ms, median, low, high, connections, unexpected in results:
        if delay_ms:
            trips[delay_ms] = (median - base) / (2 * delay_ms)
        note = "" if not unexpected else "  (the server also answered " + ",".join(unexpected) + ")"
        print(f"  at D={delay_ms:>3}: main window median {median:7.1f} [{low:.1f}-{high:.1f}],"
              f" round trips {'%.2f' % trips[delay_ms] if delay_ms else '-'},"
              f" connections {connections:.1f}{note}")
    if trips:
        longest = max(trips)
        median = next(r[1] for r in results if r[0] == longest)
        verdict = "met" if all(t <= GOAL_ROUND_TRIPS for t in trips.values()) else "MISSED"
        print(f"  ours       main window at D={longest} median {median:.1f} ms")
        print(f"  reference  main window at D=0 median {base:.1f} ms")
        print(f"  ratio round trips at D={longest} {trips[longest]:.2f} "
              f"(goal <= {GOAL_ROUND_TRIPS:.2f} at every D: {verdict})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, help="starts at each delay (default 5; 2 with --quick)")
    parser.add_argument("--delays", type=lambda text: [int(d) for d in text.split(",") if d.strip()],
                        help="the delays D in ms (default 0,25,50,150; 0,50 with --quick)")
    parser.add_argument("--quick", action="store_true", help="small inputs and few runs (bench/run-all --quick)")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 2 if args.quick else 5
    if args.delays is None:
        args.delays = [0, 50] if args.quick else [0, 25, 50, 150]
    if args.delays[0] != 0:
        args.delays.insert(0, 0)
    if args.inner:
        inner(args)
        return 0
    if not shutil.which("xvfb-run"):
        sys.exit("xvfb-run not found: install the Debian package xvfb")
    command = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp",
               sys.executable, os.path.abspath(__file__), "--inner", "--build", os.path.abspath(args.build),
               "--runs", str(args.runs), "--delays", ",".join(str(d) for d in args.delays)]
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
