"""Encrypted archives on both sides: archives made by Info-ZIP's zip with
-P (stored, deflated, and an entry zipped from standard input), extracted
with the right password, and wrong passwords refused the way the driver
refuses them. The zip archives are made when a scenario is built, so every
run tests what the installed zip writes.
"""
import calendar
import os
import struct
import subprocess
import tempfile
import zlib
from pathlib import Path

import cases

PASSWORD = "pw"
PROMPT = "Enter password..."
TEXT = b"".join(b"line %d of the readme\r\n" % i for i in range(900))   # deflates well
NOISE = bytes((i * 7919 + (i >> 3) + (i >> 11)) & 0xFF for i in range(70000))  # more than two 32 KB reads
FILES = {"readme.txt": TEXT, "bin/noise.bin": NOISE, "small.txt": b"tiny\r\n"}
PIPED = b"".join(b"piped record %05d\n" % i for i in range(400))

LOCAL_HEADER = struct.Struct("<IHHHHHIIIHH")  # signature ... extra field length


def local_headers(archive):
    """Every local header, front to back: (flags, method, CRC-32, DOS time,
    compressed size, name, offset of the data)."""
    found, at = [], 0
    while archive[at:at + 4] == b"PK\3\4":
        (_, _, flags, method, dos_time, _, crc, size, _, name_len, extra_len) = LOCAL_HEADER.unpack_from(archive, at)
        name = archive[at + 30:at + 30 + name_len].decode("latin-1")
        data = at + 30 + name_len + extra_len
        found.append((flags, method, crc, dos_time, size, name, data))
        at = data + size
        if flags & 8 and archive[at:at + 4] == b"PK\7\x08":
            at += 16
    return found


def passes_check(archive, password):
    """Whether the password passes the one-byte check of any entry."""
    for flags, _, crc, dos_time, _, _, data in local_headers(archive):
        check = Cipher(password).decrypt(archive[data:data + 12])[11]
        if check == ((dos_time >> 8) if flags & 8 else (crc >> 24)) & 0xFF:
            return True
    return False


def info_zip(options, method, stdin=None, refused=()):
    """A function that runs `zip -q -X OPTIONS a.zip` over FILES (or standard
    input) with every file stamped cases.STAMP and answers the archive's bytes.
    It checks that every entry is encrypted, has its sizes in the local header
    and, unless zip found it too small to compress, uses `method`. zip draws
    the encryption headers at random: an archive where one of the `refused`
    passwords would pass the one-byte check (1 in 256 each) is made again."""
    def make_once():
        with tempfile.TemporaryDirectory(prefix="sfx-zip-") as folder:
            names = []
            if stdin is None:
                stamp = calendar.timegm(cases.STAMP + (0, 0, 0))
                for rel, data in FILES.items():
                    path = Path(folder) / rel
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(data)
                    os.utime(path, (stamp, stamp))
                    names.append(rel)
            else:
                names.append("-")
            # The DOS times are local times: UTC makes them cases.STAMP.
            subprocess.run(["zip", "-q", "-X"] + options + ["a.zip"] + names, cwd=folder, input=stdin,
                           env=dict(os.environ, TZ="UTC"), check=True, stdout=subprocess.DEVNULL)
            return (Path(folder) / "a.zip").read_bytes()

    def make():
        for _ in range(20):
            archive = make_once()
            if not any(passes_check(archive, p.encode()) for p in refused):
                break
        headers = local_headers(archive)
        if len(headers) != (1 if stdin is not None else len(FILES)):
            raise ValueError("zip wrote %d local headers" % len(headers))
        for flags, got, _, _, size, name, _ in headers:
            if not flags & 1 or size < 12 or (got != method and size > 100):
                raise ValueError("%s: flags %#x, method %d, size %d" % (name, flags, got, size))
        if stdin is not None and not headers[0][0] & 8:
            raise ValueError("an entry from standard input should have flag bit 3")
        return archive
    return make


# Traditional encryption, written from the ZIP application note, for the
# archive whose wrong password passes the one-byte check.
def _crc_step(crc, byte):
    crc ^= byte
    for _ in range(8):
        crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc


