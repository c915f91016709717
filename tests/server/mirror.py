#!/usr/bin/env python3
"""Builds a sample mirror of everything the launcher downloads, for server.py.

    mirror.py OUTDIR [--rex-owner NAME] [--dxvk-owner NAME --dxvk-repo NAME]
                     [--steam-home HOME] [--quiet]
    mirror.py --steam-home HOME [--steam-home-as NAME] (no OUTDIR)

OUTDIR gets:
  files/                    served by `server.py --files OUTDIR/files`
    rex/2.1/REX.7z          a stand-in "REX.exe" (a shell script, see below)
    rex/2.0/REX.7z          the same for the older release
    dxvk/dxvk-2.3.1.tar.gz  dxvk-2.3.1/x32/ and x64/ with d3d9, d3d10core,
                            d3d11 and dxgi.dll, each a few KB of binary bytes
                            holding "v2.3.1"
    edu/vyo-edu-1.1.zip     "vyo game edu backup/" with common/ and bi/
    edu/vyo-edu-1.0.zip
    Veyra1.2_VYO.7z         the base installation: "veyra/" with the three
                            EDU backups, the two modesty variants and data/
  routes.json               `server.py --routes OUTDIR/routes.json`: the three
                            release listings (GitHub REST API shape, newest
                            release first, download addresses under
                            "{{BASE}}/files/...", each asset with its
                            "digest": "sha256:<hex>") and the base archive at
                            /veyra/Veyra1.2_VYO.7z
  manifest.json             what was made: routes, releases, asset files,
                            their sizes and SHA-256 digests, archive entries
                            and marker texts; also printed on standard output

The stand-in game programs are POSIX shell scripts. Started, they write the
program, their working folder and their arguments (one per line) into the
file named by $VYO_DEMO_RECORD, or into ./standin-game.log in their working
folder when it is unset, and print one line.

Without OUTDIR only the Steam home below is laid out, and its part of the
manifest ("steam_home", "game_dir") is printed: the tests build the mirror
once per build and a Steam home for each test.

--quiet leaves the manifest out of standard output.

--steam-home HOME also lays out a Steam installation in HOME for the game
(app 4760): HOME/.local/share/Steam/steamapps/libraryfolders.vdf names a
second library, HOME/Games/SteamLibrary, whose appmanifest_4760.acf has the
installdir "Rome Total War"; that game folder holds stand-in "RomeTW.exe" and
"RomeTW-BI.exe". The manifest's "game_dir" names it.

Everything is deterministic: the same options give the same bytes. Uses the
Python standard library and the `7z` and `tar` commands. Importable:
build_mirror(outdir, ...) returns the manifest as a dict.
"""

import argparse
import gzip
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

DEFAULT_REX_OWNER = "Veyra-Online-Team"
DEFAULT_DXVK_OWNER = "doitsujin"
DEFAULT_DXVK_REPO = "dxvk"
EDU_PATH = "/repos/Veyra-Online-Team/vyo-edu/releases"
# The launcher's own releases: none published, so a start is never offered
# an update unless a test publishes one.
LAUNCHER_PATH = "/repos/Veyra-Online-Team/vyo-launcher/releases"
BASE_PATH = "/veyra/Veyra1.2_VYO.7z"
BASE_NAME = "Veyra1.2_VYO.7z"
STEAM_APP_ID = "4760"
GAME_INSTALLDIR = "Rome Total War"

# Every file in the archives gets this modification time (2024-01-01 UTC).
FIXED_TIME = 1704067200
DXVK_VERSION = "2.3.1"
DXVK_LIBRARIES = ["d3d9.dll", "d3d10core.dll", "d3d11.dll", "dxgi.dll"]
VERSION_PATTERN = re.compile(rb"v(\d+)\.(\d+)\.?(\d+)?")

REX_RELEASES = [  # newest first, as the listing returns them
    {"version": "2.1", "name": "REX 2.1", "tag_name": "v2.1", "published_at": "2024-03-01T12:00:00Z"},
    {"version": "2.0", "name": "REX 2.0", "tag_name": "v2.0", "published_at": "2024-01-15T12:00:00Z"},
]
EDU_RELEASES = [
    {"version": "1.1", "name": "VYO EDU 1.1", "tag_name": "edu-1.1", "published_at": "2024-04-01T12:00:00Z"},
    {"version": "1.0", "name": "VYO EDU 1.0", "tag_name": "edu-1.0", "published_at": "2024-02-01T12:00:00Z"},
]


