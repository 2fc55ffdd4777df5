"""Scenarios for the folder browser and its "New..." dialog, the command run
after extraction, and default folders taken from the registry or the
temporary folder. Part of cases.scenarios().

Besides the variables of cases.py, scripts here use ${TEMP}: the temporary
folder as the program sees it (GetTempPathW, with its trailing backslash).
"""
from cases import CAPTION, FINISHED, FINISHED_STEP, Entry, Scenario

README = Scenario(name="", script="", transcript=[]).entries[0]  # what a scenario carries by default
KEEP = b"already here\r\n"


def main_dialog(actions):
    return "\nwindow %s\n%s" % (CAPTION, actions)


def browse_to(folder, extra="", press="1"):
    """"..." in the main dialog, then folder picked in the browser."""
    return main_dialog("  press 775\n") + """
window Extract to :
  set 0 %s
%s  press %s
""" % (folder, extra, press)


def browse_scenarios():
    found = []
    # A folder picked and taken with OK: the edit shows it, extraction goes there.
    found.append(Scenario(
        name="browse-pick-folder", caption=CAPTION,
        before={"pick/keep.txt": KEEP},
        script=main_dialog("  expect 101 ${DEST}\n  press 775\n") + """
window Extract to :
  expect-visible 1277
  set 0 ${DEST}\\pick
  shot browser-new-button
  press 1
""" + main_dialog("  expect 101 ${DEST}\\pick\n  press 1\n") + FINISHED_STEP,
        transcript=[FINISHED],
        files={"pick/keep.txt": KEEP, "pick/readme.txt": README.data}))

    # "New..." and a name in DLGNEW: the folder is made below the picked one,
    # and the edit shows the parent, one backslash and the name exactly as typed.
    for label, name, made in (("plain", "fresh", "fresh"), ("nested", "outer\\inner", "outer/inner")):
        shot = "  shot dialog-new-subfolder\n" if label == "plain" else ""
        found.append(Scenario(
            name="browse-new-subfolder-" + label, caption=CAPTION,
            before={"pick/keep.txt": KEEP},
            script=browse_to("${DEST}\\pick", press="1277") + """
window Create subdirectory
  expect 3001 ${DEST}\\pick\\
  set 3002 %s
%s  press 1
""" % (name, shot) + main_dialog("  expect 101 ${DEST}\\pick\\%s\n  press 1\n" % name) + FINISHED_STEP,
            transcript=[FINISHED],
            files={"pick/keep.txt": KEEP, "pick/%s/readme.txt" % made: README.data}))

    # "New..." with no name: nothing is made, the edit keeps the trailing backslash.
    found.append(Scenario(
        name="browse-new-subfolder-empty-name", exit_code=3, caption=CAPTION,
        before={"pick/keep.txt": KEEP},
        script=browse_to("${DEST}\\pick", press="1277") + """
window Create subdirectory
  press 1
""" + main_dialog("  expect 101 ${DEST}\\pick\\\n  press 2\n"),
        transcript=[], files={"pick/keep.txt": KEEP}))

    # "New..." then Cancel: the edit goes back to what it showed before "...",
    # here a folder the user typed, and nothing is made below the picked folder.
    found.append(Scenario(
        name="browse-new-subfolder-cancelled", caption=CAPTION,
        before={"pick/keep.txt": KEEP},
        script=main_dialog("  set 101 ${DEST}\\typed\n  press 775\n") + """
window Extract to :
  set 0 ${DEST}\\pick
  press 1277
window Create subdirectory
  set 3002 never
  press 2
""" + main_dialog("  expect 101 ${DEST}\\typed\n  press 1\n") + FINISHED_STEP,
        transcript=[FINISHED],
        files={"pick/keep.txt": KEEP, "typed/readme.txt": README.data}))

    # The browser cancelled: the edit shows the folder it last received, so a
    # typed text is lost.
    found.append(Scenario(
        name="browse-cancelled", caption=CAPTION,
        before={"pick/keep.txt": KEEP},
        script=main_dialog("  set 101 ${DEST}\\typed\n  press 775\n") + """
window Extract to :
  set 0 ${DEST}\\pick
  press 2
""" + main_dialog("  expect 101 ${DEST}\n  press 1\n") + FINISHED_STEP,
        transcript=[FINISHED],
        files={"pick/keep.txt": KEEP, "readme.txt": README.data}))
    return found


DOC = Entry("doc.txt", b"a document for the launched program\r\n")


SHOW_RUN_BOX = 0x01
RUN_COMMAND = "><launchee.exe|><doc.txt"
LAUNCHED = ("${DEST}\\launchee.exe", "${DEST}\\doc.txt", "${DEST}\\")


