"""Names and folders outside the ANSI code page, on both sides. Archives whose
names are UTF-8 (flag bit 11, as Python's zipfile writes them), come from an
Info-ZIP Unicode Path field (0x7075; unzip reads the fixture built here the
same way), are not valid UTF-8 under the flag (refused), or are in the ANSI
code page (Windows-1252 on both sides). Destinations typed, browsed, made with
"New...", given by a header marked UTF-8, by the registry, or the current
folder of a program that lies in such a folder; the overwrite question and an
error box naming such paths; the command run from such a folder. Part of
cases.scenarios().
"""
import os
import struct
import subprocess
import tempfile
import zlib
from pathlib import Path

import sfxpack
from cases import CAPTION, FINISHED, FINISHED_STEP, SOME_FAILED, STAMP, Entry, Scenario

UTF8_TEXTS = 0x3855  # "U8" in the header's reserved word

# One name in each script the issue names, nested folders among them.
NAMES = {
    "café/crème brûlée.txt": "Latin with accents\r\n".encode(),
    "Ελληνικά/αρχείο.txt": "Greek\r\n".encode(),
    "Привет/мир.txt": "Cyrillic\r\n".encode(),
    "日本語/資料/ファイル.txt": "CJK, two levels down\r\n".encode(),
    "عربي/ملف.txt": "Arabic\r\n".encode(),
    "😀 emoji.txt": "outside the Basic Multilingual Plane\r\n".encode(),
}
README = Entry("readme.txt", b"Read me.\r\n")


def main_dialog(actions, caption=CAPTION):
    return "\nwindow %s\n%s" % (caption, actions)


def dos_time_date(when):
    year, month, day, hour, minute, second = when
    return hour << 11 | minute << 5 | second // 2, (year - 1980) << 9 | month << 5 | day


def raw_zip(entries):
    """Stored entries with every field given: (name bytes, flags, extra bytes, data)."""
    local, central = b"", b""
    dos_time, dos_date = dos_time_date(STAMP)
    for name, flags, extra, data in entries:
        crc = zlib.crc32(data)
        fields = (20, flags, 0, dos_time, dos_date, crc, len(data), len(data), len(name), len(extra))
        central += (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, *fields, 0, 0, 0, 0, len(local))
                    + name + extra)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, *fields) + name + extra + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end


def unicode_path(header_name, text, version=1, crc=None):
    """An Info-ZIP Unicode Path extra field: ID 0x7075, size, version, the
    CRC-32 of the header's name, the name in UTF-8."""
    body = bytes([version]) + struct.pack("<I", zlib.crc32(header_name) if crc is None else crc) + text.encode()
    return struct.pack("<HH", 0x7075, len(body)) + body


