#!/usr/bin/env python3
"""Runs a program of the build machine for a Windows test under Wine.

usage: host_daemon.py --ready-file FILE --stop-file FILE
                      [--ready-text TEXT --ready-log LOG | --ready-port PORT] -- PROGRAM ARGS...

A Windows test program cannot wait for or kill a Unix program that Wine
starts, so this one does it for the test: it starts PROGRAM, writes
--ready-file once the program is ready (when --ready-log contains
--ready-text, when 127.0.0.1:PORT takes a connection, or at once), and ends the program when --stop-file appears,
its folder goes, or the test's process ends. If the program ends first or
does not become ready within 20 s, it writes the reason to
<ready-file>.failed.
"""

import argparse
import os
import socket
import subprocess
import sys
import time


def write_atomically(path, text):
    with open(path + ".part", "w") as f:
        f.write(text)
    os.replace(path + ".part", path)


def ready(args):
    if args.ready_port:
        try:
            socket.create_connection(("127.0.0.1", args.ready_port), timeout=1).close()
            return True
        except OSError:
            return False
    if not args.ready_text:
        return True
    try:
        with open(args.ready_log, errors="replace") as f:
            return args.ready_text in f.read()
    except FileNotFoundError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--stop-file", required=True)
    parser.add_argument("--ready-text")
    parser.add_argument("--ready-log")
    parser.add_argument("--ready-port", type=int)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    parent = os.getppid()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not ready(args):
            if child.poll() is not None:
                write_atomically(args.ready_file + ".failed", "%s ended with %d" % (command[0], child.returncode))
                return 1
            if time.monotonic() > deadline:
                write_atomically(args.ready_file + ".failed", "%s did not become ready" % command[0])
                return 1
            time.sleep(0.05)
        write_atomically(args.ready_file, "ready\n")
        folder = os.path.dirname(args.stop_file)
        while (os.getppid() == parent and child.poll() is None and not os.path.exists(args.stop_file)
               and os.path.isdir(folder)):
            time.sleep(0.2)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
