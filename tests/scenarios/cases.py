"""The GUI scenarios, one row each: how the combined file is made, the script
the user plays (tests/scenarios/README.md), the message boxes expected, and
the files the destination holds afterwards.

Variables the runner replaces in header texts, scripts and transcripts:
  ${DEST}  the destination folder of this run, in Windows form (Z:\\...)
  ${WORK}  the scenario's own folder (the destination's parent)
  ${RUN}   the folder holding the combined file (the program's current folder)
  ${TEMP}  the temporary folder as the program sees it, with its trailing backslash
  ${SYSTEM} the system folder as the program sees it (GetSystemDirectoryA)
"""
import io
import warnings
import zipfile
from dataclasses import dataclass, field

import sfxpack

BAD_SIZE = "[Error..] Incorrect file size, please try to download this file again."
FINISHED = "[Finished.] All files have been extracted"
SOME_FAILED = "[Error..] Some file(s) could not be extracted"
CAPTION = "Demo Setup"
PROBE = "sfx-unsafe-probe.txt"  # the file an unsafe name would put outside the destination
STAMP = (2021, 3, 14, 15, 9, 26)  # even seconds: DOS times count in steps of two


@dataclass
class Entry:
    name: str
    data: bytes = b""
    method: int = zipfile.ZIP_STORED
    time: tuple = STAMP


@dataclass
class Scenario:
    name: str
    script: str
    transcript: list
    entries: list = field(default_factory=lambda: [Entry("readme.txt", b"Read me.\r\n")])
    flags: int = 0
    caption: str = ""
    folder: str = "${DEST}"
    command: str = ""
    message: bytes = b""
    signature: bytes = b"MPV"
    tail: bytes = b""          # bytes appended behind the archive
    archive: object = None     # the ZIP bytes, or a function making them, in place of entries
    files: dict = field(default_factory=dict)   # expected in the destination afterwards
    dirs: list = field(default_factory=list)    # expected (empty) folders there
    times: dict = field(default_factory=dict)   # expected modification times (UTC)
    before: dict = field(default_factory=dict)  # files put into the destination first
    outside: list = field(default_factory=list) # POSIX paths that must not exist afterwards
    registry: list = field(default_factory=list)  # (key, value name, text) written before the run
    launchee: str = ""         # the archive also carries our test program under this name
    launch: tuple = ()         # (program, parameters, folder) the shell must start; () nothing
    dpi: int = 0               # Wine: the screen's DPI for this run (LogPixels); 0 leaves 96
    launch_folder: str = ""    # where below the destination the archive goes and the started program runs
    utf8_texts: bool = False   # header texts in UTF-8, the reserved word saying so; else Windows-1252
    run_folder: str = ""       # the program lies and starts in this folder below the destination
                               # (its files there are not checked); "": a folder of its own
    started: str = ""          # the command line CreateProcessW must get (checked natively)
    installed: tuple = ()      # (key, value name, text) the INF must write (checked under Wine)
    planted: tuple = ()        # names under which our marker-writing program lies beside the file
    # make(scenario, stub, variables) -> the whole combined file, in place of
    # the fields above; it may set files, dirs and times as it goes (for
    # archives from other tools, whose expected result comes from unzip).
    make: object = None
    # write(scenario, path, stub, header) writes the combined file itself, for
    # files too large to hold in memory (sparse ones); the runner deletes it
    # after the run.
    write: object = None
    devices: bool = False      # names devices: under Wine the ports must lead to files
    exit_code: int = 0         # the program's exit code
    args: str = ""             # the program's command line behind its path
    extra: object = None       # option bits of the header's extra record; None: no record
    launch_exit: int = 0       # natively: the exit code of every started program
    temporary: bool = False    # extracts into a folder of its own under the temporary folder,
                               # which must be gone afterwards; the destination stays empty

    def header(self, variables):
        def text(value):
            for name, replacement in variables.items():
                value = value.replace("${%s}" % name, replacement)
            return value.encode("utf-8" if self.utf8_texts else "cp1252")

        return sfxpack.option_header(self.flags, text(self.caption), text(self.folder),
                                     text(self.command), self.message, signature=self.signature,
                                     reserved=0x3855 if self.utf8_texts else 0, extra=self.extra)

    def build(self, stub, variables, extra_entries=()):
        if self.make:
            return self.make(self, stub, variables)
        archive = self.archive() if callable(self.archive) else self.archive
        if archive is None:
            archive = zip_bytes(list(self.entries) + list(extra_entries))
        return sfxpack.combined(stub, self.header(variables), archive) + self.tail

    def write_file(self, path, stub, variables, extra_entries=()):
        if self.write:
            self.write(self, path, stub, self.header(variables))
        else:
            path.write_bytes(self.build(stub, variables, extra_entries))


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a name held twice is what some scenarios are about
        for entry in entries:
            info = zipfile.ZipInfo(entry.name, date_time=entry.time)
            info.compress_type = entry.method
            archive.writestr(info, entry.data)
    return out.getvalue()


