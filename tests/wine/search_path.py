#!/usr/bin/env python3
"""The stub started from a download folder, on the real API under Wine
(DISPLAY and WINEPREFIX as tests/wine/search-path.sh sets them up).

Checks, on a relay trace (WINEDEBUG=+relay,+loaddll) of one unattended run:
the program's first calls look up SetDefaultDllDirectories in kernel32 and
call it with 0x800 (the system folder only), before GetModuleFileNameW, and no
DLL is loaded on its thread between its entry and that call; the program
makes no window (a run this short shows none, and under Wine a first window
starts the desktop process); and no ole32.dll is loaded on its thread.

Report, not checks: DLLs planted beside the program (version.dll, uxtheme.dll,
comctl32.dll) with native-first loading forced, as Windows' search order would
look for them; each leaves a marker when loaded. Wine 8 loads them through a
plain LoadLibrary whatever the program asked for, so these lines say what
happened and count neither way.

    search_path.py --mksfx M --stub S --robot R --planted-dll D --wine W --work DIR

The stub, robot, planted DLL and Wine loader are of one width (sfx32.exe with
the 32-bit ones, sfx64.exe with the 64-bit ones); tests/wine/search-path.sh
runs this once for each.

Prints "ok ..." or "FAIL ..." per check, "report: ..." lines, and closes with
"N passed, M failed"; exits 1 when a check failed.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

CAPTION = "Search Path Probe"
PAYLOAD = b"extracted beside planted DLLs\r\n"
PLANTED_DLLS = ("version.dll", "uxtheme.dll", "comctl32.dll")
NATIVE_FIRST = "mscoree,mshtml=;version,uxtheme,comctl32,dwmapi=n,b"
# One relay line: thread, "Call", module.function, arguments, return address.
CALL = re.compile(r"^([0-9a-f]+):Call ([\w.]+)\((.*)\) ret=([0-9a-f]+)$")
LOADS = ("LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW", "LdrLoadDll")
RUN_TIMEOUT = 600  # seconds, a ceiling for one run on a busy machine (a traced run is slow)


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def __call__(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("ok   %s" % what)
        else:
            self.failed += 1
            print("FAIL %s%s" % (what, "\n     " + detail if detail else ""))
        sys.stdout.flush()


# The calls by which the program could make a window of its own.
WINDOW_MAKERS = {"DialogBoxParamW", "DialogBoxParamA", "CreateDialogParamW", "CreateWindowExW", "CreateWindowExA",
                 "MessageBoxW", "MessageBoxA"}


def windows_path(posix):
    return "Z:" + str(posix).replace("/", "\\")


def wine_env(**changes):
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.update(changes)
    return env


def make_probe(args, folder, dest, flags):
    payload = folder.parent / (folder.name + "-payload.txt")
    payload.write_bytes(PAYLOAD)
    subprocess.run([args.mksfx, "--stub", args.stub, "--caption", CAPTION, "--default-folder", windows_path(dest)]
                   + flags + ["-o", str(folder / "probe.exe"), str(payload)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder / "probe.exe"


def image_range(stub):
    """Where the stub lies in memory: ImageBase up to SizeOfImage. The
    optional header's magic tells the 32-bit layout (0x10B, a 4-byte base
    at 28) from the 64-bit one (0x20B, an 8-byte base at 24)."""
    image = Path(stub).read_bytes()
    optional = struct.unpack_from("<I", image, 0x3C)[0] + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    if magic == 0x10B:
        base = struct.unpack_from("<I", image, optional + 28)[0]
    else:
        base = struct.unpack_from("<Q", image, optional + 24)[0]
    size = struct.unpack_from("<I", image, optional + 56)[0]
    return base, base + size


def relay_checks(args, work, check):
    folder, dest = work / "relay", work / "relay-dest"
    folder.mkdir(parents=True)
    make_probe(args, folder, dest, ["--auto-extract", "--no-finished-message"])
    trace = work / "relay.txt"
    with open(trace, "wb") as err:
        subprocess.run([args.wine, "probe.exe"], cwd=folder, env=wine_env(WINEDEBUG="+relay,+loaddll"),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, timeout=RUN_TIMEOUT)
    got = dest / (folder.name + "-payload.txt")
    check(got.is_file() and got.read_bytes() == PAYLOAD, "the traced run extracted its file")

    low, high = image_range(args.stub)
    lines = trace.read_bytes().decode("latin-1").splitlines()
    trace.unlink()
    calls = []  # (line, thread, function, arguments, from the program's image)
    for at, line in enumerate(lines):
        m = CALL.match(line)
        if m:
            calls.append((at, m.group(1), m.group(2).rsplit(".", 1)[-1], m.group(3),
                          low <= int(m.group(4), 16) < high))
    # The program's thread: the one whose own code opens probe.exe.
    opener = [c for c in calls if c[4] and c[2] == "CreateFileW" and '\\\\probe.exe"' in c[3]]
    check(bool(opener), "the trace shows the program opening its own file")
    if not opener:
        return
    thread = opener[0][1]
    own = [c for c in calls if c[1] == thread and c[4]]
    first = ["%s(%s)" % (c[2], c[3]) if c[2] == "SetDefaultDllDirectories" else c[2] for c in own[:3]]
    check(first == ["GetModuleHandleA", "GetProcAddress", "SetDefaultDllDirectories(00000800)"],
          "the program's first calls: GetModuleHandleA, GetProcAddress, SetDefaultDllDirectories(00000800)",
          "got %s" % first)
    narrowed = next((c[0] for c in own if c[2] == "SetDefaultDllDirectories"), None)
    own_path = next((c[0] for c in own if c[2] == "GetModuleFileNameW"), None)
    check(narrowed is not None and own_path is not None and narrowed < own_path,
          "SetDefaultDllDirectories comes before GetModuleFileNameW",
          "trace lines %s and %s" % (narrowed, own_path))
    loads = [c for c in calls if c[1] == thread and c[2] in LOADS]
    early = [c for c in loads if own[0][0] <= c[0] < (narrowed if narrowed is not None else len(lines))]
    check(not early, "no DLL is loaded on the program's thread before SetDefaultDllDirectories",
          "; ".join("%s(%s)" % (c[2], c[3][:100]) for c in early[:3]))
    later = [c for c in loads if narrowed is not None and c[0] > narrowed]
    if later:
        print("report: first DLL load after it: %s(%s)" % (later[0][2], later[0][3][:160]))
    # A short unattended run shows nothing, so it makes no window: under Wine
    # the first window of a program starts the desktop process, longer than
    # the whole run. Nor may anything start COM (an activated window does,
    # for the input method: three DLLs more).
    made = sorted({c[2] for c in own if c[2] in WINDOW_MAKERS})
    check(not made, "the unattended run makes no window", ", ".join(made))
    com = [line for line in lines if line.startswith(thread + ":trace:loaddll:") and "ole32.dll" in line]
    check(not com, "the unattended run loads no COM", "; ".join(com[:1]))


def dll_report(args, work):
    """One run per planted DLL, so that one that breaks the run hides no other."""
    script = work / "browse.txt"
    # "..." opens the folder browser (common controls), then Extract.
    script.write_text("window %s\n  press 775\nwindow Extract to :\n  press 2\nwindow %s\n  press 1\n"
                      "window Finished.\n  press 1\n" % (CAPTION, CAPTION), encoding="latin-1")
    print("report: planted beside the stub, with %s, a run through the folder browser:"
          % NATIVE_FIRST.split(";")[1])
    for name in PLANTED_DLLS:
        folder, dest = work / ("planted-" + name), work / ("planted-" + name + "-dest")
        folder.mkdir(parents=True)
        exe = make_probe(args, folder, dest, [])
        shutil.copyfile(args.planted_dll, folder / name)
        # Output goes to a file, not a pipe: Wine's helper processes may inherit
        # the handle and outlive the run.
        log = work / ("planted-" + name + ".log")
        with open(log, "wb") as out:
            done = subprocess.run([args.wine, args.robot, windows_path(exe), windows_path(script)], cwd=folder,
                                  env=wine_env(WINEDLLOVERRIDES=NATIVE_FIRST), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=RUN_TIMEOUT)
        marker = folder / (name + ".ran")
        print("report:   %s: %s; the run %s" % (
            name, "loaded" if marker.exists() else "not loaded",
            "ended normally" if done.returncode == 0 else "broke off (robot code %d)" % done.returncode))
        for line in log.read_bytes().decode("latin-1").splitlines():
            if line.startswith("wine: Call from"):
                print("report:     %s" % line.strip())


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for name in ("mksfx", "stub", "robot", "planted-dll", "wine", "work"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args(argv)
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    check = Checks()
    # The report first: its runs start Wine's desktop process, which would
    # otherwise be started by the traced run and go on tracing.
    dll_report(args, work)
    relay_checks(args, work, check)
    print("%d passed, %d failed" % (check.passed, check.failed))
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
