"""Unattended runs on both sides: the command-line switches, the exit codes a
deployment tool reads, the log, run-and-wait and the temporary folder.

A silent run shows no window at all ("never *": neither side may see one),
asks nothing and ends with the exit code of the run.
"""
import sfxpack
from cases import Entry, Scenario, TWO_FILES, SOME_FAILED, PROBE

CAPTION = "Unattended Setup"
FILES = {"a.txt": TWO_FILES[0].data, "docs/b.txt": TWO_FILES[1].data}
NO_WINDOW = "never *\n"
USAGE_TEXT = ("/S silent\n/D=folder\n/O:overwrite|skip|ask\n/NORUN\n-ppassword\n/LOG=file\n\n"
              "Exit codes: 0 done, 1 not all extracted, 2 bad archive, 3 ended by user, 4 bad switch, "
              "5 command not started")


def unattended_scenarios():
    found = []
    # Silent: no window, the preset "ask" overwrites (as -y says yes to
    # all), exit code 0. The header names no folder: /D= gives it.
    found.append(Scenario(
        name="silent-run-shows-no-window", caption=CAPTION, folder="", args="/S /D=${DEST}",
        entries=TWO_FILES, before={"a.txt": b"old a"}, script=NO_WINDOW, transcript=[], files=FILES))
    # 7-Zip's spelling, the destination quoted with a space in it.
    found.append(Scenario(
        name="silent-run-7zip-switches", caption=CAPTION, folder="", args='-y "-o${DEST}\\with space"',
        entries=TWO_FILES, script=NO_WINDOW, transcript=[],
        files={"with space/" + name: data for name, data in FILES.items()}))
    # A failed silent run: exit code 1 and no box; the log tells each entry,
    # the box that was not shown, and the exit code.
    found.append(Scenario(
        name="silent-run-with-a-refused-entry-logs-it", caption=CAPTION, args="/S /LOG=${DEST}\\run.log",
        entries=[Entry("a.txt", TWO_FILES[0].data), Entry("../" + PROBE, b"out")],
        script=NO_WINDOW, transcript=[], exit_code=1,
        files={"a.txt": TWO_FILES[0].data,
               "run.log": ("extracted a.txt\r\nrefused ../%s\r\n[Error..] Some file(s) could not be extracted\r\n"
                           "exit code 1\r\n" % PROBE).encode()}))
    # A switch the stub does not know: the usage box and exit code 4; silent,
    # no box. Nothing is extracted either way.
    found.append(Scenario(
        name="unknown-switch-shows-the-usage", caption=CAPTION, args="/quiet", exit_code=4,
        script="window %s\n  shot box-usage\n  press 1\n" % CAPTION,
        transcript=["[%s] %s" % (CAPTION, line) if i == 0 else line
                    for i, line in enumerate(USAGE_TEXT.split("\n"))]))
    found.append(Scenario(
        name="unknown-switch-silent-shows-nothing", caption=CAPTION, args="/S /quiet", exit_code=4,
        script=NO_WINDOW, transcript=[]))
    # A packager who forbids switches: the dialog as always (Exit: 3).
    found.append(Scenario(
        name="switches-forbidden-by-the-header", caption=CAPTION, args="/S /bogus",
        extra=sfxpack.EXTRA_NO_SWITCHES, exit_code=3,
        script="window %s\n  expect 101 ${DEST}\n  press 2\n" % CAPTION, transcript=[]))
    # Run and wait: the self-extractor ends with the command's exit code.
    found.append(Scenario(
        name="run-and-wait-takes-the-commands-exit-code", caption=CAPTION, args="/S",
        command="><launchee.exe|--exit=42", extra=sfxpack.EXTRA_WAIT, launch_exit=42, exit_code=42,
        launchee="launchee.exe", script=NO_WINDOW, transcript=[], files={"readme.txt": b"Read me.\r\n"},
        launch=("${DEST}\\launchee.exe", "--exit=42", "${DEST}\\")))
    # /NORUN: extracted, nothing started, 0.
    found.append(Scenario(
        name="norun-starts-nothing", caption=CAPTION, args="/S /NORUN",
        command="><launchee.exe|--exit=42", extra=sfxpack.EXTRA_WAIT, launch_exit=42,
        launchee="launchee.exe", script=NO_WINDOW, transcript=[], files={"readme.txt": b"Read me.\r\n"},
        launch=()))
    # The temporary folder: extracted under %TEMP%, the command run there and
    # waited for, then the folder gone; the destination is never touched.
    found.append(Scenario(
        name="temporary-run-leaves-nothing-behind", caption=CAPTION, folder="", args="/S",
        command="><launchee.exe|--exit=7", extra=sfxpack.EXTRA_TEMPORARY, launch_exit=7, exit_code=7,
        launchee="launchee.exe", temporary=True, script=NO_WINDOW, transcript=[],
        launch=("${TEMP}tsx*\\launchee.exe", "--exit=7", "${TEMP}tsx*\\")))
    # A destination typed longer than a path can be: refused whole with a
    # box, nothing written; Exit then (the failed Extract's code stays).
    found.append(Scenario(
        name="destination-too-long-is-refused", caption=CAPTION, exit_code=1,
        script="""
window %s
  set 101 ${DEST}\\%s
  press 1
window Error..
  text Folder name too long (over 259 characters)
  press 1
window %s
  press 2
""" % (CAPTION, "d" * 280, CAPTION),
        transcript=["[Error..] Folder name too long (over 259 characters)"]))
    return found
