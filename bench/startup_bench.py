#!/usr/bin/env python3
"""Start-up of a one-file self-extractor under Wine: the stubs beside what
Wine itself costs a GUI program that does nothing, and beside Linux's own
extractors.

    startup_bench.py [--rounds N] [--cold N] [--trace N] [--also32 PATH] [--also64 PATH] [--display N] [--scratch NAME]

One 10-byte file is packed by mksfx with each stub (AutoExtract, no closing
message, overwrite preset, a fixed folder), as the start-up case of
whole_process.py. bench/startup_floor.c is built with each mingw, with the
stub's link (no C runtime, the stub's imports), once bare and once with the
stub's resources (the manifest: Common Controls 6, DPI awareness). The rows:

  floor exit          the floor program ending at once: process start and
                      the imports' start-up
  floor dialog        a dialog of the main dialog's frame and font, no
                      controls, ended while it is set up (as an unattended
                      run ends the main dialog); bare and with the manifest
  floor main dialog   the stub's own main dialog, with the manifest, ended
                      while it is set up: all the stub shows, none of its work
  sfx32.exe, sfx64.exe  the one-file archive, extracted

sfx32.exe and the 32-bit floor run under the 32-bit Wine, the others under
the 64-bit one, in one fresh prefix with its own Xvfb and wineserver, after
a warm-up run of each; rounds are interleaved and shuffled. Each run is timed
around a blocking wait for the process (os.wait4), which also gives the
process's own CPU time; "Wine CPU" is the CPU time Wine's other processes of
the prefix (wineserver, the desktop, services) spent meanwhile. unzip -qq,
7zz x and bsdtar -xf take the 64-bit stub's file natively. The table shows
medians and the fastest run (the least disturbed on a busy machine), the
median divided by the fastest peer's, and the fastest run less the 32- or
64-bit floor's fastest.

--also32, --also64 (each may be given again) add rows for other builds of
the stubs (say, kept from before a change), named by their folder and file,
run in the same rounds.
--cold N runs the floors (exit, main dialog) and the stubs N times more, each
when Wine's desktop process has ended: a window then starts it, as for a
self-extractor started on its own (the rounds above keep it running).
--trace N runs each stub N times under WINEDEBUG=+timestamp,+loaddll,+dialog
(channels that cost next to nothing) and prints the median of each phase:
its imports' start-up, the window system's, the dialog's frame, its
controls (Common Controls 6 loads with the first), the stub's own work up to
the end of the dialog, and the rest (process start before the image, the
end of the dialog and the exit).

A program to run, never a test.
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
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from whole_process import BUILD, MKSFX, ROOT, WINE, WINE32, Wine, windows_path  # noqa: E402

FLOOR_SOURCE = ROOT / "bench" / "startup_floor.c"
RESOURCES = ROOT / "ui" / "resources" / "sfx.rc"
STUB_LIBS = ["-lkernel32", "-luser32", "-lgdi32", "-lshell32", "-ladvapi32"]
PEERS = ["unzip -qq", "7zz x", "bsdtar -xf"]


def build_floors(work):
    """The floor program for both widths, bare and with the stub's resources."""
    floors = {}
    for width, prefix, entry in (("32", "i686", "_Floor"), ("64", "x86_64", "Floor")):
        resources = work / ("sfx-%s.res.o" % width)
        subprocess.run([prefix + "-w64-mingw32-windres", "-I", str(RESOURCES.parent), str(RESOURCES), "-O", "coff",
                        "-o", str(resources)], check=True)
        for kind, extra in (("bare", []), ("manifest", [str(resources)])):
            exe = work / ("floor%s-%s.exe" % (width, kind))
            subprocess.run([prefix + "-w64-mingw32-gcc", "-Os", "-nostdlib", "-nostartfiles", "-mwindows", "-s",
                            "-Wl,-e," + entry, "-o", str(exe), str(FLOOR_SOURCE)] + extra + STUB_LIBS, check=True)
            floors[(width, kind)] = exe
    return floors


def make_archive(exe, dest, stub):
    source = exe.parent / "input" / "ten.txt"
    source.parent.mkdir(exist_ok=True)
    source.write_bytes(b"0123456789")
    subprocess.run([str(MKSFX)] + stub + ["--auto-extract", "--no-finished-message", "--overwrite", "overwrite",
                    "--default-folder", windows_path(dest), "-o", str(exe), str(source)], check=True,
                   stdout=subprocess.DEVNULL)


