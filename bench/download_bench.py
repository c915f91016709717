#!/usr/bin/env python3
"""Download benchmark: the launcher's download against `curl -o`.

A 1 GiB file is fetched over loopback HTTPS from nginx (not the Python test
server, which would be the bottleneck) by vyo_download_bench, which runs
the real download window (with its speed line) on Qt's offscreen platform,
the worker, the request profile and the partial-download record, and by
`curl -o` into the same folder, alternately, several times in one run. Both
verify the server with the same throwaway CA. The script prints the median
wall and CPU (user + system) times, their ratios (ours / curl), the peak
memory of each (GNU time's maximum resident set size) and the load average.

A 1 MiB file is then fetched the same way, more times: its ratio is the
fixed cost of a download (the process, the window, the connection and the
TLS handshake) against curl's.

Goal: both ratios at most 1.0 and our peak memory at most 32 MiB; the fixed
cost at most 1.5 times curl's.

The input file and the certificates are made once into /var/tmp/vyo-bench/
download (outside the repository); nginx runs from a temporary folder on a
free loopback port for the length of the run.

Usage: bench/download_bench.py [--build BUILD_DIR] [--runs N] [--size-mib N] [--quick]
"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import run_timed  # noqa: E402

CACHE = "/var/tmp/vyo-bench/download"
PEAK_GOAL_MIB = 32
# A 1 MiB download may cost at most this many times curl's.
FIXED_COST_GOAL = 1.5


def make_certificates():
    """A CA and a certificate for 127.0.0.1, made once."""
    ca, cert, key = (os.path.join(CACHE, n) for n in ("ca.pem", "server.pem", "server.key"))
    if all(os.path.exists(p) for p in (ca, cert, key)):
        return ca, cert, key
    work = tempfile.mkdtemp(dir=CACHE)

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=work, check=True, capture_output=True)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
            "-subj", "/CN=Launcher Bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=launcher bench server")
    with open(os.path.join(work, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "3650", "-extfile", "ext.cnf")
    for name in ("ca.pem", "server.pem", "server.key"):
        os.replace(os.path.join(work, name), os.path.join(CACHE, name))
    shutil.rmtree(work)
    return ca, cert, key


def make_input(size):
    """A file of random bytes (incompressible), made once per size."""
    path = os.path.join(CACHE, "www", f"file-{size // 2**20}m.bin")
    if os.path.exists(path) and os.path.getsize(path) == size:
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "wb") as f:
        left = size
        while left:
            n = min(left, 16 * 2**20)
            f.write(os.urandom(n))
            left -= n
    os.replace(path + ".part", path)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(cert, key, root, access_log=None):
    work = tempfile.mkdtemp(prefix="vyo-bench-nginx-")
    port = free_port()
    user = "user root;\n" if os.geteuid() == 0 else ""
    config = f"""{user}worker_processes 1;