def main_dialog_exits(caption):
    """The main dialog, left through Exit without extracting."""
    return """
window %s
  expect 101 ${DEST}
  shot main-dialog-exit
  press 2
""" % caption


def scenarios():
    found = []

    # The header is refused: the box, then the end; nothing is written.
    found.append(Scenario(
        name="wrong-signature",
        exit_code=2,
        signature=b"MPX",
        script="""
window Error..
  text Incorrect file size, please try to download this file again.
  shot box-wrong-signature
  press 1
""",
        transcript=[BAD_SIZE]))
    found.append(Scenario(
        name="size-check-one-byte-appended",
        exit_code=2,
        tail=b"\0",
        script="""
window Error..
  text Incorrect file size, please try to download this file again.
  shot box-size-check
  press 1
""",
        transcript=[BAD_SIZE]))

    # Start messages. Declined, the program ends before any dialog: had the
    # main dialog come up, its default answer (Extract) would fill ${DEST}.
    found.append(Scenario(
        name="start-message-yes-no-answered-no",
        exit_code=3,
        caption="Demo Setup",
        message=b"\x02Install the demo files?",
        script="""
window Demo Setup
  text Install the demo files?
  shot box-start-yes-no
  press 7
""",
        transcript=["[Demo Setup] Install the demo files?"]))
    found += driver_scenarios()
    found.append(Scenario(
        name="start-message-ok-cancel-answered-ok",
        exit_code=3,
        caption="Demo Setup",
        message=b"\x01Welcome to the demo.",
        script="""
window Demo Setup
  text Welcome to the demo.
  shot box-start-ok-cancel
  press 1
""" + main_dialog_exits("Demo Setup"),
        transcript=["[Demo Setup] Welcome to the demo."]))
    # These modules build on this one, so they are imported here.
    from cases_tools import tool_scenarios
    from cases_actions import action_scenarios
    from cases_crypt import crypt_scenarios
    from cases_signed import signed_scenarios
    from cases_disk import disk_scenarios
    from cases_unicode import unicode_scenarios
    from cases_window import window_scenarios
    from cases_unattended import unattended_scenarios
    found += tool_scenarios()
    found += action_scenarios()
    found += crypt_scenarios()
    found += signed_scenarios()
    found += disk_scenarios()
    found += unicode_scenarios()
    found += unattended_scenarios()
    found += window_scenarios()
    return found


def extract_then(after):
    """Extract pressed in the main dialog, then the steps that follow."""
    return """
window %s
  press 1
""" % CAPTION + after


FINISHED_STEP = """
window Finished.
  text All files have been extracted
  press 1
"""

TWO_FILES = [Entry("a.txt", b"new a\r\n", time=(2019, 12, 31, 23, 59, 58)),
             Entry("docs/b.txt", b"new b\r\n" * 50, time=(2022, 6, 1, 8, 0, 0))]


def overwrite_case(name, answer_steps, files, transcript=(FINISHED,), flags=0, tail_steps=FINISHED_STEP,
                   extra_entries=()):
    """a.txt and docs/b.txt already exist; the overwrite question gets answer_steps."""
    return Scenario(
        name=name, caption=CAPTION, flags=flags, entries=TWO_FILES + list(extra_entries),
        before={"a.txt": b"old a", "docs/b.txt": b"old b"},
        script=extract_then(answer_steps + tail_steps),
        transcript=list(transcript), files=files)


# Entry names that lead out of the destination: each is refused, nothing is
# written for it, and the run ends with the error summary.
UNSAFE_NAMES = [
    ("parent", "../" + PROBE),
    ("parent-inside-path", "docs/../../" + PROBE),
    ("root-slash", "/" + PROBE),
    ("root-backslash", "\\" + PROBE),
    ("drive-absolute", "C:\\" + PROBE),
    ("drive-relative", "c:" + PROBE),
    ("unc", "\\\\srv\\share\\" + PROBE),
    ("colon-in-name", "notes.txt:" + PROBE),
]


