#!/usr/bin/env python3
"""Checks the launcher's Linux package, or the tree it is made from.

  check_package.py --install-from BUILD_DIR   runs `cmake --install BUILD_DIR`
                                             with prefix /usr into a temporary
                                             DESTDIR and checks that tree
  check_package.py --install-from BUILD_DIR --validate
                                             validates that tree's desktop entry
                                             and metainfo with Debian's own
                                             tools; without them it exits with
                                             SKIP_CODE and says which is missing
  check_package.py --deb FILE.deb            checks the package's control
                                             fields and listing (dpkg-deb -I,
                                             dpkg-deb -c), then the unpacked
                                             tree, validators included, then
                                             runs lintian on it

The tree must hold exactly the program in /usr/games, the desktop entry, the
hicolor icons at their sizes, the AppStream metainfo, the font in
/usr/share/veyra-online-launcher and, in /usr/share/doc/veyra-online-launcher,
a machine-readable copyright file and changelog.Debian.gz (gzip -9n); the
installed program must answer --version with the version the metainfo
names. Valid means: desktop-file-validate and appstreamcli (Debian's
desktop-file-utils and appstream) find nothing to say. lintian must report
no error, and no warning other than those listed in LINTIAN_WARNINGS with
the reason each is left.
"""
import gzip
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

APP_ID = "org.veyra_online.Launcher"
PACKAGE = "veyra-online-launcher"
DOC_DIR = f"usr/share/doc/{PACKAGE}"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
EXPECTED_FILES = sorted(
    ["usr/games/veyra-launcher",
     f"usr/share/applications/{APP_ID}.desktop",
     f"usr/share/metainfo/{APP_ID}.metainfo.xml",
     f"usr/share/{PACKAGE}/JosefinSans.ttf",
     f"{DOC_DIR}/copyright",
     f"{DOC_DIR}/changelog.Debian.gz",
     "usr/share/man/man6/veyra-launcher.6.gz"]
    + [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES])

# The lintian warnings the package is known to get, each with why it stays.
LINTIAN_WARNINGS = {
    "initial-upload-closes-no-bugs":
        "the package is published with the launcher's releases, not uploaded to Debian, so its first "
        "changelog entry has no Debian bug (an ITP) to close",
}

VALIDATORS = {"desktop-file-validate": "desktop-file-utils", "appstreamcli": "appstream"}
SKIP_CODE = 77

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def check_tree(root):
    files = sorted(os.path.relpath(os.path.join(d, f), root)
                   for d, _, names in os.walk(root) for f in names)
    check(files == EXPECTED_FILES, f"files in the tree: {files}, expected {EXPECTED_FILES}")

    program = os.path.join(root, "usr/games/veyra-launcher")
    if check(os.path.isfile(program), "no usr/games/veyra-launcher"):
        check(os.access(program, os.X_OK), "usr/games/veyra-launcher is not executable")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        answer = run([program, "--version"], env=env, timeout=60)
        check(answer.returncode == 0, f"--version failed: {answer.stderr}")
        version = answer.stdout.strip().rpartition(" ")[2]
    else:
        version = None

    desktop = os.path.join(root, f"usr/share/applications/{APP_ID}.desktop")
    if check(os.path.isfile(desktop), "no desktop entry"):
        entry = dict(line.rstrip("\n").split("=", 1) for line in open(desktop, encoding="utf-8") if "=" in line)
        check(entry.get("Exec") == "/usr/games/veyra-launcher", f"desktop Exec is {entry.get('Exec')!r}")
        check(entry.get("Icon") == APP_ID, f"desktop Icon is {entry.get('Icon')!r}")

    for n in ICON_SIZES:
        icon = os.path.join(root, f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")
        if check(os.path.isfile(icon), f"no {n}x{n} icon"):
            check(png_size(icon) == (n, n), f"{n}x{n} icon is {png_size(icon)}")

    copyright_file = os.path.join(root, DOC_DIR, "copyright")
    if check(os.path.isfile(copyright_file), "no copyright file"):
        text = open(copyright_file, encoding="utf-8").read()
        check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
              "the copyright file is not in the machine-readable format")
        for licence in ("OFL-1.1", "LGPL-2.1+", "ISC"):
            check(f"\nLicense: {licence}\n" in text, f"the copyright file has no licence paragraph {licence}")
    changelog = os.path.join(root, DOC_DIR, "changelog.Debian.gz")
    if check(os.path.isfile(changelog), "no changelog.Debian.gz"):
        with open(changelog, "rb") as f:
            head = f.read(10)
        # gzip -n: no file name (flag 0x08) and no time stamp in the header.
        check(head[:2] == b"\x1f\x8b" and not head[3] & 0x08 and head[4:8] == b"\0\0\0\0",
              f"changelog.Debian.gz is not compressed with gzip -n: {head!r}")
        first = gzip.decompress(open(changelog, "rb").read()).decode("utf-8").splitlines()[0]
        if version:
            check(first.startswith(f"{PACKAGE} ({version}-"), f"the changelog's first line: {first}")

    metainfo = os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    if check(os.path.isfile(metainfo), "no metainfo"):
        text = open(metainfo, encoding="utf-8").read()
        check("@" not in text, "metainfo has an unfilled @...@ value")
        check(f"<id>{APP_ID}</id>" in text, "metainfo id")
        check(f"<launchable type=\"desktop-id\">{APP_ID}.desktop</launchable>" in text, "metainfo launchable")
        if version:
            check(f'<release version="{version}"' in text, f"metainfo names no release {version}")


