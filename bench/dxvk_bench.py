#!/usr/bin/env python3
"""DXVK benchmark: the launcher's code against the tools a player would use.

  1. Installing DXVK's x64 libraries from a DXVK-shaped tar.gz (x32 and x64
     folders, five libraries of 3-5 MB each) with vyo_dxvk_bench, against
     `tar -xzf` of the same members.
  2. Reading the version out of a 10 MB d3d9.dll (the version at 90 %),
     timed inside one vyo_dxvk_bench process against reading the same
     bytes (the blocks the scan reads) in that process: what the scan adds
     to the reading it cannot avoid. (Timing whole processes against
     `grep` compared the start of a Qt program with grep's.)

The install runs both sides as processes, alternately, with a warm file
cache; the script prints median wall times, their ratio (ours / reference)
and peak memory (GNU time's maximum resident set size). Our tool also
reports how long the call itself took; "call / reference" compares that
with the reference's whole process, which is what the launcher, with its
libraries already loaded, pays for the same work. The scan prints the
medians of both sides and their ratio. Inputs are generated once into
/var/tmp/vyo-bench/dxvk.

Usage: bench/dxvk_bench.py [--build BUILD_DIR] [--runs N] [--quick]
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import run_timed  # noqa: E402

CACHE = "/var/tmp/vyo-bench/dxvk"
LIBRARIES = ["d3d8.dll", "d3d9.dll", "d3d10core.dll", "d3d11.dll", "dxgi.dll"]
VERSION_PATTERN = rb"v[0-9]+\.[0-9]+(\.[0-9]+)?"
# The version scan may add at most half the time of reading its bytes: it
# looks at every byte (memchr from one 'v' to the next, and a random-looking
# library holds one in every 256 bytes), which a plain read does not.
SCAN_GOAL = 1.5


def library_bytes(rng, size):
    """Bytes that compress about as well as a Windows library (roughly 3:1)."""
    words = [rng.randbytes(rng.randint(4, 48)) for _ in range(2048)]
    parts, total = [], 0
    while total < size:
        piece = rng.randbytes(rng.randint(8, 64)) if rng.random() < 0.3 else rng.choice(words)
        parts.append(piece)
        total += len(piece)
    return b"".join(parts)[:size]


def make_inputs():
    os.makedirs(CACHE, exist_ok=True)
    archive = os.path.join(CACHE, "dxvk-2.3.tar.gz")
    if not os.path.exists(archive):
        rng = random.Random(2302)
        tree = os.path.join(CACHE, "tree")
        shutil.rmtree(tree, ignore_errors=True)
        for arch in ("x32", "x64"):
            os.makedirs(os.path.join(tree, "dxvk-2.3", arch))
            for lib in LIBRARIES:
                with open(os.path.join(tree, "dxvk-2.3", arch, lib), "wb") as f:
                    f.write(library_bytes(rng, rng.randint(3, 5) * 1024 * 1024))
        with open(os.path.join(tree, "dxvk-2.3", "setup_dxvk.sh"), "w") as f:
            f.write("#!/bin/sh\n")
        subprocess.run(["tar", "-czf", archive + ".part", "-C", tree, "dxvk-2.3"], check=True)
        os.rename(archive + ".part", archive)
        shutil.rmtree(tree)

    library = os.path.join(CACHE, "lib", "d3d9.dll")
    if not os.path.exists(library):
        rng = random.Random(9)
        size = 10 * 1024 * 1024
        data = bytearray(library_bytes(rng, size))
        # Strings a library holds, many with a 'v' that starts no version.
        text = b"vkCreateInstance\0version\0dxvk\0v\0vertex shader v\0DXVK_HUD\0v.\0"
        for at in range(0, size - len(text), 4096):
            data[at : at + len(text)] = text
        # Nothing before the real version may match by chance.
        while (m := re.search(VERSION_PATTERN, data)) is not None:
            data[m.start()] = ord("w")
        version = b"\0dxvk v2.3.1\0"
        at = size * 9 // 10
        data[at : at + len(version)] = version
        os.makedirs(os.path.dirname(library), exist_ok=True)
        with open(library, "wb") as f:
            f.write(data)
    return archive, library


def run(cmd):
    """Wall time (s), peak resident memory (MiB), standard output and the
    reported call time (s, or None) of one process."""
    r = run_timed(cmd, os.path.join(CACHE, "usage"))
    return r.elapsed, r.peak, r.stdout, r.call


def compare(name, ours, reference, runs, prepare=lambda: None, check=lambda a, b: None, goal=None):
    times = {"ours": [], "reference": []}
    calls = []
    memory = {"ours": 0.0, "reference": 0.0}
    outputs = {}
    for i in range(runs):
        order = [("ours", ours), ("reference", reference)]
        if i % 2:
            order.reverse()
        for side, cmd in order:
            prepare()
            t, peak, out, call = run(cmd)
            times[side].append(t)
            if side == "ours":
                calls.append(call)
            memory[side] = max(memory[side], peak)
            outputs[side] = out
    check(outputs["ours"], outputs["reference"])
    ours = statistics.median(times["ours"])
    call = statistics.median(calls)
    ref = statistics.median(times["reference"])

    def verdict(ratio):
        return "" if goal is None else " (goal <= %.2f: %s)" % (goal, "met" if ratio <= goal else "MISSED")

    print(f"{name}, {runs} runs each")
    print(f"  ours       process {ours * 1000:8.1f} ms   call {call * 1000:8.1f} ms   peak {memory['ours']:6.1f} MiB")
    print(f"  reference  process {ref * 1000:8.1f} ms                      peak {memory['reference']:6.1f} MiB")
    print(f"  ratio process / reference {ours / ref:.3f}{verdict(ours / ref)}")
    print(f"  ratio call    / reference {call / ref:.3f}{verdict(call / ref)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, help="runs of each side (default 15; 3 with --quick)")
    parser.add_argument("--quick", action="store_true", help="small inputs and few runs (bench/run-all --quick)")
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 3 if args.quick else 15
    tool = os.path.join(args.build, "bench", "vyo_dxvk_bench")
    if not os.access(tool, os.X_OK):
        sys.exit(f"{tool} not found: build the target vyo_dxvk_bench first")
    archive, library = make_inputs()

    ours_dir = os.path.join(CACHE, "out-ours")
    tar_dir = os.path.join(CACHE, "out-tar")

    def clear():
        for d in (ours_dir, tar_dir):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)

    members = [f"dxvk-2.3/x64/{lib}" for lib in LIBRARIES]

    def same_files():
        for lib in LIBRARIES:
            with open(os.path.join(ours_dir, lib), "rb") as a, open(os.path.join(tar_dir, "dxvk-2.3", "x64", lib), "rb") as b:
                if a.read() != b.read():
                    sys.exit(f"{lib} differs between the two installs")

    # Both tools must install the same bytes before their times mean anything.
    clear()
    run([tool, "install", archive, ours_dir])
    run(["tar", "-xzf", archive, "-C", tar_dir] + members)
    same_files()

    size = os.path.getsize(archive)
    compare(f"DXVK install from {archive} ({size / 2**20:.1f} MiB, {len(members)} of {2 * len(LIBRARIES) + 1} members)",
            [tool, "install", archive, ours_dir],
            ["tar", "-xzf", archive, "-C", tar_dir] + members,
            args.runs, prepare=clear, goal=1.2)

    # The scan, inside one process: where the version ends is where the
    # scan stops reading (at the end of that block).
    with open(library, "rb") as f:
        data = f.read()
    match = re.search(VERSION_PATTERN, data)
    if match is None:
        sys.exit(f"{library} holds no version")
    proc = subprocess.run([tool, "scan", os.path.dirname(library), str(match.end()), str(args.runs)],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit(f"{tool} scan failed ({proc.returncode}): {proc.stderr}")
    runs = re.findall(r"scan_us=(\d+) read_us=(\d+)", proc.stdout)
    if len(runs) != args.runs:
        sys.exit(f"{tool} scan printed {len(runs)} runs, not {args.runs}:\n{proc.stdout}")
    if proc.stdout.split()[-1] != match.group(0).decode():
        sys.exit(f"the scan read {proc.stdout.split()[-1]!r}, the file holds {match.group(0).decode()!r}")
    scan = statistics.median(int(s) for s, _ in runs) / 1000
    read = statistics.median(int(r) for _, r in runs) / 1000
    ratio = scan / read
    verdict = "met" if ratio <= SCAN_GOAL else "MISSED"
    print(f"d3d9.dll version scan inside one process ({len(data) / 2**20:.0f} MiB, version at 90 %), "
          f"{args.runs} runs each")
    print(f"  ours       scan median {scan:8.2f} ms")
    print(f"  reference  reading the same bytes median {read:8.2f} ms")
    print(f"  ratio scan / read {ratio:.3f} (goal <= {SCAN_GOAL:.2f}: {verdict})")


if __name__ == "__main__":
    main()
