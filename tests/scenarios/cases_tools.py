"""Archives made by the other ZIP tools on the machine, put behind the stub by
mksfx and extracted by the stub on both sides. The expected result is what
unzip extracts from the same archive (in a UTF-8 locale): names, compared
exactly, bytes and modification times. A second payload has names in many
scripts; mksfx packs it itself too.
Where the stub cannot decode an entry (a method other than stored and
deflated), mksfx refuses the archive; the combined file is then put together
here (scripts/sfxpack.py), so that the stub's own stop is still tried: the
run must end with its error box after the entries before it, the refused one
left empty, and nothing written outside the destination.

mksfx is taken from $SFX_NATIVE_BUILD/tools/mksfx (default build/native).
"""
import atexit
import calendar
import os
import shutil
import subprocess
import tempfile
import time
import zipfile
from pathlib import Path

import sfxpack
from cases import CAPTION, FINISHED, Scenario

ROOT = Path(__file__).resolve().parent.parent.parent
NATIVE = Path(os.environ.get("SFX_NATIVE_BUILD", str(ROOT / "build" / "native")))
MKSFX = NATIVE / "tools" / "mksfx" / "mksfx"
UNKNOWN_METHOD = "[Error..] Unknown compression type"
PASSWORD = "tool pw"

# The tree every tool packs. Even seconds: the DOS time the stub reads keeps
# only those, while unzip prefers the exact time some tools add.
PAYLOAD = {
    "readme.txt": b"Read me first.\r\n",
    "docs/text.txt": b"".join(b"line %d of a compressible text\n" % i for i in range(900)),
    "docs/deep/noise.bin": bytes((i * 2654435761 >> 13) & 0xFF for i in range(40000)),
    "docs/deep/empty.dat": b"",
    "docs/with space.txt": b"a name with a blank",
}
EMPTY_FOLDER = "empty"
# Names outside any ANSI code page: Greek, Cyrillic, CJK, Arabic, an emoji
# (a surrogate pair in UTF-16), accents, nested.
UNICODE_PAYLOAD = {
    "café/crème.txt": b"Latin with accents\r\n",
    "Ελληνικά/αρχείο.txt": b"Greek\r\n",
    "Привет/мир/файл.txt": b"Cyrillic, two levels\r\n",
    "日本語/資料.txt": b"".join(b"CJK line %d\n" % i for i in range(300)),
    "عربي.txt": b"Arabic\r\n",
    "😀 emoji.txt": b"outside the BMP\r\n",
}
PAYLOAD_TIMES = [(2019, 5, 17, 9, 30, 2), (2023, 11, 1, 22, 0, 58), (2001, 1, 1, 0, 0, 0)]

# label, command run in the folder holding payload/ that writes in.zip (a
# list: mksfx packs payload/ itself, with these options), whether the stub can
# extract every entry, whether a password is asked, and the payload.
ZIPFILE_COMMAND = ("python3 -c \"import os, zipfile\n"
                   "with zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                   "    [z.write(os.path.join(r, n)) for r, ds, fs in sorted(os.walk('payload')) for n in sorted(ds + fs)]\"")
TOOLS = [
    ("infozip", "zip -qr in.zip payload", True, False),
    # Written to a pipe, zip puts the sizes in data descriptors only; mksfx
    # stores them in the local headers, where the stub reads them.
    ("infozip-streamed", "zip -qr - payload | cat > in.zip", True, False),
    ("infozip-password", "zip -qr -P '%s' in.zip payload" % PASSWORD, True, True),
    ("7zz", "7zz a -tzip -bd -bso0 -bsp0 in.zip payload", True, False),
    ("7zz-stored", "7zz a -tzip -mx0 -bd -bso0 -bsp0 in.zip payload", True, False),
    ("python-zipfile", ZIPFILE_COMMAND, True, False),
    # libarchive writes data descriptors too.
    ("bsdtar", "bsdtar --format zip -cf in.zip payload", True, False),
    ("infozip-bzip2", "zip -qr -Z bzip2 in.zip payload", False, False),
    ("7zz-lzma", "7zz a -tzip -mm=LZMA -bd -bso0 -bsp0 in.zip payload", False, False),
    ("7zz-deflate64", "7zz a -tzip -mm=Deflate64 -bd -bso0 -bsp0 in.zip payload", False, False),
    # Python and 7-Zip set flag bit 11; Info-ZIP zip on Linux writes UTF-8
    # without a mark, which mksfx marks.
    ("python-zipfile-unicode", ZIPFILE_COMMAND, True, False, UNICODE_PAYLOAD),
    ("7zz-unicode", "7zz a -tzip -bd -bso0 -bsp0 in.zip payload", True, False, UNICODE_PAYLOAD),
    ("infozip-unicode", "zip -qr in.zip payload", True, False, UNICODE_PAYLOAD),
    ("mksfx-unicode", [], True, False, UNICODE_PAYLOAD),
    # libdeflate's or zopfli's streams, whichever is smaller for each file.
    ("mksfx-best", ["--level", "best"], True, False),
]

_scratch = None


def scratch():
    global _scratch
    if _scratch is None:
        _scratch = Path(tempfile.mkdtemp(prefix="sfx-tool-zips-"))
        atexit.register(shutil.rmtree, _scratch, True)
    return _scratch