def driver_scenarios():
    found = []
    found.append(Scenario(
        name="main-dialog-from-header",
        exit_code=3,
        caption=CAPTION,
        folder="${DEST}\\target",
        script="""
window %s
  expect 101 ${DEST}\\target
  expect-checked 503 1
  expect-checked 501 0
  expect-hidden 1007
  expect-visible 2
  shot dialog-main
  press 2
""" % CAPTION,
        transcript=[]))
    found.append(Scenario(
        name="extract-stored-into-fresh-folder",
        caption=CAPTION,
        folder="${DEST}\\fresh\\out",
        entries=TWO_FILES + [Entry("empty/")],
        script=extract_then("""
window Finished.
  text All files have been extracted
  shot box-finished
  press 1
"""),
        transcript=[FINISHED],
        files={"fresh/out/a.txt": TWO_FILES[0].data, "fresh/out/docs/b.txt": TWO_FILES[1].data},
        dirs=["fresh/out/empty"],
        times={"fresh/out/a.txt": TWO_FILES[0].time, "fresh/out/docs/b.txt": TWO_FILES[1].time}))
    found.append(Scenario(
        name="extract-deflated",
        caption=CAPTION,
        entries=[Entry("text.txt", b"the quick brown fox jumps over the lazy dog\n" * 400,
                       method=zipfile.ZIP_DEFLATED),
                 Entry("bin/noise.bin", bytes((i * 7919 + (i >> 3)) & 0xFF for i in range(70000)),
                       method=zipfile.ZIP_DEFLATED)],
        script=extract_then(FINISHED_STEP),
        transcript=[FINISHED],
        files={"text.txt": b"the quick brown fox jumps over the lazy dog\n" * 400,
               "bin/noise.bin": bytes((i * 7919 + (i >> 3)) & 0xFF for i in range(70000))}))

    found.append(overwrite_case("overwrite-question-yes", """
window Confirm overwrite of...
  expect 101 a.txt...already exists, overwrite ?
  shot dialog-overwrite
  press 1
window Confirm overwrite of...
  expect 101 b.txt...already exists, overwrite ?
  press 1
""", files={"a.txt": TWO_FILES[0].data, "docs/b.txt": TWO_FILES[1].data}))
    found.append(overwrite_case("overwrite-question-no", """
window Confirm overwrite of...
  press 2
window Confirm overwrite of...
  expect 101 b.txt...already exists, overwrite ?
  press 1
""", files={"a.txt": b"old a", "docs/b.txt": TWO_FILES[1].data}))
    # "Don't ask again": the answer holds for the next file too, and the main
    # dialog (open again after the refused extra entry) shows the new policy.
    for answer, radio, files in (
            ("1", "501", {"a.txt": TWO_FILES[0].data, "docs/b.txt": TWO_FILES[1].data}),
            ("2", "502", {"a.txt": b"old a", "docs/b.txt": b"old b"})):
        found.append(overwrite_case(
            "overwrite-dont-ask-again-" + ("yes" if answer == "1" else "no"), """
window Confirm overwrite of...
  check 401
  shot dialog-overwrite-dont-ask-%s
  press %s
""" % (answer, answer), files=files, transcript=[SOME_FAILED],
            extra_entries=[Entry("../" + PROBE, b"out")], tail_steps="""
window Error..
  text Some file(s) could not be extracted
  press 1
window %s
  expect-checked %s 1
  expect-checked 503 0
  press 2
""" % (CAPTION, radio)))
        found[-1].exit_code = 1  # the refused extra entry

    # One name twice with another name between them: the second entry meets
    # its own list item, so it is extracted too, after the overwrite question
    # for the file the first one wrote.
    for answer, same in (("1", b"second\r\n"), ("2", b"first\r\n")):
        found.append(Scenario(
            name="same-name-apart-overwrite-" + ("yes" if answer == "1" else "no"),
            caption=CAPTION,
            entries=[Entry("docs/same.txt", b"first\r\n"), Entry("other.txt", b"other\r\n"),
                     Entry("docs/same.txt", b"second\r\n")],
            script=extract_then("""
window Confirm overwrite of...
  expect 101 same.txt...already exists, overwrite ?
  shot dialog-overwrite-same-name-%s
  press %s
""" % (answer, answer) + FINISHED_STEP),
            transcript=[FINISHED],
            files={"docs/same.txt": same, "other.txt": b"other\r\n"}))

    # AutoExtract: no dialog to answer and no closing box; the program ends
    # by itself, and a run this short shows no window at all.
    found.append(Scenario(
        name="auto-extract-without-finished-box",
        caption=CAPTION, flags=0x40, entries=TWO_FILES, script="never %s\n" % CAPTION,
        transcript=[], files={"a.txt": TWO_FILES[0].data, "docs/b.txt": TWO_FILES[1].data}))

    # AutoExtract with the preset "ask" and a file in the way: the question is
    # owned by the main dialog, which stays unseen.
    found.append(Scenario(
        name="auto-extract-question-owned-by-the-unseen-dialog",
        caption=CAPTION, flags=0x40, entries=TWO_FILES, before={"a.txt": b"old a"}, script="""
never %(c)s
window Confirm overwrite of...
  owner %(c)s
  expect 101 a.txt...already exists, overwrite ?
  press 1
""" % {"c": CAPTION}, transcript=[], files={"a.txt": TWO_FILES[0].data, "docs/b.txt": TWO_FILES[1].data}))

    for label, unsafe in UNSAFE_NAMES:
        found.append(Scenario(
            name="unsafe-name-" + label,
            caption=CAPTION, exit_code=1,
            entries=[Entry("good.txt", b"good"), Entry(unsafe, b"must not be written")],
            script=extract_then("""
window Error..
  text Some file(s) could not be extracted
  press 1
window %s
  press 2
""" % CAPTION),
            transcript=[SOME_FAILED],
            files={"good.txt": b"good"},
            outside=["/" + PROBE, "${C_DRIVE}/" + PROBE, "${C_DRIVE}/windows/" + PROBE]))
    return found
