#!/usr/bin/env python3
"""Time per entry of a whole extraction as the entry count grows, and the
/usr/include tree beside unzip, 7zz and bsdtar.

A program to run (./build.sh bench), never a test. Each run makes a combined
file (stub image, option header with AutoExtract and no closing message, a ZIP
of stored small files) and times the whole process from start to exit:

  native   build/native/sfxhost, the stub's logic over the stand-in
  wine     build/win64/sfx64.exe under the 64-bit Wine, in a fresh prefix of
           its own on an Xvfb of its own (both stopped by id at the end)

Layouts: "one folder" puts every file in one folder; "folders" spreads them
over a few hundred folders. ZIPs of more than 65,535 entries carry the ZIP64
end records that such counts need (the stub reads only the local headers and
the end record's place).

The /usr/include part zips the tree at level 6 (Info-ZIP zip), leaving out the
paths that differ from another only in case, and extracts it natively through
the host and with unzip -qq, 7zz x and bsdtar -xf, interleaved, into fresh
folders on the same disk; the table gives the medians and each tool's time
divided by ours.

  bench/entries_bench.py [--counts 1000,10000,100000] [--wine-counts ...]
                         [--no-wine] [--no-tree] [--repeat N] [--layouts ...]
"""
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STUB_SIZE = 41984
FLAG_AUTO_EXTRACT = 0x40
FLAG_NO_FINISHED_MESSAGE = 0x80
FOLDERS = 300  # "a few hundred folders"


def windows_path(posix):
    return "Z:" + posix.replace("/", "\\")


def option_header(flags, caption, folder):
    texts = b""
    for text in (caption, folder, b"", b""):
        texts += bytes([len(text)]) + text
    size = 8 + len(texts)
    return b"MPV" + bytes([flags]) + struct.pack("<HH", 0, size) + texts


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
                               len(data), len(name), 0, 0, 0, 0, 0x10 if name.endswith(b"/") else 0, offset)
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


def layout_entries(count, layout):
    """Small stored files, in the sorted order that mksfx and most tools give."""
    names = []
    for i in range(count):
        if layout == "one folder":
            names.append(b"files/file%06d.txt" % i)
        else:
            names.append(b"d%03d/file%06d.txt" % (i % FOLDERS, i))
    names.sort()
    return [(name, b"entry %s, a small stored file\n" % name) for name in names]


def combined_file(path, stub, folder, entries=None, archive=None):
    with open(stub, "rb") as f:
        image = f.read()
    image += b"\0" * (STUB_SIZE - len(image))
    header = option_header(FLAG_AUTO_EXTRACT | FLAG_NO_FINISHED_MESSAGE, b"Bench", windows_path(folder).encode())
    with open(path, "wb") as f:
        f.write(image[:STUB_SIZE] + header + (archive if archive is not None else zip_bytes(entries)))


def count_files(folder):
    n = 0
    for _, _, files in os.walk(folder):
        n += len(files)
    return n