class Cipher:
    def __init__(self, password):
        self.keys = [0x12345678, 0x23456789, 0x34567890]
        for byte in password:
            self.update(byte)

    def update(self, plain):
        k = self.keys
        k[0] = _crc_step(k[0], plain)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = _crc_step(k[2], k[1] >> 24)

    def stream(self):
        t = (self.keys[2] | 2) & 0xFFFF
        return ((t * (t ^ 1)) >> 8) & 0xFF

    def encrypt(self, data):
        out = bytearray()
        for plain in data:
            out.append(plain ^ self.stream())
            self.update(plain)
        return bytes(out)

    def decrypt(self, data):
        out = bytearray()
        for stored in data:
            out.append(stored ^ self.stream())
            self.update(out[-1])
        return bytes(out)


def dos_time_date(when):
    year, month, day, hour, minute, second = when
    return hour << 11 | minute << 5 | second // 2, (year - 1980) << 9 | month << 5 | day


def encrypted_stored_zip(name, data, password):
    """One stored entry without flag bit 3: the check byte is the CRC's high byte."""
    crc = zlib.crc32(data)
    cipher = Cipher(password)
    header = cipher.encrypt(bytes(range(17, 28)) + bytes([crc >> 24]))
    body = header + cipher.encrypt(data)
    dos_time, dos_date = dos_time_date(cases.STAMP)
    raw = name.encode("cp1252")
    local = (LOCAL_HEADER.pack(0x04034B50, 20, 1, 0, dos_time, dos_date, crc, len(body), len(data), len(raw), 0)
             + raw + body)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 1, 0, dos_time, dos_date, crc, len(body),
                          len(data), len(raw), 0, 0, 0, 0, 0, 0) + raw
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end, body


def stored_zip(entries):
    """Stored entries (name, data, password or None) without flag bit 3; an
    encrypted one has the fixed encryption header of encrypted_stored_zip."""
    local, central = b"", b""
    dos_time, dos_date = dos_time_date(cases.STAMP)
    for name, data, password in entries:
        crc = zlib.crc32(data)
        body, flags = data, 0
        if password:
            cipher = Cipher(password)
            body = cipher.encrypt(bytes(range(17, 28)) + bytes([crc >> 24])) + cipher.encrypt(data)
            flags = 1
        raw = name.encode("cp1252")
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 0, dos_time, dos_date, crc, len(body),
                               len(data), len(raw), 0, 0, 0, 0, 0, len(local)) + raw
        local += LOCAL_HEADER.pack(0x04034B50, 20, flags, 0, dos_time, dos_date, crc, len(body), len(data), len(raw),
                                   0) + raw + body
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end


def wrong_password_passing_check(archive):
    """The first of wrong1, wrong2 ... that passes the archive's check."""
    for i in range(1, 100000):
        if passes_check(archive, b"wrong%d" % i):
            return b"wrong%d" % i
    raise ValueError("no wrong password passes the check")


def password_step(text, shot=None):
    return "\nwindow %s\n  set 101 %s\n%s  press 1\n" % (PROMPT, text, "  shot %s\n" % shot if shot else "")


