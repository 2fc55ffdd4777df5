#!/usr/bin/env python3
"""Whole-process extraction times: the real stubs under Wine (the 32-bit one,
which mksfx takes by default, and the 64-bit one) beside the native host and
Linux's own extractors, on the same archives.

    whole_process.py [--long] [--rounds N] [--trace] [--sfxhost PATH] [--stub32 PATH] [--stub64 PATH]

Each archive is made with mksfx twice, once with each stub (AutoExtract, no
closing message, overwrite preset), into a folder of build/bench-whole/:
  one small file    the start-up cost alone
  large deflated    the largest shared library of the machine, cut to size
  large stored      random bytes (deflate cannot shrink them, mksfx stores)
  small files       a tree of header files from /usr/include

Every program extracts every archive into an emptied folder, rounds
interleaved; the table shows the median wall time of the whole process, in
seconds, measured around a blocking wait for the process (a watchdog kills
a run that hangs). sfx32.exe runs under the 32-bit Wine and sfx64.exe under
the 64-bit one, in one fresh prefix with its own Xvfb and a wineserver kept
for the whole run, after one warm-up run of each
(the first GUI program of a prefix starts Wine's desktop process, about 2 s,
which no later program pays). "wine start" is Wine's own cmd.exe doing
nothing: what any program pays under Wine before its first instruction.
unzip -qq, 7zz x and bsdtar -xf take the 64-bit stub's files (each reads a
ZIP behind a prefix). Windows builds of the peers are not used here. "cp -r"
copies the inputs themselves: the floor of writing the same files natively.
The last columns name the fastest of unzip, 7zz and bsdtar and divide the
host's time by its.

--long takes 110 MB files and every header (about 8,000), 7 rounds.
--sfxhost, --stub32, --stub64 take other builds of the host and the stubs
(say, kept from before a change) instead of build/native's and mksfx's own.
--trace also runs the 64-bit stub's one-file archive once under Wine's relay trace and
prints where its time goes: the calls the stub makes by their own time
(calls made from its dialog procedure nest inside DialogBoxParamA), and the
DLLs loaded meanwhile. The trace slows every call, Wine's own calls inside
ours too, so its figures rank the calls but do not add up to a plain run.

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
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
MKSFX = BUILD / "native" / "tools" / "mksfx" / "mksfx"
SFXHOST = BUILD / "native" / "sfxhost"
WINE = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"
RUN_LIMIT = 600  # seconds before the watchdog kills a run
WINESERVER = "/usr/lib/wine/wineserver64"
DEVICE_NAMES = re.compile(r"^(aux|con|nul|prn|com[0-9]|lpt[0-9])(\..*)?$", re.I)


def windows_path(posix):
    return "Z:" + str(posix).replace("/", "\\")


def timed_run(command, env=None, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, limit=RUN_LIMIT):
    """Runs command to its end and answers (exit code, wall seconds). The
    clock stops on a blocking wait for the process, not on a polling loop
    (subprocess.run with a timeout sleeps up to 50 ms between looks); a
    watchdog kills a run that outlives limit (exit code None)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
    killed = []
    watchdog = threading.Timer(limit, lambda: (killed.append(True), child.kill()))
    watchdog.start()
    try:
        code = child.wait()
    finally:
        watchdog.cancel()
    elapsed = time.perf_counter() - start
    return (None if killed else code), elapsed


def largest_library():
    best, best_size = None, 0
    for base, _, files in os.walk("/usr/lib"):
        for name in files:
            if ".so" not in name:
                continue
            path = os.path.join(base, name)
            if os.path.islink(path):
                continue
            size = os.path.getsize(path)
            if size > best_size:
                best, best_size = path, size
    return best