class Wine:
    """A fresh prefix on an Xvfb of its own; stop() ends both by id."""

    def __init__(self, work):
        self.work = work
        self.xvfb = None
        self.env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", TZ="UTC")
        self.wine = "/usr/lib/wine/wine64"
        self.wineserver = "/usr/lib/wine/wineserver64"

    def start(self):
        rd, wr = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wr), "-screen", "0", "1024x768x24", "-nolisten",
                                      "tcp"], pass_fds=(wr,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wr)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(rd, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(rd)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        subprocess.run([self.wine, "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)
        # COM and LPT names must not reach this machine's devices.
        for port in ["COM%d" % i for i in range(1, 10)] + ["LPT%d" % i for i in range(1, 10)]:
            subprocess.run([self.wine, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", port, "/d",
                            os.path.join(self.work, "port-" + port), "/f"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run([self.wineserver, "-w"], env=self.env, timeout=120)
        # Keep the wineserver up between runs, so each run times the program only.
        self.keeper = subprocess.Popen([self.wineserver, "-p"], env=self.env)
        self.keeper.wait(timeout=60)

    def run(self, exe):
        return subprocess.run([self.wine, exe], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=7200)

    def stop(self):
        if os.path.isdir(self.env["WINEPREFIX"]):
            subprocess.run([self.wineserver, "-k"], env=self.env, timeout=30)
            subprocess.run([self.wineserver, "-w"], env=self.env, timeout=30)
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait(timeout=10)


def timed(command_or_function):
    start = time.perf_counter()
    result = command_or_function()
    return time.perf_counter() - start, result


def entries_table(args, work, wine):
    sfxhost = os.path.join(ROOT, "build/native/sfxhost")
    stub64 = os.path.join(ROOT, "build/win64/sfx64.exe")
    rows = []
    for layout in args.layouts:
        for side, counts in (("native", args.counts), ("wine", args.wine_counts if wine else [])):
            for count in counts:
                entries = layout_entries(count, layout)
                times = []
                for _ in range(args.repeat):
                    dest = tempfile.mkdtemp(dir=work, prefix="dest-")
                    exe = os.path.join(work, "bench.exe")
                    combined_file(exe, stub64, dest, entries)
                    if side == "native":
                        seconds, done = timed(lambda: subprocess.run([sfxhost, exe], cwd=work,
                                                                     stdout=subprocess.PIPE, timeout=7200))
                        output = done.stdout.decode(errors="replace").strip()
                    else:
                        seconds, done = timed(lambda: wine.run(exe))
                        output = ""
                    got = count_files(dest)
                    if done.returncode != 0 or got != count or output:
                        sys.exit("%s %s %d: exit %d, %d files extracted, output %r" %
                                 (side, layout, count, done.returncode, got, output[:200]))
                    shutil.rmtree(dest)
                    times.append(seconds)
                seconds = statistics.median(times)
                rows.append((side, layout, count, seconds))
                print("  %-6s %-10s %7d entries: %8.2f s, %7.1f us per entry" %
                      (side, layout, count, seconds, seconds / count * 1e6), flush=True)
    print()
    print("| side | layout | entries | seconds | us per entry | per entry vs 1,000 |")
    print("|---|---|---:|---:|---:|---:|")
    for side, layout, count, seconds in rows:
        base = [s / c for sd, lay, c, s in rows if sd == side and lay == layout and c == min(
            c2 for sd2, lay2, c2, _ in rows if sd2 == side and lay2 == layout)][0]
        print("| %s | %s | %d | %.2f | %.1f | %.2f |" % (side, layout, count, seconds, seconds / count * 1e6,
                                                          seconds / count / base))


def include_tree_table(args, work):
    sfxhost = os.path.join(ROOT, "build/native/sfxhost")
    stub64 = os.path.join(ROOT, "build/win64/sfx64.exe")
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

    exe = os.path.join(work, "include.exe")

    def ours(dest):
        combined_file(exe, stub64, dest, archive=archive)
        return [sfxhost, exe]

    tools = [
        ("ours (sfxhost)", ours),
        ("unzip -qq", lambda dest: ["unzip", "-qq", zip_path, "-d", dest]),
        ("7zz x", lambda dest: ["7zz", "x", "-bd", "-bso0", "-bsp0", "-o" + dest, zip_path]),
        ("bsdtar -xf", lambda dest: ["bsdtar", "-xf", zip_path, "-C", dest]),
    ]
    times = {name: [] for name, _ in tools}
    for _ in range(args.repeat_tree):
        for name, command in tools:
            dest = tempfile.mkdtemp(dir=work, prefix="tree-")
            argv = command(dest)
            seconds, done = timed(lambda: subprocess.run(argv, cwd=work, stdout=subprocess.PIPE,
                                                         stderr=subprocess.PIPE, timeout=600))
            got = count_files(dest)
            if done.returncode != 0 or got != files:
                sys.exit("%s: exit %d, %d of %d files, %s" % (name, done.returncode, got, files,
                                                              done.stdout[:200] + done.stderr[:200]))
            shutil.rmtree(dest)
            times[name].append(seconds)
    ours_median = statistics.median(times["ours (sfxhost)"])
    print()
    print("| extractor | median s (%d runs, interleaved) | its time / ours |" % args.repeat_tree)
    print("|---|---:|---:|")
    for name, _ in tools:
        m = statistics.median(times[name])
        print("| %s | %.3f | %.2f |" % (name, m, m / ours_median))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--counts", default="1000,10000,100000")
    parser.add_argument("--wine-counts", default="1000,10000,100000")
    parser.add_argument("--layouts", default="one folder,folders")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--repeat-tree", type=int, default=5)
    parser.add_argument("--no-wine", action="store_true")
    parser.add_argument("--no-tree", action="store_true")
    parser.add_argument("--work", default=None, help="scratch folder (default: under build/)")
    args = parser.parse_args()
    args.counts = [int(c) for c in args.counts.split(",") if c]
    args.wine_counts = [int(c) for c in args.wine_counts.split(",") if c]
    args.layouts = [l for l in args.layouts.split(",") if l]

    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="entries-bench.", dir=args.work or os.path.join(ROOT, "build"))
    wine = None
    try:
        if not args.no_wine and args.wine_counts:
            wine = Wine(work)
            wine.start()
        entries_table(args, work, wine)
        if not args.no_tree:
            print()
            include_tree_table(args, work)
    finally:
        if wine:
            wine.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