def run(command, cwd, allowed=(0,)):
    done = subprocess.run(command, shell=isinstance(command, str), cwd=cwd,
                          env=dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8"),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode not in allowed:
        raise RuntimeError("%s failed (%d): %s" % (command, done.returncode, done.stderr.decode(errors="replace")))
    return done


def make_payload(folder, payload):
    top = folder / "payload"
    for i, (rel, data) in enumerate(sorted(payload.items())):
        path = top / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        when = calendar.timegm(PAYLOAD_TIMES[i % len(PAYLOAD_TIMES)] + (0, 0, 0))
        os.utime(path, (when, when))
    (top / EMPTY_FOLDER).mkdir()


def tree_of(folder):
    """files {rel: bytes}, folders [rel], times {rel: UTC tuple} below folder."""
    files, dirs, times = {}, [], {}
    for base, dnames, fnames in os.walk(folder):
        rel = os.path.relpath(base, folder)
        for d in dnames:
            dirs.append(os.path.normpath(os.path.join(rel, d)))
        for f in fnames:
            name = os.path.normpath(os.path.join(rel, f))
            path = Path(base) / f
            files[name] = path.read_bytes()
            times[name] = tuple(time.gmtime(int(path.stat().st_mtime))[:6])
    return files, dirs, times


def stub_stops_at(archive_path, extracted):
    """What the stub leaves when it meets an entry it cannot decode: the entries
    before it in archive order as unzip has them, the refused one as an empty
    file with its own time, then nothing more."""
    files, dirs, times = {}, [], {}
    with zipfile.ZipFile(archive_path) as archive:
        for info in sorted(archive.infolist(), key=lambda i: i.header_offset):
            name = info.filename.rstrip("/")
            if info.is_dir():
                dirs.append(name)
            elif info.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                files[name] = extracted[0][name]
                times[name] = extracted[2][name]
            else:
                files[name] = b""
                times[name] = info.date_time
                break
    return files, dirs, times


def tool_case(label, command, extracts, password, payload=PAYLOAD):
    made = {}

    def archive(stub):
        """The tool's archive and unzip's extraction of it, made once for both sides."""
        if not made:
            folder = scratch() / label
            folder.mkdir()
            make_payload(folder, payload)
            if isinstance(command, str):
                run(command, folder)
                made["input"] = folder / "in.zip"
            else:
                # unzip takes mksfx's own result; it warns of the stub in front.
                run(pack(stub, folder, folder / "payload", ".", {}) + command + ["-o", "in.zip"], folder)
                made["input"] = folder / "payload"
            unzip = ["unzip", "-q"] + (["-P", PASSWORD] if password else []) + ["in.zip", "-d", "unzipped"]
            if extracts:
                run(unzip, folder, allowed=(0, 1) if not isinstance(command, str) else (0,))
                made["expected"] = tree_of(folder / "unzipped")
            else:
                # unzip knows bzip2 but not every method 7-Zip writes: what it
                # cannot extract, the stub does not reach anyway.
                subprocess.run(unzip, cwd=folder, env=dict(os.environ, TZ="UTC"), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                made["expected"] = stub_stops_at(folder / "in.zip", tree_of(folder / "unzipped"))
        return made

    def make(scenario, stub, variables):
        got = archive(stub)
        scenario.files, scenario.dirs, scenario.times = got["expected"]
        work = Path(tempfile.mkdtemp(dir=scratch()))
        options = [] if isinstance(command, str) else command
        command_line = (pack(stub, work, got["input"], scenario.folder, variables) + options
                        + ["-o", str(work / "out.exe")])
        if extracts:
            run(command_line, work)
            return (work / "out.exe").read_bytes()
        refused = run(command_line, work, allowed=(1,))
        if not refused.stderr.startswith(b"mksfx: error: ") or (work / "out.exe").exists():
            raise RuntimeError("mksfx took an archive the stub cannot extract: %s" % refused.stderr.decode())
        return sfxpack.combined(stub, scenario.header(variables), got["input"].read_bytes())

    ask = """
window Enter password...
  set 101 %s
  press 1
""" % PASSWORD if password else ""
    if extracts:
        script = ask + """
window Finished.
  text All files have been extracted
  press 1
"""
        transcript = [FINISHED]
    else:
        script = """
window Error..
  text Unknown compression type
  press 1
window %s
  press 2
""" % CAPTION
        transcript = [UNKNOWN_METHOD]
    return Scenario(
        name="tool-" + label,
        caption=CAPTION,
        exit_code=0 if extracts else 1,  # the unknown method ends the run unextracted
        make=make,
        script="""
window %s
  press 1
""" % CAPTION + script,
        transcript=transcript)


def pack(stub, work, source, folder, variables):
    """The mksfx command (without -o) that packs source behind the stub."""
    (work / "stub.exe").write_bytes(stub)
    for name, value in variables.items():
        folder = folder.replace("${%s}" % name, value)
    return [str(MKSFX), "--stub", str(work / "stub.exe"), "--caption", CAPTION, "--default-folder", folder,
            str(source)]


def tool_scenarios():
    return [tool_case(*row) for row in TOOLS]