def header_tree(dest, limit):
    """Copies up to `limit` regular files of /usr/include (names Windows can
    hold, no device names, no path that differs from one taken before only
    in case: under Wine both would be one file) below dest/include; answers
    the count."""
    count = 0
    spelled = {}  # each folder and file taken, lower case -> as spelled
    for base, dirs, files in os.walk("/usr/include"):
        dirs.sort()
        for name in sorted(files):
            src = os.path.join(base, name)
            if os.path.islink(src) or not os.path.isfile(src):
                continue
            rel = os.path.relpath(src, "/usr")
            if any(DEVICE_NAMES.match(p) or re.search(r'[<>:"|?*\\]', p) for p in rel.split("/")):
                continue
            parts = rel.split("/")
            prefixes = ["/".join(parts[:i]) for i in range(1, len(parts) + 1)]
            if any(spelled.get(p.lower(), p) != p for p in prefixes):
                continue
            spelled.update((p.lower(), p) for p in prefixes)
            target = dest / rel
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(src, target)
            count += 1
            if count >= limit:
                return count
    return count


def make_inputs(work, long_run):
    size = 110 * 1000 * 1000 if long_run else 40 * 1000 * 1000
    inputs = work / "inputs"
    if inputs.exists():
        shutil.rmtree(inputs)
    (inputs / "small").mkdir(parents=True)
    (inputs / "small" / "readme.txt").write_bytes(b"one small file\r\n" * 4)
    library = largest_library()
    (inputs / "deflated").mkdir()
    with open(library, "rb") as f:
        data = f.read(size)
    (inputs / "deflated" / "library.bin").write_bytes(data)
    (inputs / "stored").mkdir()
    (inputs / "stored" / "random.bin").write_bytes(random.Random(16).randbytes(size))
    files = header_tree(inputs / "tree", 100000 if long_run else 2000)
    return [
        ("one small file", inputs / "small" / "readme.txt", "1 file"),
        ("large deflated", inputs / "deflated" / "library.bin", "%d MB of %s" % (len(data) // 1000000, library)),
        ("large stored", inputs / "stored" / "random.bin", "%d MB random" % (size // 1000000)),
        ("small files", inputs / "tree" / "include", "%d headers" % files),
    ]


def make_archive(source, exe, dest, stub):
    subprocess.run([str(MKSFX)] + stub + ["--auto-extract", "--no-finished-message", "--overwrite", "overwrite",
                    "--default-folder", windows_path(dest), "-o", str(exe), str(source)], check=True,
                   stdout=subprocess.DEVNULL)


def tree_summary(folder):
    files, total = 0, 0
    for base, _, names in os.walk(folder):
        for name in names:
            files += 1
            total += os.path.getsize(os.path.join(base, name))
    return files, total


class Wine:
    """A fresh prefix with its own Xvfb and a wineserver for the whole run."""

    def __init__(self, work, display=None, scratch="sfx-bench-wine."):
        """display: the number of the Xvfb to start (default: a free one);
        scratch: the start of the name of the folder under /tmp that holds
        the prefix."""
        self.work = Path(tempfile.mkdtemp(prefix=scratch, dir="/tmp"))
        self.xvfb = None
        display_file = self.work / "display"
        where = [":%d" % display] if display is not None else []
        with open(display_file, "w") as fd, open(self.work / "xvfb.log", "w") as log:
            self.xvfb = subprocess.Popen(["Xvfb"] + where + ["-displayfd", str(fd.fileno()), "-screen", "0",
                                          "1024x768x24", "-nolisten", "tcp"], pass_fds=(fd.fileno(),), stdout=log,
                                         stderr=log)
        for _ in range(100):
            if display_file.read_text().strip():
                break
            time.sleep(0.1)
        display = display_file.read_text().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display.splitlines()[0], WINEPREFIX=str(self.work / "prefix"),
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run([WINE, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600, check=True)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300, check=True)
        # Wine maps COM and LPT ports to this machine's devices: send them to files.
        ports = self.work / "ports.reg"
        lines = ["REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]"]
        for name in ["COM%d" % i for i in range(1, 10)] + ["LPT%d" % i for i in range(1, 4)]:
            lines.append('"%s"="%s"' % (name, str(self.work / ("port-" + name))))
        ports.write_text("\r\n".join(lines) + "\r\n")
        self.run(["regedit", "/S", windows_path(ports)])
        # No window manager runs on Xvfb: Wine draws the frames itself, and
        # does not wait (2 s each time) for a manager to withdraw a window.
        self.run(["reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"])
        subprocess.Popen([WINESERVER, "-p"], env=self.env).wait()

    def run(self, args, env=None, loader=WINE):
        """(exit code, wall seconds) of one program under Wine."""
        return timed_run([loader] + args, env=env or self.env)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=20)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=20)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=10)
        shutil.rmtree(self.work, ignore_errors=True)


def relay_trace(wine, exe, dest):
    """One run of exe under Wine's relay trace: prints the calls the stub
    makes (those returning into its image) that took longest, by their own
    time, the DLLs loaded meanwhile, and the time before the first call."""
    log = wine.work / "relay.log"
    shutil.rmtree(dest, ignore_errors=True)
    dest.mkdir(parents=True)
    env = dict(wine.env, WINEDEBUG="+timestamp,+relay,+loaddll")
    with open(log, "w") as out:
        wall = timed_run([WINE, str(exe)], env=env, stderr=out)[1]
    # "3080.940:0180:Call user32.DialogBoxParamA(...) ret=140001156", "...:Ret  user32.DialogBoxParamA() ..."
    call_re = re.compile(r"^(\d+\.\d+):(?:[0-9a-f]+:)+(Call|Ret)\s+([\w.]+)\(.*ret=([0-9a-f]+)\s*$")
    load_re = re.compile(r"^(\d+\.\d+):.*:trace:loaddll:.*Loaded L\"(.*?)\"")
    image = (0x140000000, 0x140010000)  # the 64-bit stub's image base and size
    stack, spent, loads, first, last = [], {}, [], None, None
    for line in log.read_text(errors="replace").splitlines():
        m = load_re.match(line)
        if m:
            loads.append((float(m.group(1)), m.group(2).split("\\")[-1], stack[-1][0] if stack else "start-up"))
            continue
        m = call_re.match(line)
        if not m or not image[0] <= int(m.group(4), 16) < image[1]:
            continue
        t, kind, name = float(m.group(1)), m.group(2), m.group(3)
        first = t if first is None else first
        last = t
        # Calls made from the stub's dialog procedure nest inside the call
        # that called back: a call's own time leaves out its nested calls.
        if kind == "Call":
            if name.endswith("SendMessageA"):  # by message: list box lookups, inserts, texts
                name += " msg=0x" + line.split("(", 1)[1].split(",")[1].lstrip("0")
            stack.append([name, t, 0.0])
        elif stack:
            called, began, nested = stack.pop()
            total, n = spent.get(called, (0.0, 0))
            spent[called] = (total + (t - began) - nested, n + 1)
            if stack:
                stack[-1][2] += t - began
    print("\nrelay trace of %s (wall %.3f s, slowed by the trace itself):" % (exe.name, wall))
    if first is None:
        print("  no relay lines (trace not available)")
        return
    print("  %-40s %8s %6s" % ("call made by the stub (own time)", "seconds", "calls"))
    for name, (total, n) in sorted(spent.items(), key=lambda kv: -kv[1][0])[:10]:
        print("  %-40s %8.4f %6d" % (name, total, n))
    print("  DLLs loaded: " + ", ".join("%s (in %s)" % (d, w) for _, d, w in loads))
    print("  first to last call of the stub: %.4f s; log kept in build/bench-whole/relay.log" % (last - first))
    shutil.copyfile(log, BUILD / "bench-whole" / "relay.log")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--long", action="store_true", help="110 MB files, every header, 7 rounds")
    parser.add_argument("--rounds", type=int, default=0)
    parser.add_argument("--trace", action="store_true", help="relay trace of the one-file archive")
    parser.add_argument("--sfxhost", type=Path, default=SFXHOST, help="the host to run (default %(default)s)")
    parser.add_argument("--stub32", type=Path, help="the 32-bit stub (default: mksfx's own)")
    parser.add_argument("--stub64", type=Path, help="the 64-bit stub (default: mksfx's own)")
    args = parser.parse_args(argv)
    stub32 = ["--stub", str(args.stub32.resolve())] if args.stub32 else []
    stub64 = ["--stub", str(args.stub64.resolve())] if args.stub64 else ["--stub64"]
    host = str(args.sfxhost.resolve())
    rounds = args.rounds or (7 if args.long else 3)

    for need in (MKSFX, args.sfxhost, Path(WINE), Path(WINE32)):
        if not need.exists():
            sys.exit("whole_process.py: missing %s (run ./build.sh build)" % need)
    work = BUILD / "bench-whole"
    work.mkdir(parents=True, exist_ok=True)
    print("making the inputs and archives in %s ..." % work, flush=True)
    archives = []
    sources = {}  # the pair of files -> what they hold
    for name, source, what in make_inputs(work, args.long):
        slug = name.replace(" ", "-")
        dest = work / "out" / slug
        exe, exe32 = work / (slug + ".exe"), work / (slug + "-32.exe")
        make_archive(source, exe, dest, stub64)
        make_archive(source, exe32, dest, stub32)  # by default mksfx's default stub, the 32-bit one
        expected = tree_summary(source) if source.is_dir() else (1, source.stat().st_size)
        archives.append((name, what, (exe, exe32), dest, expected))
        sources[(exe, exe32)] = source
        print("  %-16s %-40s %12d bytes" % (name, what, exe.stat().st_size), flush=True)

    wine = Wine(work)
    try:
        print("wine prefix ready; warm-up runs", flush=True)
        warm = archives[0]
        wine.run([str(warm[2][0])])
        wine.run([str(warm[2][1])], loader=WINE32)
        wine.run(["cmd", "/c", "exit"])

        # Each takes the pair of files (64-bit stub, 32-bit stub) and the folder.
        programs = [
            ("sfx32.exe (Wine)", lambda exes, dest: wine.run([str(exes[1])], loader=WINE32)),
            ("sfx64.exe (Wine)", lambda exes, dest: wine.run([str(exes[0])])),
            ("sfxhost", lambda exes, dest: timed_run([host, str(exes[0])])),
            ("unzip -qq", lambda exes, dest: timed_run(["unzip", "-qq", "-o", str(exes[0]), "-d", str(dest)],
                                                       stdout=None)),
            ("7zz x", lambda exes, dest: timed_run(["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + str(dest),
                                                    str(exes[0])], stdout=None)),
            ("bsdtar -xf", lambda exes, dest: timed_run(["bsdtar", "-xf", str(exes[0]), "-C", str(dest)],
                                                        stdout=None)),
            ("cp -r", lambda exes, dest: timed_run(["cp", "-r", str(sources[exes]), str(dest)])),
        ]
        times = {}
        problems = []
        wine_start = []
        for r in range(rounds):
            wine_start.append(wine.run(["cmd", "/c", "exit"])[1])
            order = list(programs)
            random.Random(r).shuffle(order)
            for name, _, exes, dest, expected in archives:
                for prog, run in order:
                    shutil.rmtree(dest, ignore_errors=True)
                    dest.mkdir(parents=True)
                    subprocess.run(["sync"])
                    code, elapsed = run(exes, dest)
                    got = tree_summary(dest)
                    if got != expected:
                        problems.append("%s on %s: %d files, %d bytes, exit %s (expected %d files, %d bytes)" %
                                        (prog, name, got[0], got[1], code, expected[0], expected[1]))
                    times.setdefault((name, prog), []).append(elapsed)
            print("round %d of %d done" % (r + 1, rounds), flush=True)
        if args.trace:
            relay_trace(wine, archives[0][2][0], archives[0][3])
    finally:
        wine.close()
    shutil.rmtree(work / "out", ignore_errors=True)

    print("\nwhole process, median wall seconds of %d rounds (Wine start: %.3f s)" %
          (rounds, statistics.median(wine_start)))
    names = [p[0] for p in programs]
    peers = ["unzip -qq", "7zz x", "bsdtar -xf"]
    print("%-16s %-26s" % ("archive", "content") + "".join("%18s" % n for n in names) +
          "%12s %18s" % ("best peer", "sfxhost / best"))
    for name, what, _, _, _ in archives:
        median = {n: statistics.median(times[(name, n)]) for n in names}
        best = min(peers, key=lambda n: median[n])
        row = "".join("%18.3f" % median[n] for n in names)
        print("%-16s %-26s" % (name, what[:26]) + row + "%12s %18.2f" % (best, median["sfxhost"] / median[best]))
    for p in problems:
        print("PROBLEM:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