def unzipped(archive):
    """files {name: bytes} as unzip extracts the archive on Linux (UTF-8 locale)."""
    with tempfile.TemporaryDirectory(prefix="sfx-unzip-") as folder:
        Path(folder, "in.zip").write_bytes(archive)
        subprocess.run(["unzip", "-q", "in.zip", "-d", "out"], cwd=folder, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC"))
        files = {}
        for base, _, names in os.walk(Path(folder, "out")):
            for name in names:
                path = Path(base, name)
                files[str(path.relative_to(Path(folder, "out")))] = path.read_bytes()
        return files


def extracts(files, after=FINISHED_STEP):
    return main_dialog("  press 1\n") + after, [FINISHED], files


def unicode_scenarios():
    found = []

    # Names with flag bit 11, one an existing file: the overwrite question
    # shows its name, and every file lands under its exact name.
    found.append(Scenario(
        name="unicode-names-utf8-flag", caption=CAPTION,
        entries=[Entry(name, data) for name, data in NAMES.items()],
        before={"Привет/мир.txt": b"old"},
        script=main_dialog("  press 1\n") + """
window Confirm overwrite of...
  expect 101 мир.txt...already exists, overwrite ?
  shot dialog-overwrite-unicode
  press 1
""" + FINISHED_STEP,
        transcript=[FINISHED], files=dict(NAMES)))

    # The Unicode Path field, as Info-ZIP zip writes it where the system's
    # names are not UTF-8: the header keeps a name older readers can show (here
    # in the OEM code page, and one in plain ASCII behind another field), the
    # field the real one. unzip gives what to expect.
    header = "Fran\x87ais.txt".encode("latin-1")
    ascii_name = b"ascii-stand-in.txt"
    other_field = struct.pack("<HH", 0x5455, 5) + b"\x01" + struct.pack("<I", 0)  # a time field first
    field_archive = raw_zip([
        (header, 0, unicode_path(header, "Français/日本語.txt"), b"from the field\r\n"),
        (ascii_name, 0, other_field + unicode_path(ascii_name, "Ελληνικά 😀.txt"), b"behind another field\r\n"),
        (b"plain.txt", 0, b"", b"no field\r\n"),
    ])
    found.append(Scenario(
        name="unicode-path-extra-field", caption=CAPTION, archive=field_archive,
        script=main_dialog("  press 1\n") + FINISHED_STEP, transcript=[FINISHED],
        files=unzipped(field_archive)))

    # Without flag and field the name is in the ANSI code page (Windows-1252
    # here); a field whose CRC-32 does not fit its header's name, or of another
    # version, is not taken. Under the flag, a name that is not UTF-8 is refused.
    cafe = b"caf\xe9 \x80.txt"  # "café €.txt" in Windows-1252
    found.append(Scenario(
        name="ansi-names-and-refused-fields", exit_code=1, caption=CAPTION,
        archive=raw_zip([
            (cafe, 0, b"", b"ansi\r\n"),
            (b"crc-\xe9.txt", 0, unicode_path(b"other name", "wrong.txt"), b"crc\r\n"),
            (b"version-\xe9.txt", 0, unicode_path(b"version-\xe9.txt", "wrong.txt", version=2), b"version\r\n"),
            (b"bad-\xff.txt", 0x0800, b"", b"must not be written"),
            (b"\xed\xa0\x80-surrogate.txt", 0x0800, b"", b"must not be written"),
        ]),
        script=main_dialog("  press 1\n") + """
window Error..
  text Some file(s) could not be extracted
  press 1
""" + main_dialog("  press 2\n"),
        transcript=[SOME_FAILED],
        files={"café €.txt": b"ansi\r\n", "crc-é.txt": b"crc\r\n", "version-é.txt": b"version\r\n"}))

    # Destinations typed into the edit, and picked in the browser with a
    # subfolder made there through "New...".
    typed = "Ünïcödé 目的地 😀"
    found.append(Scenario(
        name="unicode-destination-typed", caption=CAPTION,
        script=main_dialog("  set 101 ${DEST}\\%s\n  press 1\n" % typed) + FINISHED_STEP,
        transcript=[FINISHED], files={typed + "/readme.txt": README.data}))
    pick, new = "Ελληνικά φάκελος", "新しい 📁"
    found.append(Scenario(
        name="unicode-destination-browsed-and-new", caption=CAPTION,
        before={pick + "/keep.txt": b"keep"},
        script=main_dialog("  press 775\n") + """
window Extract to :
  set 0 ${DEST}\\%s
  shot browser-unicode
  press 1277
window Create subdirectory
  expect 3001 ${DEST}\\%s\\
  set 3002 %s
  press 1
""" % (pick, pick, new) + main_dialog("  expect 101 ${DEST}\\%s\\%s\n  press 1\n" % (pick, new)) + FINISHED_STEP,
        transcript=[FINISHED],
        files={pick + "/keep.txt": b"keep", "%s/%s/readme.txt" % (pick, new): README.data}))

    # Header texts marked UTF-8: caption, folder and start message.
    caption, folder = "Установка 😀", "Données 日本"
    found.append(Scenario(
        name="unicode-header-texts", caption=caption, folder="${DEST}\\" + folder, utf8_texts=True,
        message=b"\x01" + "Добро пожаловать, 歡迎 🎉".encode(),
        script="""
window %s
  text Добро пожаловать, 歡迎 🎉
  shot box-start-unicode
  press 1
""" % caption + main_dialog("  expect 101 ${DEST}\\%s\n  shot dialog-main-unicode-caption\n  press 1\n" % folder,
                             caption) + FINISHED_STEP,
        transcript=["[%s] Добро пожаловать, 歡迎 🎉" % caption, FINISHED],
        files={folder + "/readme.txt": README.data}))
    # Without the mark the texts are read in the ANSI code page, as before.
    found.append(Scenario(
        name="ansi-header-texts", exit_code=3, caption="Café € Setup",
        script=main_dialog("  expect 101 ${DEST}\n  press 2\n", "Café € Setup"), transcript=[]))

    # A registry value naming a folder outside the code page.
    found.append(Scenario(
        name="unicode-default-folder-from-registry", caption=CAPTION, utf8_texts=True,
        registry=[("HKCU\\Software\\SfxScenarios\\Unicode", "Dir", "${DEST}\\Реестр 注册表")],
        folder="HKCU\\Software\\SfxScenarios\\Unicode\\Dir|данные",
        script=main_dialog("  expect 101 ${DEST}\\Реестр 注册表\\данные\n  press 1\n") + FINISHED_STEP,
        transcript=[FINISHED], files={"Реестр 注册表/данные/readme.txt": README.data}))

    # A file in the way of a folder: the file below it cannot be made, and the
    # error box names its whole path, with the system's reason under it.
    found.append(Scenario(
        name="unicode-path-in-error-box", exit_code=1, caption=CAPTION,
        entries=[Entry("good.txt", b"good"), Entry("Блок/файл.txt", b"blocked")],
        before={"Блок": b"a file in the way"},
        script=main_dialog("  press 1\n") + """
window Cannot open file ..
  shot box-unicode-path
  press 1
window Error..
  text Some file(s) could not be extracted
  press 1
""" + main_dialog("  press 2\n"),
        transcript=["[Cannot open file ..] ${DEST}\\Блок\\файл.txt", "${REASON}", SOME_FAILED],
        files={"good.txt": b"good", "Блок": b"a file in the way"}))

    # The command run in such a folder: the short form of the program, the
    # parameters as they are, the folder as the working folder.
    run_folder = "Программа 日本"
    doc = Entry("doc ü 日本.txt", b"a document\r\n")
    found.append(Scenario(
        name="unicode-run-after-extraction", caption=CAPTION, flags=0x01, utf8_texts=True,
        folder="${DEST}\\" + run_folder, command="><launchee.exe|><" + doc.name, launchee="launchee.exe",
        entries=[doc], launch_folder=run_folder,
        script=main_dialog("  expect 1007 After extraction, run : launchee.exe %s\n  press 1\n" % doc.name)
        + FINISHED_STEP,
        transcript=[FINISHED], files={run_folder + "/" + doc.name: doc.data},
        launch=("${DEST}\\%s\\launchee.exe" % run_folder, "${DEST}\\%s\\%s" % (run_folder, doc.name),
                "${DEST}\\%s\\" % run_folder)))

    # The program started from such a folder, no folder in its header: its own
    # path and its current folder, which it offers and extracts into.
    here = "Текущая папка 當前"
    found.append(Scenario(
        name="unicode-current-folder-and-own-path", caption=CAPTION, folder="", run_folder=here,
        script=main_dialog("  expect 101 ${DEST}\\%s\n  press 1\n" % here) + FINISHED_STEP,
        transcript=[FINISHED], files={here + "/readme.txt": README.data}))
    return found
