#!/usr/bin/env python3
"""Resume benchmark: a download killed halfway continues where it stopped.

vyo_download_bench (the launcher's resumable download with its window on
Qt's offscreen platform) fetches a 1 GiB file over loopback HTTPS from nginx
and is killed with SIGKILL once the file on disk holds half of it; it is
then started again with the same address and file. nginx's access log
counts the body bytes each request was sent. The script prints the bytes of
the second run as a share of the file, and checks that the result is
byte-identical to the source.

Goal: the second run transfers at most 52% of the file.

Usage: bench/resume_bench.py [--build BUILD_DIR] [--size-mib N] [--runs N] [--quick]
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time
import shutil

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from download_bench import (CACHE, check_complete_record, make_certificates, make_input,  # noqa: E402
                            remove_download, same_file, start_nginx)


def logged_bytes(log):
    """Body bytes sent per request so far, in order."""
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [int(line.split()[-1]) for line in f if line.strip()]


def one_run(tool, url, target, env, log, size):
    remove_download(target)
    before = len(logged_bytes(log))
    first = subprocess.Popen([tool, url, target], env=env, stderr=subprocess.DEVNULL)
    while True:
        if first.poll() is not None:
            sys.exit("the first run ended before it was killed")
        if os.path.exists(target) and os.path.getsize(target) >= size // 2:
            first.send_signal(signal.SIGKILL)
            first.wait()
            break
        time.sleep(0.005)
    killed_at = os.path.getsize(target)
    if not os.path.exists(target + ".resume"):
        sys.exit("no partial-download record after the kill")
    # nginx logs a request when it ends: wait for the first one's line.
    for _ in range(200):
        if len(logged_bytes(log)) > before:
            break
        time.sleep(0.05)
    middle = len(logged_bytes(log))
    second = subprocess.run([tool, url, target], env=env, capture_output=True)
    if second.returncode != 0:
        sys.exit("the second run failed: " + second.stderr.decode(errors="replace"))
    time.sleep(0.2)
    sent = sum(logged_bytes(log)[middle:])
    return killed_at, sent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--size-mib", type=int, help="the file's size (default 1024; 128 with --quick)")
    parser.add_argument("--runs", type=int, help="kills and resumes (default 3; 1 with --quick)")
    parser.add_argument("--quick", action="store_true", help="small inputs and few runs (bench/run-all --quick)")
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 1 if args.quick else 3
    if args.size_mib is None:
        args.size_mib = 128 if args.quick else 1024
    tool = os.path.join(args.build, "bench", "vyo_download_bench")
    if not os.access(tool, os.X_OK):
        sys.exit(f"{tool} not found: configure with -DVYO_BUILD_BENCH=ON and build vyo_download_bench")

    os.makedirs(CACHE, exist_ok=True)
    ca, cert, key = make_certificates()
    source = make_input(args.size_mib * 2**20)
    size = os.path.getsize(source)
    out_dir = os.path.join(CACHE, "out")
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, "resumed.bin")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VYO_CA_BUNDLE=ca)

    log = os.path.join(out_dir, "access.log")
    if os.path.exists(log):
        os.remove(log)
    load_before = os.getloadavg()
    nginx, port, work = start_nginx(cert, key, os.path.dirname(source), access_log=log)
    shares = []
    try:
        url = f"https://127.0.0.1:{port}/{os.path.basename(source)}"
        for i in range(args.runs):
            killed_at, sent = one_run(tool, url, target, env, log, size)
            if not same_file(source, target):
                sys.exit(f"run {i + 1}: the resumed file differs from the source")
            # The record stays until the file is used (unpacked); then the
            # launcher removes both, as this does before the next run.
            check_complete_record(target + ".resume", size)
            shares.append(sent / size)
            print(f"  run {i + 1}: killed with {killed_at / size:6.1%} on disk, "
                  f"second run sent {sent} bytes = {sent / size:6.1%}, result byte-identical")
            remove_download(target)
    finally:
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work, ignore_errors=True)
    load_after = os.getloadavg()
    median = statistics.median(shares)
    print(f"Resume of {size / 2**20:.0f} MiB over loopback HTTPS (nginx), {args.runs} runs, "
          f"load average {load_before[0]:.1f} before, {load_after[0]:.1f} after")
    print(f"  ratio second run / file {median:.3f} (goal <= 0.52: {'met' if median <= 0.52 else 'MISSED'})")


if __name__ == "__main__":
    main()
