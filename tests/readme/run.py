#!/usr/bin/env python3
"""Runs every command the README and the docs/ pages show, so that none goes
stale, and checks that their links to files and headings lead somewhere.

A ```sh block is a command to run; a ```text (or bare ```) block is output,
```bat and ```powershell blocks run on Windows only; any other kind fails, so
that no command hides in a block nobody runs. A ```sh block that
cannot run here (it builds the project, or installs system-wide) has the line
`<!-- shown only: REASON -->` right above it.

The blocks run in the order they stand, each in its own `bash -e -o pipefail`,
in one scratch folder that holds a copy of examples/, with `mksfx` from a
fresh install of the build into a temporary prefix first on PATH: what a
reader who installed mksfx and stands in a copy of the source tree would
type. Later blocks may use files earlier ones made.

Usage: tests/readme/run.py BUILD [PAGE...]   (BUILD: build/native; PAGE
defaults to README.md and docs/*.md)
       tests/readme/run.py --links PAGE...      (only the links, of pages anywhere)"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FENCE = re.compile(r"^(\s*)```\s*(\S*)\s*$")
SHOWN_ONLY = re.compile(r"^<!--\s*shown only:\s*(\S.*?)\s*-->$")
NOT_COMMANDS = {"", "text", "bat", "powershell"}  # output, and what runs on Windows only
LINK = re.compile(r"\]\(([^)\s]+)\)")
BLOCK_SECONDS = 300


def blocks(page):
    """(first line number, kind, text, shown-only reason or None) per fenced block."""
    found = []
    lines = page.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        kind, start = opening.group(2), i + 1
        reason = None
        above = i - 1
        while above >= 0 and not lines[above].strip():
            above -= 1
        if above >= 0:
            marker = SHOWN_ONLY.match(lines[above].strip())
            reason = marker.group(1) if marker else None
        i += 1
        body = []
        while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{page}:{start}: the block opened here is never closed")
        found.append((start, kind, "\n".join(body) + "\n", reason))
        i += 1
    return found


def slug(heading):
    """The anchor a Markdown renderer gives a heading, as GitHub makes it."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def broken_links(page):
    """The links of a page to a file of the tree, or a heading in one, that lead nowhere."""
    broken = []
    text = page.read_text(encoding="utf-8")
    for target in LINK.findall(text):
        if re.match(r"^[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        if not linked.exists():
            broken.append(target)
        elif anchor and linked.suffix == ".md":
            headings = re.findall(r"^#+\s+(.*)$", linked.read_text(encoding="utf-8"), re.M)
            if anchor not in {slug(h) for h in headings}:
                broken.append(target)
    return broken


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    if sys.argv[1] == "--links":  # a shipped copy: only its links, to what ships beside it
        broken = [f"{page}: the link {target} leads nowhere" for page in map(Path, sys.argv[2:])
                  for target in broken_links(page)]
        print("\n".join(broken), file=sys.stderr)
        raise SystemExit(1 if broken else 0)
    build = Path(sys.argv[1]).resolve()
    pages = [Path(p).resolve() for p in sys.argv[2:]] or [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
    scratch = Path(tempfile.mkdtemp(prefix="sfx-readme."))
    try:
        prefix, work = scratch / "prefix", scratch / "work"
        installed = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if installed.returncode != 0:
            print(installed.stdout, file=sys.stderr)
            raise SystemExit("cmake --install into a temporary prefix failed")
        shutil.copytree(ROOT / "examples", work / "examples", symlinks=True)
        env = dict(os.environ, PATH=f"{prefix / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   HOME=str(scratch / "home"), LC_ALL="C.UTF-8")
        env.pop("SOURCE_DATE_EPOCH", None)
        (scratch / "home").mkdir()
        failures = ran = 0
        for page in pages:
            name = page.relative_to(ROOT) if page.is_relative_to(ROOT) else page
            for target in broken_links(page):
                failures += 1
                print(f"FAIL        {name}: the link {target} leads nowhere", file=sys.stderr)
            for line, kind, text, reason in blocks(page):
                if kind in NOT_COMMANDS:
                    continue
                if kind != "sh":
                    failures += 1
                    print(f"FAIL        {name}:{line}: a ```{kind} block: mark commands sh (run) and output text",
                          file=sys.stderr)
                    continue
                if reason:
                    print(f"shown only  {name}:{line}  ({reason})")
                    continue
                ran += 1
                try:
                    done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=work, env=env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True, timeout=BLOCK_SECONDS)
                    status, output = done.returncode, done.stdout
                except subprocess.TimeoutExpired as timeout:
                    status, output = f"no end after {BLOCK_SECONDS} s", timeout.stdout or ""
                if status == 0:
                    print(f"ran         {name}:{line}")
                    continue
                failures += 1
                print(f"FAIL        {name}:{line}: exit status {status}", file=sys.stderr)
                print("  " + text.rstrip().replace("\n", "\n  "), file=sys.stderr)
                print("output:\n  " + output.rstrip().replace("\n", "\n  "), file=sys.stderr)
        if ran == 0:
            raise SystemExit("no ```sh block found to run: is the fence marker still ```sh?")
        if failures:
            raise SystemExit(f"{failures} failures ({ran} command blocks run)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