def missing_validators():
    return [f"{tool} (Debian's {package})" for tool, package in VALIDATORS.items() if not shutil.which(tool)]


def validate_tree(root):
    desktop = os.path.join(root, f"usr/share/applications/{APP_ID}.desktop")
    result = run(["desktop-file-validate", desktop])
    check(result.returncode == 0 and not result.stdout.strip(),
          f"desktop-file-validate: {result.stdout}{result.stderr}")
    metainfo = os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", metainfo])
    check(result.returncode == 0, f"appstreamcli validate: {result.stdout}{result.stderr}")


def check_deb(deb, workdir):
    info = run(["dpkg-deb", "-I", deb])
    check(info.returncode == 0, f"dpkg-deb -I: {info.stderr}")
    fields = {}
    for line in info.stdout.splitlines():
        name, sep, value = line.strip().partition(": ")
        if sep and name[:1].isupper():
            fields.setdefault(name, value)
    check(fields.get("Package") == "veyra-online-launcher", f"Package: {fields.get('Package')}")
    check(fields.get("Architecture") == "amd64", f"Architecture: {fields.get('Architecture')}")
    check(fields.get("Section") == "games", f"Section: {fields.get('Section')}")
    depends = fields.get("Depends", "")
    for library in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libcurl4", "libc6", "ca-certificates",
                    "p7zip-full"):
        check(library in depends, f"Depends lacks {library}: {depends}")
    # libsodium is linked statically: nothing to depend on.
    check("libsodium" not in depends, f"Depends names libsodium: {depends}")
    check("Maintainer" in fields, "no Maintainer")
    description = info.stdout.partition(" Description: ")[2].splitlines()
    check(len(description) >= 2 and description[0].strip() != description[1].strip()
          and description[1].startswith("  ") and not description[1].startswith("   "),
          f"Description: summary line, then the text indented by one space: {description[:3]}")

    listing = run(["dpkg-deb", "-c", deb])
    check(listing.returncode == 0, f"dpkg-deb -c: {listing.stderr}")
    for line in listing.stdout.splitlines():
        parts = line.split()
        check(parts[1] == "root/root", f"not owned by root: {line}")
        if parts[-1] == "./usr/games/veyra-launcher":
            check(parts[0] == "-rwxr-xr-x", f"program mode: {line}")
        elif parts[0].startswith("-"):
            check(parts[0] == "-rw-r--r--", f"file mode: {line}")
    listed = sorted(p.split()[-1][2:] for p in listing.stdout.splitlines() if p.startswith("-"))
    check(listed == EXPECTED_FILES, f"dpkg-deb -c lists {listed}")

    root = os.path.join(workdir, "unpacked")
    result = run(["dpkg-deb", "-x", deb, root])
    check(result.returncode == 0, f"dpkg-deb -x: {result.stderr}")
    check_tree(root)
    missing = missing_validators()
    if check(not missing, f"not installed: {', '.join(missing)}"):
        validate_tree(root)
    run_lintian(deb)


def run_lintian(deb):
    if not check(shutil.which("lintian"), "lintian is not installed (scripts/package installs it)"):
        return
    result = run(["lintian", "--no-tag-display-limit", "--display-level", ">=warning", deb])
    print(result.stdout, end="")
    for line in result.stdout.splitlines():
        kind, _, rest = line.partition(": ")
        tag = rest.partition(": ")[2].split(" ")[0]
        if kind == "E":
            check(False, f"lintian error: {line}")
        elif kind == "W" and tag not in LINTIAN_WARNINGS:
            check(False, f"lintian warning without a reason in LINTIAN_WARNINGS: {line}")
    for tag, reason in LINTIAN_WARNINGS.items():
        if f" {tag}" in result.stdout:
            print(f"lintian warning left: {tag}: {reason}")
    check("E:" not in result.stderr, f"lintian: {result.stderr}")


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--install-from")
    group.add_argument("--deb")
    parser.add_argument("--validate", action="store_true")
    args = parser.parse_args()
    if args.validate:
        missing = missing_validators()
        if missing:
            print(f"SKIP: not installed: {', '.join(missing)}; scripts/setup {' '.join(VALIDATORS.values())} "
                  "installs them")
            return SKIP_CODE
    with tempfile.TemporaryDirectory() as workdir:
        if args.deb:
            check_deb(args.deb, workdir)
        else:
            root = os.path.join(workdir, "root")
            result = run(["cmake", "--install", args.install_from, "--prefix", "/usr"],
                         env=dict(os.environ, DESTDIR=root))
            if check(result.returncode == 0, f"cmake --install: {result.stdout}{result.stderr}"):
                if args.validate:
                    validate_tree(root)
                else:
                    check_tree(root)
    for failure in failures:
        print("FAIL:", failure)
    print("package check:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