def prefix_processes(prefix):
    """Pids of the processes that run in (or serve) the Wine prefix."""
    mark = ("WINEPREFIX=%s\0" % prefix).encode()
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read():
                    pids.append(pid)
        except OSError:
            pass
    return pids


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def timed(command, env=None, wine_pids=(), stderr=subprocess.DEVNULL):
    """(exit code, wall, own CPU, Wine's other processes' CPU) of one run,
    around a blocking wait."""
    others = cpu_seconds(wine_pids)
    start = time.monotonic()
    child = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
    _, status, usage = os.wait4(child.pid, 0)
    end = time.monotonic()
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, end - start, usage.ru_utime + usage.ru_stime, cpu_seconds(wine_pids) - others


# The phases of a traced run, each from the end of the one before to the
# first line matching its pattern. Wine stamps lines in milliseconds of a
# clock of its own, so the time before the program's image is loaded and
# after the dialog's end is the wall time less the stamped span.
PHASES = [
    ("imports' start-up (to imm32)", re.compile(r"loaddll:.*imm32\.dll")),
    ("window system (winex11, uxtheme)", re.compile(r"dialog:DIALOG_ParseTemplate32 DIALOG")),
    ("the dialog's frame", re.compile(r"DIALOG_CreateControls32  BEGIN")),
    ("its controls (+Common Controls 6)", re.compile(r"DIALOG_CreateControls32  END")),
    ("the stub's work, to its last EndDialog", None),
]
IMAGE = re.compile(r"loaddll:.*Loaded L\".*\.exe\" at .*: native")
END_DIALOG = re.compile(r"dialog:EndDialog")
STAMP = re.compile(r"^(\d+\.\d+):")


def trace_phases(wine, loader, exe, dest, runs):
    env = dict(wine.env, WINEDEBUG="+timestamp,+loaddll,+dialog")
    spans = {name: [] for name, _ in PHASES}
    outside, walls = [], []
    log = dest.parent / "trace.log"
    for _ in range(runs):
        shutil.rmtree(dest, ignore_errors=True)
        dest.mkdir(parents=True)
        with open(log, "w") as out:
            wall = timed([loader, str(exe)], env=env, stderr=out)[1]
        walls.append(wall)
        stamped = [(float(m.group(1)), line) for line in log.read_text(errors="replace").splitlines()
                   for m in [STAMP.match(line)] if m]
        first = next(t for t, line in stamped if IMAGE.search(line))
        last = max(t for t, line in stamped if END_DIALOG.search(line))
        previous = first
        for name, pattern in PHASES:
            when = last
            if pattern:
                when = next((t for t, line in stamped if t >= previous and pattern.search(line)), previous)
            spans[name].append(when - previous)
            previous = when
        outside.append(wall - (last - first))
    print("\nphases of %s, median of %d traced runs (WINEDEBUG=+timestamp,+loaddll,+dialog; stamps in ms):" %
          (exe.name, runs))
    for name, _ in PHASES:
        print("  %-42s %8.4f s" % (name, statistics.median(spans[name])))
    print("  %-42s %8.4f s" % ("before the image and after the dialog", statistics.median(outside)))
    print("  %-42s %8.4f s" % ("whole process (traced)", statistics.median(walls)))


def desktop_running(prefix):
    for pid in prefix_processes(prefix):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"explorer.exe" in f.read():
                    return True
        except OSError:
            pass
    return False


