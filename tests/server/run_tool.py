#!/usr/bin/env python3
"""Runs a program of the build machine for a test that cannot wait for it.

    run_tool.py STATUS FOLDER PROGRAM [ARGUMENT...]

Runs PROGRAM with the ARGUMENTs in FOLDER (LC_ALL=C.UTF-8), its output and
error output together into STATUS.out, then writes its exit code into
STATUS, which appears last and whole. PROGRAM "python3" is the interpreter
running this script (a shim on PATH would cost a start of its own). Test
programs under Wine start this (a Unix program, which Wine does not let them
wait for) and wait for STATUS.
"""
import os
import subprocess
import sys


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    status, folder, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    if command[0] == "python3":
        # Started by Wine, the interpreter gets a Windows path as argv[0] and
        # sys.executable is empty; the kernel still knows the program.
        command[0] = sys.executable or os.readlink("/proc/self/exe")
    env = dict(os.environ, LC_ALL="C.UTF-8")
    with open(status + ".out", "wb") as out:
        try:
            code = subprocess.run(command, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT).returncode
        except OSError as e:
            out.write(("cannot run %s: %s\n" % (command[0], e)).encode())
            code = 127
    with open(status + ".part", "w") as f:
        f.write("%d\n" % code)
    os.replace(status + ".part", status)
    return 0


if __name__ == "__main__":
    sys.exit(main())