def standin_script(label):
    """A stand-in game executable: records how it was started, prints a line."""
    return (
        "#!/bin/sh\n"
        "# Stand-in for a Windows game executable (sample mirror): records how\n"
        "# it was started into $VYO_DEMO_RECORD, else ./standin-game.log.\n"
        'record="${VYO_DEMO_RECORD:-./standin-game.log}"\n'
        "{\n"
        "  echo \"program: %s\"\n"
        '  echo "folder: $(pwd)"\n'
        '  echo "arguments: $#"\n'
        '  for argument in "$@"; do echo "argument: $argument"; done\n'
        '} > "$record"\n'
        'echo "%s started in $(pwd) with: $*"\n' % (label, label)
    ).encode("utf-8")


# A Windows program to stand in for the games (--standin-exe), or None for
# the shell scripts.
STANDIN_EXE = None


def standin_program(label):
    """The stand-in game: the Windows program when one was given (it records
    its run the same way, see tests/support/FakeProgramMain.cpp), else a
    shell script."""
    return STANDIN_EXE if STANDIN_EXE is not None else standin_script(label)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    os.chmod(path, mode)


def fix_times(root):
    """Same modes and times on every entry below root, so the archive
    tools write the same bytes every time."""
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            os.chmod(os.path.join(folder, name), 0o755)
        for name in files:
            path = os.path.join(folder, name)
            if not os.access(path, os.X_OK):
                os.chmod(path, 0o644)
    for folder, dirs, files in os.walk(root, topdown=False):
        for name in files + dirs:
            os.utime(os.path.join(folder, name), (FIXED_TIME, FIXED_TIME))
    os.utime(root, (FIXED_TIME, FIXED_TIME))


def list_files(root):
    entries = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            entries.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(entries)


def make_7z(archive, source_root, members):
    """7z archive of the entries `members` of source_root (their names are
    the archive's top level). One thread: the same bytes on every machine."""
    fix_times(source_root)
    if os.path.exists(archive):
        os.remove(archive)
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    subprocess.run(
        ["7z", "a", "-t7z", "-mx=5", "-mmt=1", "-mtc=off", "-mta=off", "-bd", "-bso0", "-bsp0",
         os.path.abspath(archive)] + list(members),
        cwd=source_root, check=True)


def make_zip(archive, source_root):
    """Zip of everything below source_root, entries sorted, fixed times."""
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED) as z:
        folders = set()
        for rel in list_files(source_root):
            parts = rel.split(os.sep)
            for i in range(1, len(parts)):
                folder = "/".join(parts[:i]) + "/"
                if folder not in folders:
                    folders.add(folder)
                    info = zipfile.ZipInfo(folder, date_time=(2024, 1, 1, 0, 0, 0))
                    info.external_attr = (0o40755 << 16) | 0x10
                    z.writestr(info, b"")
            info = zipfile.ZipInfo("/".join(parts), date_time=(2024, 1, 1, 0, 0, 0))
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(source_root, rel), "rb") as f:
                z.writestr(info, f.read())