def cold_runs(wine, commands, dest, runs):
    """Runs each program when Wine's desktop process has ended (it ends a
    moment after the last window of the prefix), as a self-extractor run on
    its own starts: a program that makes a window then starts the desktop."""
    prefix = wine.env["WINEPREFIX"]
    results = {}
    for _ in range(runs):
        for name, width, command in commands:
            for _ in range(600):
                if not desktop_running(prefix):
                    break
                time.sleep(0.1)
            shutil.rmtree(dest, ignore_errors=True)
            dest.mkdir(parents=True)
            pids = prefix_processes(prefix)
            results.setdefault(name, []).append(timed(command, env=wine.env, wine_pids=pids)[1:])
    print("\nstarted with Wine's desktop process ended, median of %d runs: wall, own CPU, Wine CPU (seconds)" % runs)
    for name, _, _ in commands:
        print("  %-24s %8.4f %8.4f %8.4f" % ((name,) + tuple(statistics.median(v[i] for v in results[name])
                                                             for i in range(3))))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--trace", type=int, default=0, metavar="N", help="phases of N traced runs of each stub")
    parser.add_argument("--also32", type=Path, action="append", default=[], help="another 32-bit stub (repeatable)")
    parser.add_argument("--also64", type=Path, action="append", default=[], help="another 64-bit stub (repeatable)")
    parser.add_argument("--cold", type=int, default=0, metavar="N",
                        help="N runs of each with Wine's desktop process ended first")
    parser.add_argument("--display", type=int, help="the Xvfb display number to take (default: a free one)")
    parser.add_argument("--scratch", default="sfx-bench-wine.", help="name start of the prefix's folder in /tmp")
    args = parser.parse_args(argv)
    for need in (MKSFX, Path(WINE), Path(WINE32)):
        if not need.exists():
            sys.exit("startup_bench.py: missing %s (run ./build.sh build)" % need)

    work = BUILD / "bench-startup"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    dest = work / "out"
    floors = build_floors(work)
    stubs = [("sfx32.exe", "32", []), ("sfx64.exe", "64", ["--stub64"])]
    for width, others in (("32", args.also32), ("64", args.also64)):
        for other in others:
            name = "%s/%s" % (other.resolve().parent.name, other.name)
            stubs.append((name[-24:], width, ["--stub", str(other.resolve())]))
    archives = {}
    for i, (name, width, stub) in enumerate(stubs):
        archives[name] = work / ("one-file-%d.exe" % i)
        make_archive(archives[name], dest, stub)
    peer_file = archives["sfx64.exe"]

    wine = Wine(work, args.display, args.scratch)
    try:
        pids = prefix_processes(wine.env["WINEPREFIX"])
        loader = {"32": WINE32, "64": WINE}
        programs = []
        for width in ("32", "64"):
            programs += [
                ("floor%s exit" % width, width, [str(floors[(width, "bare")])]),
                ("floor%s dialog" % width, width, [str(floors[(width, "bare")]), "dialog"]),
                ("floor%s dialog+manifest" % width, width, [str(floors[(width, "manifest")]), "dialog"]),
                ("floor%s main dialog" % width, width, [str(floors[(width, "manifest")]), "main"]),
            ]
        programs += [(name, width, [str(archives[name])]) for name, width, _ in stubs]
        commands = [(name, width, [loader[width]] + args_) for name, width, args_ in programs]
        commands += [
            ("unzip -qq", None, ["unzip", "-qq", "-o", str(peer_file), "-d", str(dest)]),
            ("7zz x", None, ["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + str(dest), str(peer_file)]),
            ("bsdtar -xf", None, ["bsdtar", "-xf", str(peer_file), "-C", str(dest)]),
        ]
        print("warm-up runs", flush=True)
        for name, width, command in commands:
            if width:
                timed(command, env=wine.env)
        pids = prefix_processes(wine.env["WINEPREFIX"])  # the desktop and services now run too
        results = {}
        problems = []
        for r in range(args.rounds):
            order = list(commands)
            random.Random(r).shuffle(order)
            for name, width, command in order:
                shutil.rmtree(dest, ignore_errors=True)
                dest.mkdir(parents=True)
                code, wall, cpu, others = timed(command, env=wine.env if width else None, wine_pids=pids)
                results.setdefault(name, []).append((wall, cpu, others))
                if code != 0:
                    problems.append("%s: exit code %s" % (name, code))
                if not name.startswith("floor") and not (dest / "ten.txt").is_file():
                    problems.append("%s: ten.txt not extracted" % name)
        if args.cold:
            cold_runs(wine, [c for c in commands if c[1] and "dialog" not in c[0] or "main" in c[0]], dest,
                      args.cold)
        if args.trace:
            for name, width, _ in stubs:
                trace_phases(wine, loader[width], archives[name], dest, args.trace)
    finally:
        wine.close()

    med = {n: tuple(statistics.median(v[i] for v in results[n]) for i in range(3)) for n in results}
    fastest = {n: min(v[0] for v in results[n]) for n in results}
    best = min(PEERS, key=lambda n: med[n][0])
    print("\none 10-byte file, %d rounds; seconds: the median and the fastest wall time, the median CPU time of"
          " the process and of Wine's other processes of the prefix; the fastest runs less the floors' fastest"
          % args.rounds)
    print("%-24s %8s %8s %8s %8s %10s %10s %10s" % ("program", "wall", "fastest", "own CPU", "Wine CPU",
                                                   "/ " + best.split()[0], "- exit", "- main"))
    for name, width, _ in commands:
        wall, cpu, others = med[name]
        row = "%-24s %8.4f %8.4f %8.4f %8.4f %10.1f" % (name, wall, fastest[name], cpu, others, wall / med[best][0])
        if width:
            row += " %10.4f %10.4f" % (fastest[name] - fastest["floor%s exit" % width],
                                       fastest[name] - fastest["floor%s main dialog" % width])
        print(row)
    for p in sorted(set(problems)):
        print("PROBLEM:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
