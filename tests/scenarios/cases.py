"""The GUI scenarios, one row each: how the combined file is made, the script
the user plays (tests/scenarios/README.md), the message boxes expected, and
the files the destination holds afterwards.

Variables the runner replaces in header texts, scripts and transcripts:
  ${DEST}  the destination folder of this run, in Windows form (Z:\\...)
  ${WORK}  the scenario's own folder (the destination's parent)
  ${RUN}   the folder holding the combined file (the program's current folder)
"""
import io
import zipfile
from dataclasses import dataclass, field

import sfxpack

BAD_SIZE = "[Error..] Incorrect file size, please try to download this file again."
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
    files: dict = field(default_factory=dict)   # expected in the destination afterwards
    dirs: list = field(default_factory=list)    # expected (empty) folders there
    times: dict = field(default_factory=dict)   # expected modification times (UTC)
    before: dict = field(default_factory=dict)  # files put into the destination first
    outside: list = field(default_factory=list) # POSIX paths that must not exist afterwards
    # Steps played only where the build already has its main dialog; until
    # then a run ends once the option header is decoded.
    dialog_script: str = ""

    def script_for(self, has_dialog):
        return self.script + (self.dialog_script if has_dialog else "")

    def build(self, stub, variables):
        def text(value):
            for name, replacement in variables.items():
                value = value.replace("${%s}" % name, replacement)
            return value.encode("cp1252")

        header = sfxpack.option_header(self.flags, text(self.caption), text(self.folder),
                                       text(self.command), self.message, signature=self.signature)
        return sfxpack.combined(stub, header, zip_bytes(self.entries)) + self.tail


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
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
        caption="Demo Setup",
        message=b"\x02Install the demo files?",
        script="""
window Demo Setup
  text Install the demo files?
  shot box-start-yes-no
  press 7
""",
        transcript=["[Demo Setup] Install the demo files?"]))
    found.append(Scenario(
        name="start-message-ok-cancel-answered-ok",
        caption="Demo Setup",
        message=b"\x01Welcome to the demo.",
        script="""
window Demo Setup
  text Welcome to the demo.
  shot box-start-ok-cancel
  press 1
""",
        dialog_script=main_dialog_exits("Demo Setup"),
        transcript=["[Demo Setup] Welcome to the demo."]))
    return found