def crypt_scenarios():
    found = []
    all_files = dict(FILES)
    times = {rel: cases.STAMP for rel in FILES}

    # One prompt: the password typed for the first entry opens the others.
    for label, options, method in (("stored", ["-0"], 0), ("deflated", ["-9"], 8)):
        found.append(cases.Scenario(
            name="crypt-info-zip-%s-right-password" % label,
            caption=cases.CAPTION,
            archive=info_zip(options + ["-P", PASSWORD], method),
            script=cases.extract_then(password_step(PASSWORD, "dialog-password-" + label)
                                      + cases.FINISHED_STEP),
            transcript=[cases.FINISHED], files=all_files, times=times))

    # Read from a pipe, zip knows the CRC only after the data: flag bit 3, the
    # check byte taken from the time.
    found.append(cases.Scenario(
        name="crypt-info-zip-standard-input-bit-3",
        caption=cases.CAPTION,
        archive=info_zip(["-fz-", "-P", PASSWORD], 8, stdin=PIPED),
        script=cases.extract_then(password_step(PASSWORD) + cases.FINISHED_STEP),
        transcript=[cases.FINISHED], files={"-": PIPED}))

    # Three refused passwords (an empty one among them) end the run without a
    # message and without a file; the main dialog stays open.
    found.append(cases.Scenario(
        name="crypt-three-wrong-passwords",
        exit_code=1,
        caption=cases.CAPTION,
        archive=info_zip(["-P", PASSWORD], 8, refused=("PW", "pw2")),
        script=cases.extract_then(password_step("PW") + """
window %s
  expect 102 Wrong password, try again.
  shot dialog-password-wrong
  set 101
  press 1
""" % PROMPT + password_step("pw2") + """
window Error..
  text The password is not correct
  press 1
window %s
  expect 101 ${DEST}
  press 2
""" % cases.CAPTION),
        transcript=["[Error..] The password is not correct"], files={}))

    # A password in any script, typed as a person types it: the archive took
    # its UTF-8 bytes (mksfx, 7-Zip, Info-ZIP on Unix) or the ANSI code
    # page's, Windows-1252 on both sides (older tools on Windows).
    for label, typed, encoding in (("latin-utf8", "Müller", "utf-8"), ("latin-ansi", "Müller", "cp1252"),
                                   ("cyrillic-utf8", "Пароль", "utf-8"), ("cjk-utf8", "密码", "utf-8")):
        data = ("Opened with %s.\r\n" % label).encode()
        found.append(cases.Scenario(
            name="crypt-password-" + label,
            caption=cases.CAPTION,
            archive=encrypted_stored_zip("locked.txt", data, typed.encode(encoding))[0],
            script=cases.extract_then(password_step(typed) + cases.FINISHED_STEP),
            transcript=[cases.FINISHED], files={"locked.txt": data}))

    # Cancel (or Esc) at the password question ends the run as a stop does:
    # nothing is extracted, no closing box, the dialog waits; Exit then.
    for label, answer in (("cancel", "  press 2\n"), ("esc", "  key esc\n")):
        found.append(cases.Scenario(
            name="crypt-password-" + label,
            exit_code=3,
            caption=cases.CAPTION,
            archive=info_zip(["-P", PASSWORD], 8),
            script=cases.extract_then("\nwindow %s\n  set 101 typed\n%s" % (PROMPT, answer) + """
window %s
  expect-enabled 1 1
  press 2
""" % cases.CAPTION),
            transcript=[], files={}))

    # A wrong password at the first prompt, the right one at the second.
    found.append(cases.Scenario(
        name="crypt-wrong-then-right-password",
        caption=cases.CAPTION,
        archive=info_zip(["-P", PASSWORD], 8, refused=("wrong",)),
        script=cases.extract_then(password_step("wrong") + password_step(PASSWORD) + cases.FINISHED_STEP),
        transcript=[cases.FINISHED], files=all_files, times=times))

    # The selection kept between two Extracts (option bit 0x02, overwrite
    # preset): three refused passwords for the second of two entries of one
    # name end the first run; the second run takes up that very entry, not
    # the first one of its name, which is no longer pending.
    archive = stored_zip([("same.txt", b"first\r\n", None), ("other.txt", b"other\r\n", None),
                          ("same.txt", b"second\r\n", PASSWORD.encode())])
    wrong = [p for p in ("PW", "", "pw2", "wrong", "secret") if not passes_check(archive, p.encode())][:3]
    found.append(cases.Scenario(
        name="crypt-retry-keeps-pending-of-a-name-held-twice",
        caption=cases.CAPTION, flags=0x0A, archive=archive,
        script=cases.extract_then("".join(password_step(p) for p in wrong) + """
window %s
  press 1
""" % cases.CAPTION + password_step(PASSWORD, "dialog-password-retry") + cases.FINISHED_STEP),
        transcript=["[Error..] The password is not correct", cases.FINISHED],
        files={"same.txt": b"second\r\n", "other.txt": b"other\r\n"}))

    # A wrong password that passes the one-byte check: the data decrypts to
    # garbage, which is written and fails its CRC.
    data = b"The right password opens this file.\r\n" * 20
    archive, body = encrypted_stored_zip("garbled.txt", data, b"secret")
    wrong = wrong_password_passing_check(archive)
    garbage = Cipher(wrong).decrypt(body)[12:]
    found.append(cases.Scenario(
        name="crypt-wrong-password-passing-the-check",
        exit_code=1,
        caption=cases.CAPTION,
        archive=archive,
        script=cases.extract_then(password_step(wrong.decode()) + """
window Error..
  text Some file(s) could not be extracted
  press 1
window %s
  press 2
""" % cases.CAPTION),
        transcript=[cases.SOME_FAILED],
        files={"garbled.txt": garbage}))
    return found
