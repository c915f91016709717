#!/usr/bin/env python3
"""Checks the libraries a Windows program imports at load time.

Windows looks for an imported library in the program's own folder first.
The launcher is often kept in the game folder, which holds DXVK's d3d9.dll,
d3d11.dll and dxgi.dll and the game's own libraries: a program importing one
of those at load time runs whatever the folder holds. Every library the
program imports (its import table, read with objdump -p) must be one of
Windows' own that neither DXVK nor the game ships; the delay-loaded ones are
not in that table.

Usage: check_imports.py OBJDUMP PROGRAM.exe
Prints every imported library; fails naming each one outside the list.
"""
import re
import subprocess
import sys

# Windows' own libraries the launcher may import at load time.
WINDOWS_LIBRARIES = {
    "advapi32.dll", "authz.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll",
    "dwmapi.dll", "dwrite.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "mpr.dll",
    "msvcrt.dll", "netapi32.dll", "normaliz.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll",
    "secur32.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll",
    "uxtheme.dll", "version.dll", "winmm.dll", "wldap32.dll", "ws2_32.dll", "wtsapi32.dll",
}
# What DXVK or the game ship, or a game folder is known to hold: never at
# load time, whatever else changes.
GAME_FOLDER_LIBRARIES = {
    "d3d8.dll", "d3d9.dll", "d3d10.dll", "d3d10_1.dll", "d3d10core.dll", "d3d11.dll", "d3d12.dll",
    "dxgi.dll", "vulkan-1.dll", "binkw32.dll", "mss32.dll", "openal32.dll", "opengl32.dll", "dcomp.dll",
    # Mod loaders put a winhttp.dll of their own in game folders.
    "winhttp.dll",
}


def imported_libraries(objdump, program):
    output = subprocess.run([objdump, "-p", program], check=True, capture_output=True, text=True).stdout
    names = re.findall(r"^\s*DLL Name: (\S+)\s*$", output, re.MULTILINE)
    if not names:
        raise SystemExit(f"{program}: objdump lists no imported library; is it a Windows program?")
    return [name.lower() for name in names]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    objdump, program = sys.argv[1:]
    libraries = imported_libraries(objdump, program)
    print(f"{program} imports at load time:")
    for name in libraries:
        print(f"  {name}")
    refused = [name for name in libraries
               if name in GAME_FOLDER_LIBRARIES or not (name in WINDOWS_LIBRARIES or name.startswith("api-ms-win-"))]
    if refused:
        print("Not one of Windows' own libraries that no game folder holds: " + ", ".join(refused))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
