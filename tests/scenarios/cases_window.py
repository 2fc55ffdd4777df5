"""The window during a run, on both sides: a long entry (a deflated run of
zeros, 4.28 GB from an archive of 27 MB, which lasts some seconds) keeps the main dialog answering (its
status line shows the progress, it is painted again after being covered);
the close box and Esc ask whether to stop, and a stop leaves the entry
pending, no piece of it on the disk, and launches nothing; the questions are owned by the main
dialog; the arrow keys go through the radio buttons in screen order; the
dialogs at 96 and 144 DPI (screenshots only).

A `during` step waits (wait-for) until the status line names zeros.bin, so
that both sides stop it while it is being written; the destination must then
hold nothing of it.
"""
import struct
import zlib
from dataclasses import dataclass
from functools import lru_cache

import cases

CAPTION = cases.CAPTION
ZEROS = "zeros.bin"
MATCHES = 16_600_000                    # matches of 258 zeros each: 4.28 GB, under 4 GiB
ZEROS_SIZE = 1 + 258 * MATCHES          # a literal zero first, then the matches
STOP_QUESTION = ("Stop extracting? The file being written and those not yet written "
                 "stay to be extracted.")
STOPPED = "[%s] %s" % (CAPTION, STOP_QUESTION)
RUN_COMMAND = "><launchee.exe"


class BitWriter:
    def __init__(self):
        self.value, self.bits = 0, 0

    def put(self, value, count):
        """count bits of value, lowest first."""
        self.value |= value << self.bits
        self.bits += count

    def code(self, code, count):
        """A Huffman code: its bits go highest first."""
        self.put(int(format(code, "0%db" % count)[::-1], 2), count)

    def bytes(self):
        return self.value.to_bytes((self.bits + 7) // 8, "little")


def _match(writer):
    writer.code(0xC5, 8)  # length 258: symbol 285, fixed code 11000101, no extra bits
    writer.code(0, 5)     # distance 1: code 0, no extra bits


@lru_cache(maxsize=None)
def deflated_zeros():
    """The raw deflate stream of ZEROS_SIZE zeros: one block with the fixed
    codes (final flag, type 1), a literal 0, MATCHES matches, end of block.
    Three header bits, an 8-bit literal and one 13-bit match make 3 bytes; 8
    more matches fill 13 bytes, which repeat."""
    head = BitWriter()
    head.put(1, 1)
    head.put(1, 2)
    head.code(0x30, 8)  # literal 0: fixed code 00110000
    _match(head)
    group = BitWriter()
    for _ in range(8):
        _match(group)
    groups, rest = divmod(MATCHES - 1, 8)
    tail = BitWriter()
    for _ in range(rest):
        _match(tail)
    tail.code(0, 7)     # end of block: symbol 256, fixed code 0000000
    return head.bytes() + group.bytes() * groups + tail.bytes()


@lru_cache(maxsize=None)
def zeros_crc():
    chunk, crc, left = bytes(1 << 24), 0, ZEROS_SIZE
    while left:
        piece = min(left, len(chunk))
        crc = zlib.crc32(chunk[:piece], crc)
        left -= piece
    return crc


def dos_time(stamp):
    year, month, day, hour, minute, second = stamp
    return (hour << 11) | (minute << 5) | (second // 2), ((year - 1980) << 9) | (month << 5) | day


def zeros_zip(before=()):
    """The entries before (stored), then zeros.bin (deflated), written by hand:
    zipfile cannot take compressed data as it is."""
    time, date = dos_time(cases.STAMP)
    rows = [(e.name, 0, zlib.crc32(e.data), e.data, len(e.data)) for e in before]
    rows += [(ZEROS, 8, zeros_crc(), deflated_zeros(), ZEROS_SIZE)]
    local, central = b"", b""
    for name, method, crc, data, size in rows:
        raw = name.encode()
        fields = (20, 0, method, time, date, crc, len(data), size, len(raw))
        central += (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, *fields, 0, 0, 0, 0, 0, len(local))
                    + raw)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, *fields, 0) + raw + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(rows), len(rows), len(central), len(local), 0)
    return local + central + end


@dataclass
class LongRun(cases.Scenario):
    """A scenario whose archive holds its entries, the launchee, then zeros.bin."""

    def build(self, stub, variables, extra_entries=()):
        self.archive = zeros_zip(list(self.entries) + list(extra_entries))
        return super().build(stub, variables, ())


def long_run(name, script, flags=0x01, entries=(), before=None, files=None, transcript=(STOPPED,)):
    # Each ends stopped (or with Exit after a stop): ended by the user.
    return LongRun(
        name=name, caption=CAPTION, flags=flags, exit_code=3, command=RUN_COMMAND, launchee="launchee.exe",
        entries=list(entries), before=before or {}, script=script, transcript=list(transcript),
        files=files or {}, launch=())


