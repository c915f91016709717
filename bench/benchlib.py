"""What the benchmark scripts share: timing one process."""

import re
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Optional


@dataclass
class Run:
    elapsed: float          # wall time, s
    peak: float             # peak resident memory, MiB
    processor: float        # user and system time, s
    call: Optional[float]   # the time the program reported for its own call ("call_us=N"), s
    stdout: bytes


def run_timed(cmd, usage_file, env=None):
    """Runs `cmd` once under GNU time and measures it; exits on failure.

    GNU time measures from a small process of its own: a child forked from
    the benchmark script would inherit the script's peak in its rusage."""
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", usage_file] + cmd,
                          capture_output=True, env=env)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
    with open(usage_file) as f:
        peak, user, system = f.read().split()[-3:]
    call = re.search(rb"call_us=(\d+)", proc.stderr)
    return Run(elapsed, int(peak) / 1024, float(user) + float(system),
               int(call.group(1)) / 1e6 if call else None, proc.stdout)
