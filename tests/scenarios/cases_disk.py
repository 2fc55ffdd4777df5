"""Scenarios for what reaches the disk: entry names that Windows reserves as
devices, existing files replaced only by complete entries, and an archive
reaching beyond the 2 GiB mark. Part of cases.scenarios().

Device names: under Wine the prefix's COM and LPT ports must lead to files
(tests/wine/run.sh sets HKLM\\Software\\Wine\\Ports up so); the runner checks
that before such a scenario and refuses to run it otherwise, and afterwards
that no byte reached a port.
"""
import struct
import zlib

from cases import CAPTION, FINISHED, FINISHED_STEP, SOME_FAILED, STAMP, Entry, Scenario, extract_then

SOME_FAILED_STEP = """
window Error..
  text Some file(s) could not be extracted
  press 1
"""
EXIT_MAIN_DIALOG = """
window %s
  press 2
""" % CAPTION
OVERWRITE, SKIP, NO_SIZE_CHECK = 0x08, 0x10, 0x20
EPOCH = (1970, 1, 1, 0, 0, 0)  # the time the runner gives the files put there first
LOCAL = struct.Struct("<IHHHHHIIIHH")
UNKNOWN_METHOD = "[Error..] Unknown compression type"

DEVICE_NAMES = ["COM1", "com1.txt", "NUL", "NUL.txt", "lpt1.log", "LPT9", "aux", "PRN.txt", "con", "CONIN$",
                "conout$.txt", "Com9 .txt", "docs/CON/x.txt", "docs/nul/y.txt", "COM\u00b9.txt", "lpt\u00b3"]


def dos_time(when):
    year, month, day, hour, minute, second = when
    return (hour << 11 | minute << 5 | second // 2) | (year - 1980 << 9 | month << 5 | day) << 16


def local_entry(name, data, deflate=False, crc=None, method=None, size=None, cut=0):
    """One local header and its data, every field ours to set: crc, method and
    size as the header states them; cut bytes taken off the data's end."""
    payload = data
    if deflate:
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        payload = packer.compress(data) + packer.flush()
    stated_method = method if method is not None else (8 if deflate else 0)
    stated_size = size if size is not None else len(payload)
    header = LOCAL.pack(0x04034B50, 20, 0, stated_method, dos_time(STAMP) & 0xFFFF, dos_time(STAMP) >> 16,
                        zlib.crc32(data) if crc is None else crc, stated_size, len(data), len(name), 0)
    return header + name.encode("cp1252") + payload[:len(payload) - cut]


# The end record of an archive without a central directory: the size check
# needs only it, ending the file.
END_RECORD = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)

TEXT = b"".join(b"line %d of the new version\r\n" % i for i in range(3000))  # two windows and more


def write_beyond_2gib(scenario, path, stub, header):
    """big.bin, 2 GiB + 1 MiB of zeros left as a hole, then after.txt behind
    the 2 GiB mark and the end record. big.bin's CRC is never looked at: the
    overwrite policy skips the existing file, so the walk only steps over it."""
    import sfxpack
    big = (1 << 31) + (1 << 20)
    head = sfxpack.combined(stub, header, b"") + local_entry("big.bin", b"", size=big)
    with open(path, "wb") as out:
        out.write(head)
        out.seek(len(head) + big)
        out.write(local_entry("after.txt", b"behind the 2 GiB mark\r\n") + END_RECORD)


def disk_scenarios():
    found = []

    # Each device name is refused like an unsafe name; good.txt is extracted.
    found.append(Scenario(
        name="device-names-refused", exit_code=1, caption=CAPTION, devices=True,
        entries=[Entry("good.txt", b"good")] + [Entry(name, b"to the device: " + name.encode()) for name in DEVICE_NAMES],
        script=extract_then(SOME_FAILED_STEP + EXIT_MAIN_DIALOG),
        transcript=[SOME_FAILED], files={"good.txt": b"good"}))

    # Overwrite preset: a complete entry replaces the file, with its time.
    found.append(Scenario(
        name="replace-existing-complete", caption=CAPTION, flags=OVERWRITE,
        entries=[Entry("keep.txt", b"the new keep.txt\r\n"), Entry("docs/text.txt", TEXT, method=zlib.DEFLATED)],
        before={"keep.txt": b"the user's keep.txt", "docs/text.txt": b"the user's text"},
        script=extract_then(FINISHED_STEP), transcript=[FINISHED],
        files={"keep.txt": b"the new keep.txt\r\n", "docs/text.txt": TEXT},
        times={"keep.txt": STAMP, "docs/text.txt": STAMP}))

    # Entries that fail leave the existing files as they were, and no
    # temporary file behind; new.txt between them is extracted.
    found.append(Scenario(
        name="replace-existing-failed-entries-keep-files", exit_code=1, caption=CAPTION, flags=OVERWRITE | NO_SIZE_CHECK,
        archive=local_entry("crc.txt", b"damaged new crc.txt", crc=0x12345678)
        + local_entry("new.txt", b"new file\r\n")
        + local_entry("cut.txt", TEXT, deflate=True, cut=500),  # the data ends before its stated size
        before={"crc.txt": b"the user's crc.txt", "cut.txt": b"the user's cut.txt"},
        script=extract_then(SOME_FAILED_STEP + EXIT_MAIN_DIALOG), transcript=[SOME_FAILED],
        files={"crc.txt": b"the user's crc.txt", "cut.txt": b"the user's cut.txt", "new.txt": b"new file\r\n"},
        times={"crc.txt": EPOCH, "cut.txt": EPOCH, "new.txt": STAMP}))
    found.append(Scenario(
        name="replace-existing-unknown-method-keeps-file", exit_code=1, caption=CAPTION, flags=OVERWRITE | NO_SIZE_CHECK,
        archive=local_entry("m12.bin", b"bzip2 data", method=12),
        before={"m12.bin": b"the user's m12.bin"},
        script=extract_then("""
window Error..
  text Unknown compression type
  press 1
""" + EXIT_MAIN_DIALOG), transcript=[UNKNOWN_METHOD],
        files={"m12.bin": b"the user's m12.bin"}, times={"m12.bin": EPOCH}))

    # The walk steps over big.bin (skipped: it exists) to after.txt, behind
    # the 2 GiB mark; the size check finds the end record there too.
    found.append(Scenario(
        name="archive-beyond-2-gib", caption=CAPTION, flags=SKIP, write=write_beyond_2gib,
        before={"big.bin": b"the user's big.bin"},
        script=extract_then(FINISHED_STEP), transcript=[FINISHED],
        files={"big.bin": b"the user's big.bin", "after.txt": b"behind the 2 GiB mark\r\n"},
        times={"after.txt": STAMP}))
    return found