STOP_ANSWERED_YES = """
window %s
  text %s
  owner %s
  press 6
""" % (CAPTION, STOP_QUESTION, CAPTION)

# The dialog waits again with its controls enabled and Extract focused; Exit ends it.
WAITS_AGAIN = """
window %s
  expect-enabled 1 1
  expect-enabled 101 1
  focus 1
  press 2
""" % CAPTION

RUN_TEXT = "After extraction, run : launchee.exe"


def window_scenarios():
    found = []
    # The close box during a long entry: the dialog stays painted and shows the
    # progress; the question is answered No first (the run goes on: the
    # progress moves on from where the question stopped it, with no second
    # run, which would ask about the launchee it wrote), then Yes.
    found.append(long_run("stop-long-entry-with-the-close-box", """
never Confirm overwrite of...
window %(c)s
  expect-prefix 1007 %(run)s
  press 1
during %(c)s
  wait-for 601 Extracting: zeros.bin (
  expect-enabled 1 0
  expect-enabled 2 0
  cover
  close
window %(c)s
  text %(q)s
  owner %(c)s
  shot box-stop-question
  press 7
during %(c)s
  wait-for 601 Extracting: zeros.bin (
  wait-for-change 601
  shot dialog-main-during-run
  close
""" % {"c": CAPTION, "run": RUN_TEXT, "q": STOP_QUESTION} + STOP_ANSWERED_YES + WAITS_AGAIN,
        transcript=(STOPPED, STOPPED)))

    # A question open inside the run owns the main dialog: a click on the
    # main dialog's close box does nothing, Esc goes to the question (No).
    # Then Esc at the main dialog during the long entry asks to stop.
    found.append(long_run("stop-long-entry-with-esc-after-a-question", """
window %(c)s
  press 1
window Confirm overwrite of...
  owner %(c)s
  close-owner
  expect 101 a.txt...already exists, overwrite ?
  key esc
during %(c)s
  wait-for 601 Extracting: zeros.bin (
  key esc
""" % {"c": CAPTION} + STOP_ANSWERED_YES + WAITS_AGAIN,
        entries=[cases.Entry("a.txt", b"new a")], before={"a.txt": b"old a"}, files={"a.txt": b"old a"}))

    # Unattended: a long run shows the dialog, controls disabled, with its
    # progress; a stop ends the program and launches nothing.
    found.append(long_run("auto-extract-long-run-shows-and-stops", """
during %(c)s
  wait-for 601 Extracting: zeros.bin (
  expect-enabled 1 0
  expect-enabled 2 0
  expect-enabled 101 0
  shot dialog-auto-extract-during-run
  close
""" % {"c": CAPTION} + STOP_ANSWERED_YES, flags=0x41))

    # The overwrite choice hidden (option bit 0x04, "skip" preset): its frame
    # goes with its buttons. Exit.
    found.append(cases.Scenario(
        name="hidden-overwrite-choice-takes-its-frame", exit_code=3, caption=CAPTION, flags=0x14, script="""
window %(c)s
  expect-hidden 104
  expect-hidden 501
  expect-hidden 503
  shot dialog-main-choice-hidden
  press 2
""" % {"c": CAPTION}, transcript=[]))

    # The arrow keys take the radio buttons in the order they stand on screen.
    found.append(cases.Scenario(
        name="radio-buttons-follow-the-arrow-keys", exit_code=3, caption=CAPTION, script="""
window %(c)s
  press 503
window %(c)s
  key down
  focus 501
  expect-checked 501 1
  key down
  focus 502
  expect-checked 502 1
  expect-checked 501 0
  key down
  focus 503
  expect-checked 503 1
  key up
  focus 502
  expect-checked 502 1
  press 2
""" % {"c": CAPTION}, transcript=[]))

    # The dialogs at 96 and 144 DPI, with a run text too long for its box.
    long_command = "><" + "Long program name " * 6 + ".exe"
    for dpi in (96, 144):
        found.append(cases.Scenario(
            name="dialogs-at-%d-dpi" % dpi, caption=CAPTION, flags=0x01, dpi=dpi,
            command=long_command, entries=cases.TWO_FILES, before={"a.txt": b"old a"},
            script="""
window %(c)s
  shot dialog-main-%(dpi)d-dpi
  uncheck 1007
  press 1
window Confirm overwrite of...
  shot dialog-overwrite-%(dpi)d-dpi
  press 2
window Finished.
  shot box-finished-%(dpi)d-dpi
  press 1
""" % {"c": CAPTION, "dpi": dpi},
            transcript=[cases.FINISHED],
            files={"a.txt": b"old a", "docs/b.txt": cases.TWO_FILES[1].data}))
    return found
