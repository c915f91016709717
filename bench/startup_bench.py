#!/usr/bin/env python3
"""Start-up benchmark: process start to a shown main window, the launcher
against a bare Qt window (bench/BareWindow.cpp, target vyo_bare_window).

How it measures. Both programs run as real X11 clients on a private Xvfb
server (the script starts one through xvfb-run), with Qt's xcb platform. The
script holds its own X connection that listens for MapNotify on the root
window, so it learns the moment the X server maps a top-level window, with no
polling and nothing added to the programs. The clock starts just before the
process is started and stops when the window with the expected title is
mapped: "Veyra Online Launcher v<version>" (the main window, shown once the
whole start-up sequence has run) and "Bare Qt Window". The program is then
closed as a window manager would close it (WM_DELETE_WINDOW), so the launcher
runs its normal close path; the next run starts after it has exited.

The launcher's scenario: everything installed (REX, DXVK 2.3.1, the base
installation and an EDU set, in a game folder found through a Steam library
in a temporary home) and offline (the probe, the API and the file server
point at a closed loopback port). Offline, the launcher shows its note "No
internet connection detected" in a box before the main window; the script
answers it the moment it is mapped, as OK would (WM_DELETE_WINDOW on a box
with one button), and reports the time to that first box as well.

Goal: at most 2 times the bare window's time. The bare window draws no text
and links no network library; a ready launcher window needs fontconfig, its
own font, libcurl with OpenSSL, the files written beside the program, the
probe, the settings, the component checks and the offline note (a second
window and its answer). Start-up overlaps what it can on a second thread
(the font configuration, the logo's decoding, the connectivity probe).

After the medians, the script prints where the launcher's time goes, from
the millisecond stamps of its log: to the log's first line (libraries and
QApplication), to the runtime files (the window built), to the offline note
(the remaining stages), the note's own window, and the main window after it.

Runs alternate between the two programs; medians are reported, and peak
memory (GNU time's maximum resident set size, else the child's rusage).
Inputs live in /var/tmp/vyo-bench/startup.

Usage: bench/startup_bench.py [--build BUILD_DIR] [--runs N] [--quick]
"""
import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CACHE = "/var/tmp/vyo-bench/startup"
GOAL = 2.0
BARE_TITLE = "Bare Qt Window"
NOTE_TITLE = "Veyra Online Launcher"

sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
import mirror  # noqa: E402  (the sample assets and the Steam home)


# -- a minimal X11 client over ctypes ------------------------------------------

