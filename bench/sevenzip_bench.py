#!/usr/bin/env python3
"""7z and Zip benchmark: Extract7z against the `7z x` command.

About 1 GiB of mixed files (thousands of small text files in nested folders,
a few hundred compressible binaries, incompressible blobs like packed
textures, one large log) is packed once into a 7z (LZMA2, level 5) and a Zip
(Deflate, level 5) archive in /var/tmp/vyo-bench/sevenzip, outside the
repository. Each archive is then unpacked by vyo_sevenzip_bench (Extract7z
over p7zip-full's 7z.so) and by `7z x` (the same library behind the
command), alternately, several times in one run, each into an emptied
folder after a sync, so that write-back of one run does not land in the
next. The script prints median wall times, their ratio (ours / 7z x), the
median processor time (user and system) of each side and peak memory (GNU
time's maximum resident set size). The wall-time ratio is the goal; the
processor times show whether a difference is our work or the machine's
other load. Before timing, both
trees are compared file by file.

Goal: ratio at most 1.05 for each format.

Usage: bench/sevenzip_bench.py [--build BUILD_DIR] [--runs N] [--quick]
"""
import argparse
import fcntl
import filecmp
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

CACHE = "/var/tmp/vyo-bench/sevenzip"
LIBRARY = "/usr/lib/p7zip/7z.so"
# The most an unpack may hold in memory, whatever the archive's size.
MEMORY_BUDGET_MIB = 256


def text_source(rng, size):
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(5000)]
    out, total = [], 0
    while total < size:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + b"\n"
        out.append(line)
        total += len(line)
    return b"".join(out)