daemon off;
pid {work}/nginx.pid;
error_log {work}/error.log warn;
events {{ worker_connections 64; }}
http {{
    {f"log_format bytes '$request $status $body_bytes_sent'; access_log {access_log} bytes;"
     if access_log else "access_log off;"}
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {root};
    }}
}}
"""
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(config)
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    proc = subprocess.Popen([nginx, "-c", conf, "-p", work], stderr=subprocess.PIPE)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return proc, port, work
        except OSError:
            if proc.poll() is not None:
                sys.exit("nginx failed: " + proc.stderr.read().decode(errors="replace"))
            time.sleep(0.05)
    proc.kill()
    sys.exit("nginx did not start")


def run(cmd, env, peak_file):
    """Wall time (s), peak resident memory (MiB), the reported call time and CPU time (s)."""
    r = run_timed(cmd, peak_file, env)
    return r.elapsed, r.peak, r.call, r.processor


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def check_complete_record(record, size):
    """A complete download keeps its partial-download record, naming the whole
    size, until whoever uses the file removes both (the unpack, once it has
    committed): a record that is missing or names another size is a fault."""
    if not os.path.exists(record):
        sys.exit("no partial-download record after a complete download")
    with open(record, encoding="utf-8") as f:
        sizes = [line.split("=", 1)[1].strip() for line in f if line.startswith("Size=")]
    if sizes != [str(size)]:
        sys.exit(f"the partial-download record of a complete download names {sizes}, not {size} bytes")


def remove_download(target):
    """What the launcher does once it has unpacked the file: the file and its
    record go, so the next run fetches the whole file again."""
    for path in (target, target + ".resume"):
        if os.path.exists(path):
            os.remove(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, help="runs of each side (default 5; 2 with --quick)")
    parser.add_argument("--size-mib", type=int, help="the file's size (default 1024; 64 with --quick)")
    parser.add_argument("--quick", action="store_true", help="small inputs and few runs (bench/run-all --quick)")
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 2 if args.quick else 5
    if args.size_mib is None:
        args.size_mib = 64 if args.quick else 1024
    tool = os.path.join(args.build, "bench", "vyo_download_bench")
    if not os.access(tool, os.X_OK):
        sys.exit(f"{tool} not found: configure with -DVYO_BUILD_BENCH=ON and build vyo_download_bench")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time (Debian package 'time') is needed to measure peak memory")

    os.makedirs(CACHE, exist_ok=True)
    ca, cert, key = make_certificates()
    source = make_input(args.size_mib * 2**20)
    out_dir = os.path.join(CACHE, "out")
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, "download.bin")
    peak_file = os.path.join(CACHE, "peak")

    small = make_input(2**20)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VYO_CA_BUNDLE=ca)
    nginx, port, work = start_nginx(cert, key, os.path.dirname(source))
    try:
        load_before = os.getloadavg()
        big = alternate(tool, ca, port, source, target, env, peak_file, args.runs)
        load_after = os.getloadavg()
        # A small download shows the fixed cost: the process, the window,
        # the connection and the TLS handshake, against curl's.
        fixed = alternate(tool, ca, port, small, target, env, peak_file, max(3, 3 * args.runs))
    finally:
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work, ignore_errors=True)

    size = os.path.getsize(source)
    times, cpu, peaks, calls = big
    ours_median = statistics.median(times["ours"])
    curl_median = statistics.median(times["curl"])
    ratio = ours_median / curl_median
    cpu_ratio = statistics.median(cpu["ours"]) / statistics.median(cpu["curl"])
    print(f"Download of {size / 2**20:.0f} MiB over loopback HTTPS (nginx), {args.runs} runs each, "
          f"load average {load_before[0]:.1f} before, {load_after[0]:.1f} after")
    print("  ours  " + " ".join(f"{t:6.2f}" for t in times["ours"]) + " s")
    print("  curl  " + " ".join(f"{t:6.2f}" for t in times["curl"]) + " s")
    print(f"  ours  median {ours_median:6.2f} s ({size / ours_median / 1e6:7.1f} MB/s)   "
          f"DownloadFile call {statistics.median(calls):6.2f} s   peak {peaks['ours']:6.1f} MiB")
    print(f"  curl  median {curl_median:6.2f} s ({size / curl_median / 1e6:7.1f} MB/s)   "
          f"peak {peaks['curl']:6.1f} MiB")
    print("  cpu   ours " + " ".join(f"{t:6.2f}" for t in cpu["ours"]) + " s, curl "
          + " ".join(f"{t:6.2f}" for t in cpu["curl"]) + " s")
    print(f"  wall ratio ours / curl {ratio:.3f} (goal <= 1.0: {'met' if ratio <= 1.0 else 'MISSED'})")
    print(f"  cpu ratio ours / curl {cpu_ratio:.3f} (goal <= 1.0: {'met' if cpu_ratio <= 1.0 else 'MISSED'})")
    print(f"  our peak memory {peaks['ours']:.1f} MiB (goal <= {PEAK_GOAL_MIB} MiB: "
          f"{'met' if peaks['ours'] <= PEAK_GOAL_MIB else 'MISSED'})")

    times, cpu, peaks, calls = fixed
    ours_small = statistics.median(times["ours"])
    curl_small = statistics.median(times["curl"])
    small_ratio = ours_small / curl_small
    print(f"Fixed cost: a 1 MiB file over loopback HTTPS (nginx), process to file, {len(times['ours'])} runs each")
    print(f"  ours  median {ours_small * 1000:7.1f} ms   DownloadFile call {statistics.median(calls) * 1000:7.1f} ms   "
          f"peak {peaks['ours']:6.1f} MiB")
    print(f"  curl  median {curl_small * 1000:7.1f} ms   peak {peaks['curl']:6.1f} MiB")
    print(f"  ratio ours / curl {small_ratio:.3f} (goal <= {FIXED_COST_GOAL}: "
          f"{'met' if small_ratio <= FIXED_COST_GOAL else 'MISSED'})")


def alternate(tool, ca, port, source, target, env, peak_file, runs):
    """Our download and curl's of `source`, alternately: the times, processor
    times and peaks of each side, and our DownloadFile call times."""
    url = f"https://127.0.0.1:{port}/{os.path.basename(source)}"
    ours = [tool, url, target]
    curl = ["curl", "-sS", "--fail", "--cacert", ca, "-o", target, url]

    # Both must fetch the same bytes before their times mean anything.
    for cmd in (ours, curl):
        run(cmd, env, peak_file)
        if not same_file(source, target):
            sys.exit(f"{cmd[0]} fetched different bytes")
        if cmd is ours:
            check_complete_record(target + ".resume", os.path.getsize(source))
        remove_download(target)

    times = {"ours": [], "curl": []}
    cpu = {"ours": [], "curl": []}
    peaks = {"ours": 0.0, "curl": 0.0}
    calls = []
    for i in range(runs):
        order = [("ours", ours), ("curl", curl)]
        if i % 2:
            order.reverse()
        for side, cmd in order:
            t, peak, call, processor = run(cmd, env, peak_file)
            if os.path.getsize(target) != os.path.getsize(source):
                sys.exit(f"{side}: incomplete download")
            remove_download(target)
            times[side].append(t)
            cpu[side].append(processor)
            peaks[side] = max(peaks[side], peak)
            if side == "ours":
                calls.append(call)
    return times, cpu, peaks, calls

if __name__ == "__main__":
    main()