class X11:
    MAP_NOTIFY = 19
    CLIENT_MESSAGE = 33
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self):
        lib = ctypes.CDLL("libX11.so.6")
        self.lib = lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        # A window can vanish between its MapNotify and our look at it: an X
        # error must not end the script (Xlib's default handler exits).
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._handler = handler_type(lambda display, event: 0)
        lib.XSetErrorHandler(self._handler)
        self.display = lib.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the X display %r" % os.environ.get("DISPLAY"))
        self.root = lib.XDefaultRootWindow(self.display)
        lib.XSelectInput(self.display, self.root, self.SUBSTRUCTURE_NOTIFY_MASK)
        lib.XSync(self.display, 0)
        self.fd = lib.XConnectionNumber(self.display)
        self.net_wm_name = lib.XInternAtom(self.display, b"_NET_WM_NAME", 0)
        self.wm_name = lib.XInternAtom(self.display, b"WM_NAME", 0)
        self.wm_protocols = lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.wm_delete = lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    def drain(self):
        """Discards events already queued."""
        self.lib.XSync(self.display, 0)
        event = ctypes.create_string_buffer(192)
        while self.lib.XPending(self.display):
            self.lib.XNextEvent(self.display, event)

    def next_map(self, deadline):
        """(window, monotonic time) of the next top-level window mapped, or
        None when the deadline passes."""
        event = ctypes.create_string_buffer(192)
        while True:
            while self.lib.XPending(self.display):
                self.lib.XNextEvent(self.display, event)
                now = time.monotonic()
                kind = ctypes.c_int.from_buffer(event, 0).value
                if kind == self.MAP_NOTIFY:
                    return ctypes.c_ulong.from_buffer(event, 40).value, now
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            select.select([self.fd], [], [], remaining)

    def title(self, window):
        for atom in (self.net_wm_name, self.wm_name):
            actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
            count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
            status = self.lib.XGetWindowProperty(self.display, window, atom, 0, 1024, 0, 0,
                                                 ctypes.byref(actual_type), ctypes.byref(actual_format),
                                                 ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
            if status == 0 and data.value:
                text = ctypes.string_at(data.value, count.value).decode("utf-8", "replace")
                self.lib.XFree(data)
                if text:
                    return text
        return ""

    def close(self, window):
        """Asks the window to close, as a window manager's close button does."""
        event = ctypes.create_string_buffer(192)
        ctypes.c_int.from_buffer(event, 0).value = self.CLIENT_MESSAGE
        ctypes.c_int.from_buffer(event, 16).value = 1
        ctypes.c_ulong.from_buffer(event, 32).value = window
        ctypes.c_ulong.from_buffer(event, 40).value = self.wm_protocols
        ctypes.c_int.from_buffer(event, 48).value = 32
        ctypes.c_ulong.from_buffer(event, 56).value = self.wm_delete
        self.lib.XSendEvent(self.display, window, 0, 0, event)
        self.lib.XFlush(self.display)


# -- the scenario ----------------------------------------------------------------

def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def prepare_home():
    """A temporary home whose Steam library names a game folder with
    everything the launcher checks for already installed."""
    home = os.path.join(CACHE, "home")
    shutil.rmtree(home, ignore_errors=True)
    assets = os.path.join(CACHE, "mirror")
    if not os.path.exists(os.path.join(assets, "manifest.json")):
        mirror.build_mirror(assets)
    game = mirror.make_steam_home(home)
    files = os.path.join(assets, "files")
    subprocess.run(["7z", "x", "-y", "-bso0", "-bsp0", "-o" + game, os.path.join(files, "rex", "2.1", "REX.7z")],
                   check=True)
    subprocess.run(["7z", "x", "-y", "-bso0", "-bsp0", "-o" + game, os.path.join(files, mirror.BASE_NAME)],
                   check=True)
    subprocess.run(["7z", "x", "-y", "-bso0", "-bsp0", "-o" + os.path.join(game, "veyra"),
                    os.path.join(files, "edu", "vyo-edu-1.1.zip")], check=True)
    for name in mirror.DXVK_LIBRARIES:
        with open(os.path.join(game, name), "wb") as f:
            f.write(mirror.dxvk_library(name, "x64"))
    return home


def launcher_env(home):
    env = dict(os.environ)
    dead = "https://127.0.0.1:%d" % closed_port()
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "VYO_PROBE_URL": dead,
        "VYO_API_BASE": dead,
        "VYO_FILE_SERVER": dead,
        "QT_QPA_PLATFORM": "xcb",
    })
    runtime = os.path.join(CACHE, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = runtime
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("VYO_CA_BUNDLE", None)
    return env


def run_once(x, command, env, title, answer_boxes, timeout=60):
    """Starts `command`, waits for its window titled `title`; returns
    (seconds to that window, seconds to its first window, peak MiB, wall
    clock at the start)."""
    x.drain()
    peak_file = os.path.join(CACHE, "peak")
    if os.path.exists(peak_file):
        os.remove(peak_file)
    gnu_time = os.access("/usr/bin/time", os.X_OK)
    full = (["/usr/bin/time", "-f", "%M", "-o", peak_file] if gnu_time else []) + command
    wall_start = time.time()
    start = time.monotonic()
    log_path = os.path.join(CACHE, "stderr.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(full, env=env, stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
    deadline = start + timeout
    first = shown = None
    try:
        while shown is None:
            mapped = x.next_map(deadline)
            if mapped is None:
                raise RuntimeError("no window titled %r within %d s" % (title, timeout))
            window, at = mapped
            if first is None:
                first = at - start
            name = x.title(window)
            if name == title:
                shown = at - start
                x.close(window)
            elif answer_boxes and name == NOTE_TITLE:
                x.close(window)  # OK on the offline note
            if proc.poll() is not None and shown is None:
                with open(log_path, errors="replace") as log:
                    raise RuntimeError("%s ended (%d) before its window was shown: %s" % (
                        command[0], proc.returncode, log.read()[-2000:]))
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise RuntimeError("%s did not close after WM_DELETE_WINDOW" % command[0])
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    if gnu_time:
        with open(peak_file) as f:
            peak = int(f.read().split()[-1]) / 1024
    else:
        peak = 0.0
    return shown, first, peak, wall_start


# Where the launcher's time goes: lines of its log, by their text, and the
# phase that ends with each.
PHASES = (
    ("Veyra Online Launcher ", "process start to log opened (libraries, QApplication)"),
    ("Stage runtime files: done", "window built, runtime files written"),
    ("Message box: Note", "remaining stages, up to the offline note"),
)


def launcher_phases(home, wall_start):
    """Milliseconds from the process start to each PHASES line of the run
    that began at `wall_start`, from the launcher's log (millisecond stamps,
    local time)."""
    log = os.path.join(home, ".local", "state", "Veyra Online Team", "Veyra Online Launcher", "launcher.log")
    try:
        with open(log, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    found = {}
    for line in reversed(lines):
        match = re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \S+\s+(.*)", line)
        if not match:
            continue
        stamp = time.mktime(time.strptime(match.group(1)[:19], "%Y-%m-%d %H:%M:%S")) + float(match.group(1)[19:])
        if stamp < wall_start - 0.002:
            break
        for text, _ in PHASES:
            if match.group(2).startswith(text):
                found[text] = (stamp - wall_start) * 1000
    return found if len(found) == len(PHASES) else None


def inner(args):
    launcher = os.path.abspath(os.path.join(args.build, "app", "veyra-launcher"))
    bare = os.path.abspath(os.path.join(args.build, "bench", "vyo_bare_window"))
    for tool, target in ((launcher, "veyra-launcher"), (bare, "vyo_bare_window (-DVYO_BUILD_BENCH=ON)")):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} not found: build the target {target} first")
    version = subprocess.run([launcher, "--version"], capture_output=True, text=True, check=True).stdout
    match = re.search(r"(\d+(?:\.\d+)*)\s*$", version.strip())
    file_version = match.group(1) if match else ""
    caption = file_version.rsplit(".", 1)[0] if "." in file_version else ""
    title = "Veyra Online Launcher v" + caption

    os.makedirs(CACHE, exist_ok=True)
    home = prepare_home()
    env = launcher_env(home)
    bare_env = dict(env)
    x = X11()

    # A first start settles the game folder and writes config.ini; caches warm.
    run_once(x, [launcher], env, title, True)
    run_once(x, [bare], bare_env, BARE_TITLE, False)

    ours, firsts, refs, phases = [], [], [], []
    peak = {"ours": 0.0, "reference": 0.0}
    for i in range(args.runs):
        order = [("ours", launcher), ("reference", bare)]
        if i % 2:
            order.reverse()
        for side, program in order:
            if side == "ours":
                shown, first, mib, wall_start = run_once(x, [program], env, title, True)
                ours.append(shown)
                firsts.append(first)
                phases.append(launcher_phases(home, wall_start))
            else:
                shown, first, mib, _ = run_once(x, [program], bare_env, BARE_TITLE, False)
                refs.append(shown)
            peak[side] = max(peak[side], mib)
    ours_ms = statistics.median(ours) * 1000
    first_ms = statistics.median(firsts) * 1000
    ref_ms = statistics.median(refs) * 1000
    ratio = ours_ms / ref_ms
    verdict = "met" if ratio <= GOAL else "MISSED"
    print(f"Start-up to a shown main window (offline, everything installed; Xvfb, xcb), {args.runs} runs each")
    print(f"  ours       main window {ours_ms:8.1f} ms   first window (offline note) {first_ms:8.1f} ms"
          f"   peak {peak['ours']:6.1f} MiB")
    print(f"  reference  bare window {ref_ms:8.1f} ms"
          f"                                         peak {peak['reference']:6.1f} MiB")
    print(f"  ratio main window / bare window {ratio:.3f} (goal <= {GOAL:.2f}: {verdict})")
    print(f"  ratio first window / bare window {first_ms / ref_ms:.3f}")
    timed = [p for p in phases if p]
    if timed:
        print(f"  where the launcher's time goes (medians of {len(timed)} runs, from its log, ms resolution):")
        previous = 0.0
        for text, what in PHASES:
            at = statistics.median(p[text] for p in timed)
            print(f"    {at - previous:6.1f} ms  {what}")
            previous = at
        print(f"    {first_ms - previous:6.1f} ms  the offline note built and shown")
        print(f"    {ours_ms - first_ms:6.1f} ms  the note answered, the main window shown")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, help="runs of each side (default 11; 3 with --quick)")
    parser.add_argument("--quick", action="store_true", help="small inputs and few runs (bench/run-all --quick)")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 3 if args.quick else 11
    if args.inner:
        inner(args)
        return 0
    if not shutil.which("xvfb-run"):
        sys.exit("xvfb-run not found: install the Debian package xvfb")
    # A private X server, so the windows never appear on a desktop and no
    # window manager takes part.
    command = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24 -nolisten tcp",
               sys.executable, os.path.abspath(__file__), "--inner", "--build", os.path.abspath(args.build),
               "--runs", str(args.runs)]
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