def binary_source(rng, size):
    """Bytes that compress about 3:1, like game models or libraries."""
    words = [rng.randbytes(rng.randint(4, 48)) for _ in range(4096)]
    out, total = [], 0
    while total < size:
        piece = rng.randbytes(rng.randint(8, 64)) if rng.random() < 0.3 else rng.choice(words)
        out.append(piece)
        total += len(piece)
    return b"".join(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_tree(tree, scale):
    """About `scale` GiB of files (1 for the measurement, 1/16 for --quick)."""
    rng = random.Random(7070)
    text = text_source(rng, 8 << 20)
    binary = binary_source(rng, 32 << 20)
    total = 0

    def piece(source, size):
        at = rng.randrange(0, len(source) - size)
        return source[at : at + size]

    # ~230 MiB: 14,000 small text files in nested folders.
    for i in range(int(14000 * scale)):
        size = rng.randint(1 << 10, 32 << 10)
        write(os.path.join(tree, "data", f"set{i % 12}", f"group{i % 97}", f"unit_{i}.txt"), piece(text, size))
        total += size
    # ~360 MiB: 400 compressible binaries.
    for i in range(int(400 * scale)):
        size = rng.randint(256 << 10, 1536 << 10)
        write(os.path.join(tree, "models", f"m{i % 20}", f"model_{i}.bin"), piece(binary, size))
        total += size
    # ~300 MiB: incompressible blobs (already packed textures and sounds).
    while total < int((900 << 20) * scale):
        size = rng.randint(2 << 20, 8 << 20)
        write(os.path.join(tree, "textures", f"tex_{total}.dds"), rng.randbytes(size))
        total += size
    # The rest: one large log.
    size = int((1 << 30) * scale) - total
    write(os.path.join(tree, "logs", "server.log"), (text * (size // len(text) + 1))[:size])


def make_inputs(quick):
    os.makedirs(CACHE, exist_ok=True)
    name = "quick" if quick else ""
    tree = os.path.join(CACHE, name + "tree")
    stamp = os.path.join(CACHE, name + "tree.done")
    if not os.path.exists(stamp):
        shutil.rmtree(tree, ignore_errors=True)
        print("making the input tree (once) ...", file=sys.stderr, flush=True)
        make_tree(tree, 1 / 16 if quick else 1)
        open(stamp, "w").close()
    archives = {}
    for kind, switches in (("7z", ["-t7z", "-mx=5"]), ("zip", ["-tzip", "-mx=5"])):
        archive = os.path.join(CACHE, name + "input." + kind)
        if not os.path.exists(archive):
            print(f"packing input.{kind} (once) ...", file=sys.stderr, flush=True)
            part = f"{archive}.{os.getpid()}.part"
            subprocess.run(["7z", "a", "-bso0", "-bsp0"] + switches + [part, "."], cwd=tree, check=True)
            os.rename(part, archive)
        archives[kind] = archive
    return tree, archives


def run(cmd):
    """Wall time (s), peak resident memory (MiB), processor time (user and
    system, s) and the reported call time (s, or None) of one process."""
    r = run_timed(cmd, os.path.join(CACHE, "usage"))
    return r.elapsed, r.peak, r.processor, r.call


def same_trees(a, b):
    """Fails unless folders a and b hold the same files with the same bytes."""
    compared = filecmp.dircmp(a, b)
    stack = [(compared, "")]
    count = 0
    while stack:
        d, prefix = stack.pop()
        if d.left_only or d.right_only or d.funny_files:
            sys.exit(f"trees differ in {prefix or '.'}: {d.left_only[:3]} {d.right_only[:3]} {d.funny_files[:3]}")
        _, mismatch, errors = filecmp.cmpfiles(d.left, d.right, d.common_files, shallow=False)
        if mismatch or errors:
            sys.exit(f"files differ in {prefix or '.'}: {(mismatch + errors)[:3]}")
        count += len(d.common_files)
        stack.extend((sub, os.path.join(prefix, name)) for name, sub in d.subdirs.items())
    return count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, help="runs of each side (default 5; 1 with --quick)")
    parser.add_argument("--quick", action="store_true", help="small inputs and few runs (bench/run-all --quick)")
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 1 if args.quick else 5
    tool = os.path.join(args.build, "bench", "vyo_sevenzip_bench")
    if not os.access(tool, os.X_OK):
        sys.exit(f"{tool} not found: build the target vyo_sevenzip_bench first")
    os.makedirs(CACHE, exist_ok=True)
    # One run at a time: the inputs are made once, and two runs would spoil
    # each other's timings.
    with open(os.path.join(CACHE, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        measure(tool, args.runs, args.quick)


def measure(tool, runs, quick):
    tree, archives = make_inputs(quick)
    unpacked_mib = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(tree) for f in fs) / 2**20
    ours_dir = os.path.join(CACHE, "out-ours")
    ref_dir = os.path.join(CACHE, "out-7z")

    def clear():
        for d in (ours_dir, ref_dir):
            shutil.rmtree(d, ignore_errors=True)
        os.sync()

    for kind in ("7z", "zip"):
        archive = archives[kind]
        ours = [tool, kind, archive, ours_dir, LIBRARY]
        reference = ["7z", "x", "-y", "-bso0", "-bsp0", "-o" + ref_dir, archive]

        # Both must unpack the same bytes before their times mean anything.
        clear()
        run(ours)
        run(reference)
        files = same_trees(ours_dir, ref_dir)

        times = {"ours": [], "reference": []}
        cpu = {"ours": [], "reference": []}
        calls, memory = [], {"ours": 0.0, "reference": 0.0}
        for i in range(runs):
            order = [("ours", ours), ("reference", reference)]
            if i % 2:
                order.reverse()
            for side, cmd in order:
                clear()
                t, peak, processor, call = run(cmd)
                times[side].append(t)
                cpu[side].append(processor)
                if side == "ours":
                    calls.append(call)
                memory[side] = max(memory[side], peak)
        clear()

        o, c, r = statistics.median(times["ours"]), statistics.median(calls), statistics.median(times["reference"])
        oc, rc = statistics.median(cpu["ours"]), statistics.median(cpu["reference"])
        ratio = o / r
        verdict = "met" if ratio <= 1.05 else "MISSED"
        label = "7z (LZMA2)" if kind == "7z" else "Zip (Deflate)"
        print(f"{label} unpack vs 7z x: {os.path.getsize(archive) / 2**20:.0f} MiB archive, "
              f"{files} files, {unpacked_mib:.0f} MiB unpacked, {runs} runs each")
        print(f"  ours       median {o * 1000:9.1f} ms   call {c * 1000:9.1f} ms   cpu {oc:6.2f} s   "
              f"peak {memory['ours']:6.1f} MiB")
        print(f"  reference  median {r * 1000:9.1f} ms                        cpu {rc:6.2f} s   "
              f"peak {memory['reference']:6.1f} MiB")
        print(f"  runs ours  {' '.join('%.2f' % t for t in times['ours'])} s")
        print(f"  runs 7z x  {' '.join('%.2f' % t for t in times['reference'])} s")
        print(f"  ratio ours / 7z x {ratio:.3f} (goal <= 1.05: {verdict})")
        print(f"  ratio of processor time (user + system) {oc / rc:.3f}")
        if kind == "7z":
            # The largest archive a player unpacks is a solid 7z: what the
            # decoder keeps must not grow with it.
            peak = memory["ours"]
            share = peak / MEMORY_BUDGET_MIB
            print(f"Unpack peak memory of the solid 7z: {os.path.getsize(archive) / 2**20:.0f} MiB archive, "
                  f"{unpacked_mib:.0f} MiB unpacked, largest of {runs + 1} runs")
            print(f"  ours       peak {peak:6.1f} MiB   (7z x: {memory['reference']:.1f} MiB)")
            print(f"  ratio peak / budget {share:.3f} "
                  f"(goal <= 1.0, a budget of {MEMORY_BUDGET_MIB} MiB: {'met' if share <= 1.0 else 'MISSED'})")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