def command_scenarios():
    found = []
    # The command names our test program in the destination and passes a
    # document there; the folder gets its trailing backslash once the
    # caption is built, and is the program's working folder. A hidden box
    # stays checked, so the command runs; a box the user clears starts nothing.
    for name, flags, actions, launch in (
            ("run-after-extraction", SHOW_RUN_BOX,
             "  expect-visible 1007\n  expect-checked 1007 1\n  shot dialog-main-run\n", LAUNCHED),
            ("run-after-extraction-hidden-box", 0,
             "  expect-hidden 1007\n  expect-checked 1007 1\n", LAUNCHED),
            ("run-after-extraction-unchecked", SHOW_RUN_BOX, "  uncheck 1007\n", ())):
        found.append(Scenario(
            name=name, caption=CAPTION, flags=flags,
            command=RUN_COMMAND, launchee="launchee.exe", entries=[DOC],
            script=main_dialog("""  expect 101 ${DEST}\\
  expect 1007 After extraction, run : launchee.exe doc.txt
%s  press 1
""" % actions) + FINISHED_STEP,
            transcript=[FINISHED], files={"doc.txt": DOC.data}, launch=launch))
    # An .inf first part is installed, not opened; the caption says so. The
    # box is cleared, so nothing is installed.
    inf = Entry("Setup.INF", b"[Version]\r\nSignature=\"$Chicago$\"\r\n")
    found.append(Scenario(
        name="install-inf-caption", caption=CAPTION, flags=SHOW_RUN_BOX,
        command="><Setup.INF|.ntx86", entries=[inf],
        script=main_dialog("""  expect 1007 After extraction, install : Setup.INF .ntx86
  expect-visible 1007
  expect-checked 1007 1
  shot dialog-main-install
  uncheck 1007
  press 1
""") + FINISHED_STEP,
        transcript=[FINISHED], files={"Setup.INF": inf.data}))
    # Started from a download folder that also holds a program named like the
    # rundll host: the INF is installed by the system's host, started by its
    # full path, and the planted program never runs.
    marked = Entry("setup.inf", b"[Version]\r\nSignature=\"$Chicago$\"\r\n\r\n"
                   b"[DefaultInstall]\r\nAddReg=Mark\r\n\r\n"
                   b"[Mark]\r\nHKCU,Software\\SfxScenarios\\Installed,beside-planted-host,,\"by the setup library\"\r\n")
    found.append(Scenario(
        name="install-inf-beside-planted-rundll32", caption=CAPTION,
        command="><setup.inf", entries=[marked], planted=("rundll32.exe",),
        script=main_dialog("  press 1\n") + FINISHED_STEP,
        transcript=[FINISHED], files={"setup.inf": marked.data},
        started='"${SYSTEM}\\rundll32.exe" setupapi.dll,InstallHinfSection DefaultInstall 132 ${DEST}\\setup.inf',
        installed=("HKCU\\Software\\SfxScenarios\\Installed", "beside-planted-host", "by the setup library")))
    return found


SETUP_KEY = "HKCU\\Software\\SfxScenarios\\Setup"


def default_folder_scenarios():
    found = []
    # A registry reference with a remainder: the value's first folder, then the
    # remainder behind one backslash; extraction makes that folder.
    found.append(Scenario(
        name="default-folder-from-registry", caption=CAPTION,
        registry=[(SETUP_KEY, "InstallDir", "${DEST}\\app;Z:\\elsewhere")],
        folder=SETUP_KEY + "\\InstallDir|data",
        script=main_dialog("  expect 101 ${DEST}\\app\\data\n  shot dialog-main-registry\n  press 1\n")
        + FINISHED_STEP,
        transcript=[FINISHED], files={"app/data/readme.txt": README.data}))
    # The long root name, below HKEY_LOCAL_MACHINE, without remainder.
    found.append(Scenario(
        name="default-folder-from-registry-hklm", exit_code=3, caption=CAPTION,
        registry=[("HKLM\\Software\\SfxScenarios\\Setup", "Target", "${DEST}\\machine")],
        folder="HKEY_LOCAL_MACHINE\\Software\\SfxScenarios\\Setup\\Target",
        script=main_dialog("  expect 101 ${DEST}\\machine\n  press 2\n"), transcript=[]))
    # A missing value and the marker both give the temporary folder (the
    # remainder is not appended to it). Exit: nothing is written there.
    for label, folder in (("registry-missing", SETUP_KEY + "\\Missing|data"), ("temp-marker", "><")):
        found.append(Scenario(
            name="default-folder-" + label, caption=CAPTION, exit_code=3,
            registry=[(SETUP_KEY, "Other", "${DEST}\\other")], folder=folder,
            script=main_dialog("  expect 101 ${TEMP}\n  press 2\n"), transcript=[]))
    return found


def action_scenarios():
    return browse_scenarios() + command_scenarios() + default_folder_scenarios()
