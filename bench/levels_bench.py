#!/usr/bin/env python3
"""Output sizes of mksfx at its default level, at 12 (libdeflate's best) and
at --level best (libdeflate's 12 or zopfli, the smaller for each file) beside
Info-ZIP zip -9, 7-Zip's 7zz -tzip -mx9 and advzip -4 (when installed), on
three folders a packager might ship:

  source tree   /usr/include/linux: many small header files
  binaries      shared libraries of /usr/lib/x86_64-linux-gnu, copied (links
                taken as files) in name order up to about 50 MB
  text          /usr/share/common-licenses and every /usr/share/doc/*/copyright

    levels_bench.py [--limit MB] [--keep]

For each tool the table shows the ZIP archive's bytes (for mksfx the
combined file less the stub and header, which the others do not carry), the
sum of the compressed entry data alone (the compressor, without what each
tool puts into headers: zip and 7zz add time and owner fields per entry,
mksfx none), each against zip -9, and the wall time of one run (a blocking
wait on the process; mksfx at 12 and best compresses on every processor).
advzip recompresses zip -9's archive; its time is its own. Each tool is run
once, in a scratch folder under build/bench-levels/; the load average before
each folder is printed with it, and a last table sums the three.

A program to run, never a test.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MKSFX = ROOT / "build" / "native" / "tools" / "mksfx" / "mksfx"
WORK = ROOT / "build" / "bench-levels"


def copy_binaries(dest, limit):
    libs = Path("/usr/lib/x86_64-linux-gnu")
    total, seen = 0, set()
    for path in sorted(libs.glob("*.so*")):
        real = path.resolve()
        if not real.is_file() or real in seen:
            continue
        size = real.stat().st_size
        if total + size > limit:
            continue
        seen.add(real)
        shutil.copyfile(real, dest / path.name)
        total += size


def copy_texts(dest):
    shutil.copytree("/usr/share/common-licenses", dest / "common-licenses", symlinks=False)
    for path in sorted(Path("/usr/share/doc").glob("*/copyright")):
        if path.is_file():
            (dest / "copyright" / path.parent.name).mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, dest / "copyright" / path.parent.name / "copyright")


def folder_facts(folder):
    files = [p for p in folder.rglob("*") if p.is_file()]
    return len(files), sum(p.stat().st_size for p in files)


def archive_facts(path):
    """The ZIP part's bytes and the sum of compressed entry data."""
    data = path.read_bytes()
    with zipfile.ZipFile(path) as z:
        packed = sum(i.compress_size for i in z.infolist())
    # The first local header: in mksfx's file the stub and its header lie before it.
    return len(data) - data.find(b"PK\x03\x04"), packed


def run(command, cwd):
    began = time.monotonic()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - began


def tools(source, scratch):
    """(name, output, command); source's contents go in, named without the folder."""
    rows = [
        ("mksfx (level 9)", scratch / "mksfx.exe", [str(MKSFX), "-o", str(scratch / "mksfx.exe"), "."]),
        ("mksfx --level 12", scratch / "12.exe", [str(MKSFX), "--level", "12", "-o", str(scratch / "12.exe"), "."]),
        ("mksfx --level best", scratch / "best.exe",
         [str(MKSFX), "--level", "best", "-o", str(scratch / "best.exe"), "."]),
        ("zip -9", scratch / "zip.zip", ["zip", "-9", "-r", "-q", str(scratch / "zip.zip"), "."]),
        ("7zz -tzip -mx9", scratch / "7zz.zip", ["7zz", "a", "-tzip", "-mx9", str(scratch / "7zz.zip"), "."]),
    ]
    if shutil.which("advzip"):
        rows.append(("advzip -z -4 (zip -9's)", scratch / "adv.zip", ["advzip", "-z", "-4", str(scratch / "adv.zip")]))
    return rows


def print_rows(measured):
    base = next(row for row in measured if row[0] == "zip -9")
    for tool, archive, packed, seconds in measured:
        print("  %-26s %12d %6.1f%% %14d %6.1f%% %9.2f" % (
            tool, archive, 100.0 * archive / base[1], packed, 100.0 * packed / base[2], seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--limit", type=int, default=50, help="MB of binaries (50)")
    parser.add_argument("--keep", action="store_true", help="keep build/bench-levels")
    args = parser.parse_args()
    for need in ("zip", "7zz"):
        if not shutil.which(need):
            sys.exit("levels_bench.py: %s is missing" % need)
    if not MKSFX.exists():
        sys.exit("levels_bench.py: %s is missing (./build.sh build)" % MKSFX)
    shutil.rmtree(WORK, ignore_errors=True)
    inputs = WORK / "inputs"
    (inputs / "binaries").mkdir(parents=True)
    shutil.copytree("/usr/include/linux", inputs / "source tree", symlinks=False)
    copy_binaries(inputs / "binaries", args.limit * 1000 * 1000)
    (inputs / "text").mkdir()
    copy_texts(inputs / "text")

    print("mksfx --level beside zip -9, 7zz -tzip -mx9 and advzip -4 (bytes; %% of zip -9; one run each; %d processors)"
          % os.cpu_count())
    totals = {}
    for name in ("source tree", "binaries", "text"):
        source = inputs / name
        count, size = folder_facts(source)
        print("\n%s: %d files, %d bytes (load average %.2f)" % (name, count, size, os.getloadavg()[0]))
        print("  %-26s %12s %7s %14s %7s %9s" % ("tool", "archive", "", "entry data", "", "seconds"))
        scratch = WORK / ("out-" + name.replace(" ", "-"))
        scratch.mkdir()
        measured = []
        for tool, output, command in tools(source, scratch):
            if tool.startswith("advzip"):
                shutil.copyfile(scratch / "zip.zip", output)
            seconds = run(command, source)
            archive, packed = archive_facts(output)
            measured.append((tool, archive, packed, seconds))
        print_rows(measured)
        for tool, archive, packed, seconds in measured:
            sums = totals.setdefault(tool, [0, 0, 0.0])
            sums[0] += archive
            sums[1] += packed
            sums[2] += seconds
    print("\nall three")
    print("  %-26s %12s %7s %14s %7s %9s" % ("tool", "archive", "", "entry data", "", "seconds"))
    print_rows([(tool, *sums) for tool, sums in totals.items()])
    if not args.keep:
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