def make_tar_gz(archive, source_root, top):
    """gzip-compressed tar of source_root/top made by `tar`, ustar headers."""
    fix_times(source_root)
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    tar = subprocess.run(
        ["tar", "--format=ustar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
         "--mtime=@%d" % FIXED_TIME, "-cf", "-", top],
        cwd=source_root, check=True, stdout=subprocess.PIPE)
    with open(archive, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as gz:
            gz.write(tar.stdout)


def dxvk_library(name, arch):
    """A few KB of binary bytes in which the first version pattern is the
    release's own "v2.3.1" (what the launcher reads out of d3d9.dll)."""
    rng = random.Random("%s/%s" % (arch, name))
    data = bytearray(rng.randbytes(3072 + rng.randint(0, 2048)))
    while (match := VERSION_PATTERN.search(data)) is not None:
        data[match.start()] = ord("w")
    text = ("\0DXVK sample library %s %s\0dxvk v%s\0" % (arch, name, DXVK_VERSION)).encode("ascii")
    at = 1024 + rng.randint(0, 512)
    data[at:at + len(text)] = text
    return bytes(data)


def release_json(release, assets, release_id):
    return {
        "url": "{{BASE}}/releases/%d" % release_id,
        "id": release_id,
        "tag_name": release["tag_name"],
        "name": release["name"],
        "draft": False,
        "prerelease": False,
        "created_at": release["published_at"],
        "published_at": release["published_at"],
        "assets": [
            {
                "id": release_id * 10 + i,
                "name": asset["name"],
                "content_type": asset["content_type"],
                "state": "uploaded",
                "size": asset["size"],
                "digest": "sha256:" + asset["sha256"],
                "browser_download_url": "{{BASE}}" + asset["url_path"],
            }
            for i, asset in enumerate(assets)
        ],
    }


def asset_record(outdir, rel_path, content_type, entries):
    path = os.path.join(outdir, "files", rel_path)
    return {
        "name": os.path.basename(rel_path),
        "file": path,
        "url_path": "/files/" + rel_path,
        "size": os.path.getsize(path),
        "sha256": sha256(path),
        "content_type": content_type,
        "entries": entries,
    }


def build_rex(outdir, work):
    releases = []
    for release in REX_RELEASES:
        root = os.path.join(work, "rex-" + release["version"])
        label = "REX.exe (stand-in, REX %s)" % release["version"]
        write(os.path.join(root, "REX.exe"), standin_program(label), 0o755)
        write(os.path.join(root, "REX-readme.txt"), "Stand-in REX %s for the sample mirror.\n" % release["version"])
        rel = "rex/%s/REX.7z" % release["version"]
        make_7z(os.path.join(outdir, "files", rel), root, ["REX.exe", "REX-readme.txt"])
        asset = asset_record(outdir, rel, "application/x-7z-compressed", ["REX.exe", "REX-readme.txt"])
        releases.append(dict(release, marker=label, assets=[asset]))
    return releases


def build_dxvk(outdir, work):
    root = os.path.join(work, "dxvk")
    top = "dxvk-%s" % DXVK_VERSION
    for arch in ("x32", "x64"):
        for name in DXVK_LIBRARIES:
            write(os.path.join(root, top, arch, name), dxvk_library(name, arch))
    write(os.path.join(root, top, "setup_dxvk.sh"), "#!/bin/sh\necho 'sample DXVK: nothing to set up'\n", 0o755)
    rel = "dxvk/%s.tar.gz" % top
    make_tar_gz(os.path.join(outdir, "files", rel), root, top)
    entries = [top + "/" + e.replace(os.sep, "/") for e in list_files(os.path.join(root, top))]
    asset = asset_record(outdir, rel, "application/gzip", entries)
    asset["x64_libraries"] = {
        name: hashlib.sha256(dxvk_library(name, "x64")).hexdigest() for name in DXVK_LIBRARIES}
    release = {"version": DXVK_VERSION, "name": "Version %s" % DXVK_VERSION, "tag_name": "v" + DXVK_VERSION,
               "published_at": "2023-11-14T12:00:00Z"}
    return [dict(release, assets=[asset])]


def edu_tree(root, version, origin):
    """The EDU file set as it lies in the modification folder."""
    backup = os.path.join(root, "vyo game edu backup")
    write(os.path.join(backup, "common", "export_descr_unit.txt"),
          "; Veyra Online unit definitions, EDU %s (%s)\ntype vyo_hastati\n" % (version, origin))
    write(os.path.join(backup, "common", "export_descr_buildings.txt"),
          "; Veyra Online buildings, EDU %s (%s)\n" % (version, origin))
    write(os.path.join(backup, "bi", "export_descr_unit.txt"),
          "; Veyra Online unit definitions for Barbarian Invasion, EDU %s (%s)\n" % (version, origin))


def build_edu(outdir, work):
    releases = []
    for release in EDU_RELEASES:
        root = os.path.join(work, "edu-" + release["version"])
        edu_tree(root, release["version"], "update")
        rel = "edu/vyo-edu-%s.zip" % release["version"]
        make_zip(os.path.join(outdir, "files", rel), root)
        entries = [e.replace(os.sep, "/") for e in list_files(root)]
        asset = asset_record(outdir, rel, "application/zip", entries)
        marker = "; Veyra Online unit definitions, EDU %s (update)" % release["version"]
        releases.append(dict(release, marker=marker, assets=[asset]))
    return releases


def build_base(outdir, work):
    root = os.path.join(work, "base")
    veyra = os.path.join(root, "veyra")
    edu_tree(veyra, "1.0", "base installation")
    for mode, title in (("sp", "Single Player"), ("mp", "Custom")):
        folder = os.path.join(veyra, "%s game edu backup" % mode)
        write(os.path.join(folder, "common", "export_descr_unit.txt"), "; %s unit definitions\n" % title)
        write(os.path.join(folder, "bi", "export_descr_unit.txt"), "; %s unit definitions for BI\n" % title)
    for variant in ("Default", "Censored"):
        write(os.path.join(veyra, "Modesty", variant, "Data", "data", "modesty.txt"),
              "modesty variant: %s\n" % variant)
    write(os.path.join(veyra, "data", "descr_strat.txt"), "; Veyra campaign (sample)\ncampaign vyo\n")
    write(os.path.join(veyra, "data", "export_descr_unit.txt"), "; placeholder until PLAY copies an EDU set\n")
    write(os.path.join(veyra, "readme.txt"), "Veyra 1.2 base installation (sample mirror)\n")
    rel = BASE_NAME
    make_7z(os.path.join(outdir, "files", rel), root, ["veyra"])
    entries = ["veyra/" + e.replace(os.sep, "/") for e in list_files(veyra)]
    record = asset_record(outdir, rel, "application/x-7z-compressed", entries)
    record["route"] = BASE_PATH
    return record


def vdf_quote(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def make_steam_home(home, installdir=GAME_INSTALLDIR, home_as=None):
    """A Steam installation in `home` that records the game (app 4760) in a
    second library; returns the game folder, which holds stand-in
    executables. `home_as` is how the launcher names `home` (a Windows
    program under Wine: "C:/users/..."); Steam's files and the returned
    folder use that name."""
    steam = os.path.join(home, ".local", "share", "Steam")
    library = os.path.join(home, "Games", "SteamLibrary")
    shown = (home_as.rstrip("/") + "/") if home_as else None
    steam_shown = shown + ".local/share/Steam" if shown else steam
    library_shown = shown + "Games/SteamLibrary" if shown else library
    write(os.path.join(steam, "steamapps", "libraryfolders.vdf"),
          '"libraryfolders"\n{\n'
          '\t"0"\n\t{\n\t\t"path"\t\t%s\n\t\t"label"\t\t""\n\t\t"apps"\n\t\t{\n\t\t}\n\t}\n'
          '\t"1"\n\t{\n\t\t"path"\t\t%s\n\t\t"label"\t\t"Games"\n\t\t"apps"\n\t\t{\n'
          '\t\t\t"%s"\t\t"1048576"\n\t\t}\n\t}\n}\n' % (vdf_quote(steam_shown), vdf_quote(library_shown), STEAM_APP_ID))
    write(os.path.join(library, "steamapps", "appmanifest_%s.acf" % STEAM_APP_ID),
          '"AppState"\n{\n\t"appid"\t\t"%s"\n\t"name"\t\t"Rome: Total War (stand-in)"\n'
          '\t"installdir"\t\t%s\n}\n' % (STEAM_APP_ID, vdf_quote(installdir)))
    game = os.path.join(library, "steamapps", "common", installdir)
    write(os.path.join(game, "RomeTW.exe"), standin_program("RomeTW.exe (stand-in)"), 0o755)
    write(os.path.join(game, "RomeTW-BI.exe"), standin_program("RomeTW-BI.exe (stand-in)"), 0o755)
    os.makedirs(os.path.join(game, "data"), exist_ok=True)
    if shown:
        return library_shown + "/steamapps/common/" + installdir
    return game


def build_mirror(outdir, rex_owner=DEFAULT_REX_OWNER, dxvk_owner=DEFAULT_DXVK_OWNER,
                 dxvk_repo=DEFAULT_DXVK_REPO, steam_home=None, steam_home_as=None):
    """Builds the mirror into `outdir` (replacing an earlier one there) and
    returns the manifest, which is also written to outdir/manifest.json."""
    outdir = os.path.abspath(outdir)
    os.makedirs(outdir, exist_ok=True)
    shutil.rmtree(os.path.join(outdir, "files"), ignore_errors=True)
    os.makedirs(os.path.join(outdir, "files"))
    with tempfile.TemporaryDirectory(prefix="vyo-mirror-") as work:
        rex = build_rex(outdir, work)
        dxvk = build_dxvk(outdir, work)
        edu = build_edu(outdir, work)
        base = build_base(outdir, work)

    listings = {
        "rex": {"route": "/repos/%s/rex/releases" % rex_owner, "releases": rex},
        "edu": {"route": EDU_PATH, "releases": edu},
        "dxvk": {"route": "/repos/%s/%s/releases" % (dxvk_owner, dxvk_repo), "releases": dxvk},
        "launcher": {"route": LAUNCHER_PATH, "releases": []},
    }
    routes = {}
    for index, (key, listing) in enumerate(listings.items()):
        body = [release_json(r, r["assets"], 1000 * (index + 1) + i) for i, r in enumerate(listing["releases"])]
        routes[listing["route"]] = {
            "status": 200,
            "headers": [["Content-Type", "application/json; charset=utf-8"]],
            "body": json.dumps(body, indent=2),
        }
    routes[BASE_PATH] = {
        "status": 200,
        "headers": [["Content-Type", "application/x-7z-compressed"]],
        "body_file": base["file"],
    }
    routes_path = os.path.join(outdir, "routes.json")
    with open(routes_path, "w", encoding="utf-8") as f:
        json.dump(routes, f, indent=2, sort_keys=True)
        f.write("\n")

    manifest = {
        "outdir": outdir,
        "files_dir": os.path.join(outdir, "files"),
        "routes_file": routes_path,
        "rex_owner": rex_owner,
        "dxvk_owner": dxvk_owner,
        "dxvk_repo": dxvk_repo,
        "listings": listings,
        "base": base,
        "dxvk_version": DXVK_VERSION,
    }
    if steam_home is not None:
        manifest["steam_home"] = os.path.abspath(steam_home)
        manifest["game_dir"] = make_steam_home(os.path.abspath(steam_home), home_as=steam_home_as)
    with open(os.path.join(outdir, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2, sort_keys=True)
        f.write("\n")
    return manifest


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("outdir", nargs="?")
    parser.add_argument("--rex-owner", default=DEFAULT_REX_OWNER)
    parser.add_argument("--dxvk-owner", default=DEFAULT_DXVK_OWNER)
    parser.add_argument("--dxvk-repo", default=DEFAULT_DXVK_REPO)
    parser.add_argument("--steam-home", help="also lay out a Steam library with a stand-in game in this home")
    parser.add_argument("--steam-home-as", help="the name the launcher knows the Steam home by (Windows form)")
    parser.add_argument("--standin-exe", help="a Windows program to use as the stand-in games instead of scripts")
    parser.add_argument("--quiet", action="store_true", help="do not print the manifest")
    args = parser.parse_args(argv)
    if args.outdir is None and args.steam_home is None:
        parser.error("give OUTDIR, --steam-home HOME, or both")
    global STANDIN_EXE
    if args.standin_exe:
        with open(args.standin_exe, "rb") as f:
            STANDIN_EXE = f.read()
    if args.outdir is None:
        home = os.path.abspath(args.steam_home)
        manifest = {"steam_home": home, "game_dir": make_steam_home(home, home_as=args.steam_home_as)}
    else:
        manifest = build_mirror(args.outdir, args.rex_owner, args.dxvk_owner, args.dxvk_repo, args.steam_home,
                                args.steam_home_as)
    if not args.quiet:
        json.dump(manifest, sys.stdout, indent=2, sort_keys=True)
        sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
