#!/usr/bin/env python3
"""Time per entry of a whole extraction as the entry count grows, and the
/usr/include tree beside unzip, 7zz and bsdtar.

A program to run (./build.sh bench), never a test. Each run makes a combined
file (stub image, option header with AutoExtract and no closing message, a ZIP
of small stored files) and times the whole process from start to exit, around
a blocking wait for it:

  native  build/native/sfxhost, the stub's logic over the stand-in
  wine    build/win64/sfx64.exe under the 64-bit Wine, in a fresh prefix of
          its own on an Xvfb of its own (both stopped at the end), after one
          warm-up run that starts Wine's desktop process
  floor   under Wine too: bench/create_floor.c, which only creates the same
          files (CreateFileA, WriteFile, CloseHandle, a CreateDirectoryA per
          folder): what any extractor pays for them there

Time per entry = (time of the run - time of a one-entry run of the same kind)
/ (entries - 1), so that the start of the process does not count; runs of up
to 1,000 entries are repeated five times and their medians taken. Layouts:
"one folder" puts every file in one folder, "folders" spreads them over 300
folders. Orders: "sorted" lists the names sorted, as mksfx writes them;
"readdir" as a directory listing leaves them (Info-ZIP's zip on Linux writes
that order): shuffled, each folder's files together, the folders shuffled
too. ZIPs of more than 65,535 entries carry the ZIP64 end records that
such counts need (the stub reads only the local headers and the end record's
place). Every run is checked: exit code 0, no message, every file there.

Under Wine a name that does not exist yet is looked up by reading its whole
folder (the disk tells case apart, Windows names do not), inside CreateFileA
as well: the floor shows what that costs in one folder of many files.

The /usr/include part zips the tree at level 6 (Info-ZIP zip), leaving out the
paths that differ from another only in case, and extracts it natively through
the host and with unzip -qq, 7zz x and bsdtar -xf, rounds interleaved, into an
emptied folder on the same disk; the table gives the medians and each tool's
time divided by ours.

  bench/entries_bench.py [--large] [--no-wine] [--no-tree] [--repeat N]
                         [--counts N,N,...] [--orders sorted,readdir]
                         [--sfxhost PATH] [--stub64 PATH]
      default: native 1,000 / 10,000 / 100,000 in both layouts; Wine and floor
      1,000 / 10,000 / 100,000 in folders, 1,000 / 10,000 in one folder; each
      in both orders
      --large: Wine and floor also 100,000 in one folder (long: see above)
      --sfxhost, --stub64: other builds of the host and the stub (a build
      kept from before a change, to compare)
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SFXHOST = os.path.join(ROOT, "build/native/sfxhost")
STUB64 = os.path.join(ROOT, "build/win64/sfx64.exe")
STUB_SIZE = 41984
FLAG_AUTO_EXTRACT = 0x40
FLAG_NO_FINISHED_MESSAGE = 0x80
FOLDERS = 300
LAYOUTS = ("one folder", "folders")
ORDERS = ("sorted", "readdir")


def windows_path(posix):
    return "Z:" + posix.replace("/", "\\")


def option_header(flags, caption, folder):
    texts = b""
    for text in (caption, folder, b"", b""):
        texts += bytes([len(text)]) + text
    return b"MPV" + bytes([flags]) + struct.pack("<HH", 0, 8 + len(texts)) + texts


def zip_bytes(entries):
    """A ZIP of stored entries [(name bytes, data bytes)], with the ZIP64 end
    records when the count does not fit the end record's 16 bits."""
    out = bytearray()
    central = bytearray()
    dos_time, dos_date = 0x6000, 0x5A21
    for name, data in entries:
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, dos_time, dos_date, crc, len(data), len(data),
                           len(name), 0)
        out += name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, dos_time, dos_date, crc, len(data),
                               len(data), len(name), 0, 0, 0, 0, 0, offset)
        central += name
    start = len(out)
    out += central
    count = len(entries)
    if count > 0xFFFF:
        end64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
        count = 0xFFFF
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), start, 0)
    return bytes(out)


def layout_names(count, layout, order="sorted"):
    if layout == "one folder":
        names = [b"files/file%06d.txt" % i for i in range(count)]
    else:
        names = [b"d%03d/file%06d.txt" % (i * FOLDERS // count, i) for i in range(count)]
    if order == "sorted":
        return sorted(names)
    # As a directory listing leaves them: each folder's files together, the
    # folders and the files within each shuffled (the same shuffle every run).
    shuffle = random.Random(count).shuffle
    folders = {}
    for name in names:
        folders.setdefault(name.rsplit(b"/", 1)[0], []).append(name)
    groups = list(folders.values())
    shuffle(groups)
    for group in groups:
        shuffle(group)
    return [name for group in groups for name in group]


def content(name):
    return b"entry %s, a small stored file\n" % name  # the floor writes the same


def combined_file(path, folder, entries=None, archive=None):
    with open(STUB64, "rb") as f:
        image = f.read()
    image += b"\0" * (STUB_SIZE - len(image))
    header = option_header(FLAG_AUTO_EXTRACT | FLAG_NO_FINISHED_MESSAGE, b"Bench", windows_path(folder).encode())
    with open(path, "wb") as f:
        f.write(image[:STUB_SIZE] + header + (archive if archive is not None else zip_bytes(entries)))


def count_files(folder):
    return sum(len(files) for _, _, files in os.walk(folder))


def run_process(argv, timeout, env=None, cwd=None):
    """Runs argv to its end: (wall seconds, exit code, standard output). The
    clock stops on a blocking wait for the process, not on a polling loop
    (subprocess.run with a timeout sleeps up to 50 ms between looks); a
    watchdog kills a run that outlives timeout."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    watchdog = threading.Timer(timeout, child.kill)
    watchdog.start()
    try:
        output = child.communicate()[0]
    finally:
        watchdog.cancel()
    return time.perf_counter() - start, child.returncode, output


class Wine:
    """A fresh prefix on an Xvfb of its own, its wineserver kept up between
    runs; stop() ends the prefix's server and the Xvfb we started."""

    def __init__(self, work):
        self.work = work
        self.xvfb = None
        self.env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", TZ="UTC")
        self.wine = "/usr/lib/wine/wine64"
        self.wineserver = "/usr/lib/wine/wineserver64"

    def quiet(self, argv, timeout=300):
        return subprocess.run(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout)

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        if self.quiet([self.wine, "wineboot", "--init"]).returncode != 0:
            raise RuntimeError("the Wine prefix could not be made")
        # The COM and LPT names lead to files, not to this machine's devices.
        for port in ["COM%d" % i for i in range(1, 10)] + ["LPT%d" % i for i in range(1, 10)]:
            self.quiet([self.wine, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", port, "/d",
                        windows_path(os.path.join(self.work, "port-" + port)), "/f"])
        self.quiet([self.wineserver, "-w"])
        self.quiet([self.wineserver, "-p"])  # stays up between the runs until stop()

    def run(self, argv, timeout):
        return run_process([self.wine] + argv, timeout, env=self.env)

    def stop(self):
        if os.path.isdir(self.env["WINEPREFIX"]):
            self.quiet([self.wineserver, "-k"], timeout=30)
            self.quiet([self.wineserver, "-w"], timeout=30)
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait(timeout=10)


def build_floor(work):
    exe = os.path.join(work, "create_floor.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-o", exe, os.path.join(ROOT, "bench/create_floor.c")],
                   check=True)
    return exe


def one_run(kind, names, layout, work, wine, floor):
    """Seconds of one whole run of `kind` over fresh files `names`."""
    dest = tempfile.mkdtemp(dir=work, prefix="dest-")
    timeout = 120 + 0.1 * len(names)
    if kind == "floor":
        list_file = os.path.join(work, "names.txt")
        with open(list_file, "wb") as f:
            f.write(b"\n".join(names) + b"\n")
        seconds, code, output = wine.run([floor, windows_path(dest), windows_path(list_file)], timeout)
    else:
        exe = os.path.join(work, "bench.exe")
        combined_file(exe, dest, [(name, content(name)) for name in names])
        if kind == "native":
            seconds, code, output = run_process([SFXHOST, exe], timeout, cwd=work)
        else:
            seconds, code, output = wine.run([exe], timeout)
    got = count_files(dest)
    output = output.decode(errors="replace").strip()
    if code != 0 or got != len(names) or output:
        sys.exit("%s, %s, %d entries: exit code %s, %d files, output %r" %
                 (kind, layout, len(names), code, got, output[:200]))
    shutil.rmtree(dest)
    return seconds


def repeats(args, count):
    """Short runs are repeated, so that the start of a process, which varies
    by a few tenths of a second under Wine, averages out; the median counts."""
    return args.repeat or (5 if count <= 1000 else 1)


def entries_table(args, work, wine, floor):
    plan = []  # (kind, layout, order, counts)
    for layout in LAYOUTS:
        for order in args.orders:
            plan.append(("native", layout, order, args.counts))
        if wine:
            wine_counts = args.counts if layout == "folders" or args.large else [c for c in args.counts if c < 100000]
            for order in args.orders:
                plan += [("wine", layout, order, wine_counts), ("floor", layout, order, wine_counts)]
    rows = []
    for kind, layout, order, counts in plan:
        if not counts:
            continue
        start = statistics.median(one_run(kind, layout_names(1, layout), layout, work, wine, floor)
                                  for _ in range(repeats(args, 1)))
        per_entry = {}
        for count in counts:
            names = layout_names(count, layout, order)
            seconds = statistics.median(one_run(kind, names, layout, work, wine, floor)
                                        for _ in range(repeats(args, count)))
            per_entry[count] = (seconds - start) / (count - 1)
            print("  %-6s %-10s %-7s %7d entries: %8.2f s (one entry %.3f s), %8.1f us per entry" %
                  (kind, layout, order, count, seconds, start, per_entry[count] * 1e6), flush=True)
        rows.append((kind, layout, order, start, per_entry))
    counts = sorted({c for _, _, _, _, p in rows for c in p})
    print()
    print("Time per entry in microseconds (the one-entry run taken off), and its growth:")
    print()
    print("| run | layout | order | one-entry run, s | %s | %s |" % (
        " | ".join("%s entries" % format(c, ",") for c in counts),
        " | ".join("%s / %s" % (format(c, ","), format(counts[0], ",")) for c in counts[1:])))
    print("|---|---|---|---:|%s|" % "|".join("---:" for _ in range(2 * len(counts) - 1)))
    for kind, layout, order, start, per_entry in rows:
        cells = ["%.1f" % (per_entry[c] * 1e6) if c in per_entry else "" for c in counts]
        ratios = ["%.2f" % (per_entry[c] / per_entry[counts[0]]) if c in per_entry and counts[0] in per_entry else ""
                  for c in counts[1:]]
        print("| %s | %s | %s | %.3f | %s | %s |" % (kind, layout, order, start, " | ".join(cells), " | ".join(ratios)))


def include_tree_table(args, work):
    # Leave out every path that differs from another only in case: a
    # case-blind disk cannot hold both, and the tools would disagree.
    seen = {}
    for folder, dirs, files in os.walk("/usr/include"):
        for name in dirs + files:
            path = os.path.relpath(os.path.join(folder, name), "/usr")
            seen.setdefault(path.lower(), []).append(path)
    clashing = {p for paths in seen.values() if len(paths) > 1 for p in paths}
    listed = []
    for folder, dirs, files in os.walk("/usr/include"):
        rel = os.path.relpath(folder, "/usr")
        dirs[:] = sorted(d for d in dirs if os.path.join(rel, d) not in clashing and
                         not os.path.islink(os.path.join(folder, d)))
        for name in sorted(files):
            path = os.path.join(rel, name)
            if path not in clashing and os.path.isfile(os.path.join("/usr", path)):
                listed.append(path)
    zip_path = os.path.join(work, "include.zip")
    subprocess.run(["zip", "-q", "-6", "-X", zip_path, "-@"], cwd="/usr", input="\n".join(listed).encode(),
                   check=True)
    with open(zip_path, "rb") as f:
        archive = f.read()
    files = len(listed)
    print("/usr/include: %d files, %.1f MB zipped at level 6 (%d paths differing only in case left out)" %
          (files, len(archive) / 1e6, len(clashing)), flush=True)

    # One combined file for every round; the destination is emptied before each run.
    exe = os.path.join(work, "include.exe")
    dest = os.path.join(work, "tree")
    combined_file(exe, dest, archive=archive)
    tools = [
        ("ours (sfxhost)", [SFXHOST, exe]),
        ("unzip -qq", ["unzip", "-qq", zip_path, "-d", dest]),
        ("7zz x", ["7zz", "x", "-bd", "-bso0", "-bsp0", "-o" + dest, zip_path]),
        ("bsdtar -xf", ["bsdtar", "-xf", zip_path, "-C", dest]),
    ]
    times = {name: [] for name, _ in tools}
    for _ in range(args.repeat_tree):
        for name, argv in tools:
            os.mkdir(dest)
            seconds, code, output = run_process(argv, 600, cwd=work)
            got = count_files(dest)
            if code != 0 or got != files:
                sys.exit("%s: exit code %s, %d of %d files, %r" % (name, code, got, files, output[:200]))
            shutil.rmtree(dest)
            times[name].append(seconds)
    ours = statistics.median(times["ours (sfxhost)"])
    print()
    print("| extractor | median s (%d rounds, interleaved) | its time / ours |" % args.repeat_tree)
    print("|---|---:|---:|")
    for name, _ in tools:
        median = statistics.median(times[name])
        print("| %s | %.3f | %.2f |" % (name, median, median / ours))


def main():
    global SFXHOST, STUB64
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--counts", default="1000,10000,100000", help="entry counts (default %(default)s)")
    parser.add_argument("--large", action="store_true", help="Wine and floor 100,000 in one folder too")
    parser.add_argument("--repeat", type=int, default=0,
                        help="runs per measurement, median taken (default: 5 up to 1,000 entries, else 1)")
    parser.add_argument("--repeat-tree", type=int, default=7, help="rounds of the /usr/include part (default 7)")
    parser.add_argument("--orders", default=",".join(ORDERS), help="entry orders (default %(default)s)")
    parser.add_argument("--sfxhost", default=SFXHOST, help="the host to run (default %(default)s)")
    parser.add_argument("--stub64", default=STUB64, help="the 64-bit stub (default %(default)s)")
    parser.add_argument("--no-wine", action="store_true")
    parser.add_argument("--no-tree", action="store_true")
    args = parser.parse_args()
    args.counts = sorted(int(c) for c in args.counts.split(",") if c)
    if any(c < 2 for c in args.counts):
        parser.error("counts start at 2")
    args.orders = [o for o in args.orders.split(",") if o]
    if any(o not in ORDERS for o in args.orders):
        parser.error("orders are %s" % ", ".join(ORDERS))
    SFXHOST, STUB64 = os.path.abspath(args.sfxhost), os.path.abspath(args.stub64)

    for need in (SFXHOST, STUB64):
        if not os.path.exists(need):
            sys.exit("missing %s (run ./build.sh build)" % need)
    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="entries-bench.", dir=os.path.join(ROOT, "build"))
    wine = None
    try:
        floor = None
        if not args.no_wine:
            floor = build_floor(work)
            wine = Wine(work)
            wine.start()
            one_run("wine", layout_names(1, "folders"), "warm-up", work, wine, floor)
        entries_table(args, work, wine, floor)
        if not args.no_tree:
            print()
            include_tree_table(args, work)
    finally:
        if wine:
            wine.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
