#!/usr/bin/env python3
"""Runs the GUI scenarios of cases.py: natively on the stand-in (sfxhost) and
on the real API under Wine with each stub (robot.exe), and checks on each side
the message box transcript, the exit code and the files left behind.

    run.py [--side native|wine64|wine32|wine|both] [--list] [NAME ...]

The sides: native (sfxhost), wine64 (sfx64.exe, played by the 64-bit robot
under the 64-bit Wine) and wine32 (sfx32.exe, the stub mksfx takes by
default, played by the 32-bit robot under the 32-bit Wine); "wine" is both
Wine sides, "both" all three. Each stub has the robot of its width: in the
folder browser the robot writes a tree view item, whose layout follows the
program's width, into the program's memory. Both Wine sides share one
prefix. Wine runs expect DISPLAY and WINEPREFIX to be set up
(tests/wine/run.sh does that). Prints "PASS name" or "FAIL name" per
scenario and closes with the line "N passed, M failed"; exits 1 when
anything failed.
"""
import argparse
import calendar
import fnmatch
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(HERE))

import cases  # noqa: E402
import sfxpack  # noqa: E402

REASON = "${REASON}"
# Limits leave room for a machine whose cores are busy: a run that goes well
# ends as soon as its conditions hold, whatever the limit.
SCENARIO_TIMEOUT = 400  # seconds per scenario and side; the robot's own limits are shorter
WINE_TOOL_TIMEOUT = 300  # seconds for one `reg` or probe run under Wine
LAUNCH_WAIT = 120      # seconds for a started program to leave its trace (Wine)
NO_LAUNCH_WAIT = 3     # seconds a program that must not start gets to show up anyway
NATIVE_LAUNCHEE = b"MZ: the stand-in starts nothing, so any bytes do\r\n"
NATIVE_SYSTEM_FOLDER = "C:\\Windows\\System32"  # what the stand-in's GetSystemDirectoryA answers


def windows_path(posix):
    """The Windows form of an absolute POSIX path: Z: is the POSIX root."""
    return "Z:" + str(posix).replace("/", "\\")


def substitute(text, variables):
    for name, value in variables.items():
        text = text.replace("${%s}" % name, value)
    if "${" in text:
        raise ValueError("unknown variable in: " + text)
    return text


def bmp_to_png(bmp_path, png_path):
    """A 24-bit bottom-up BMP, as the robot writes it, into an RGB PNG."""
    data = Path(bmp_path).read_bytes()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24:
        raise ValueError("%s: %d bits per pixel" % (bmp_path, bits))
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        row = y if height < 0 else abs(height) - 1 - y
        start = offset + row * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    Path(png_path).write_bytes(png)


def tree(folder):
    """Every path below folder, relative, folders ending in '/'."""
    found = set()
    for base, dirs, files in os.walk(folder):
        rel = os.path.relpath(base, folder)
        for d in dirs:
            found.add(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            found.add(os.path.normpath(os.path.join(rel, f)))
    return found


OTHER_VIEW = "-from-the-other-view"  # marks an HKLM value a program of the other width reads


class Side:
    """One way of running a combined file: natively, or under Wine with the
    stub of one width (64 or 32)."""

    def __init__(self, name, args):
        self.name = name
        self.args = args
        self.wine = name != "native"
        self.bits = 32 if name == "wine32" else 64
        build = Path(args.win32 if self.bits == 32 else args.win64)
        self.loader = args.wine32 if self.bits == 32 else args.wine64
        self.stub_path = build / ("sfx%d.exe" % self.bits)
        self.robot = build / "robot" / "robot.exe"
        self.launchee_path = build / "robot" / "launchee.exe"
        self.planted_path = build / "robot" / "planted.exe"
        self.wine_temp = None
        self.wine_system = None

    def wine_env(self):
        return dict(os.environ, TZ="UTC", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def probe(self, what):
        """The robot's answer to --temp or --system, as a program of this width sees it."""
        done = subprocess.run([self.loader, str(self.robot), what], env=self.wine_env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=WINE_TOOL_TIMEOUT,
                              check=True)
        return done.stdout.decode("utf-8").strip()

    def reg(self, *args, **kwargs):
        """Wine's reg.exe (the 64-bit one: /reg:32 and /reg:64 pick a view)."""
        return subprocess.run([self.args.wine64, "reg"] + list(args), env=self.wine_env(), stdin=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=WINE_TOOL_TIMEOUT, **kwargs)

    def temp_folder(self, base):
        """The temporary folder the program sees, in Windows form with its backslash."""
        if self.name == "native":
            return windows_path(base / "temp") + "\\"  # run() points TMPDIR there
        if self.wine_temp is None:
            self.wine_temp = self.probe("--temp")
        return self.wine_temp

    def temp_posix(self, base):
        """The temporary folder the program sees, as a path of this machine."""
        if self.name == "native":
            return base / "temp"
        windows = self.temp_folder(base).rstrip("\\")
        drive, rest = windows.split(":", 1)
        root = Path(os.environ["WINEPREFIX"]) / "dosdevices" / (drive.lower() + ":")
        return root.joinpath(*[part for part in rest.split("\\") if part])

    def ports(self):
        """Wine: the folder of files the prefix's ports lead to (tests/wine/run.sh
        makes it); natively there are no ports."""
        if self.name == "native":
            return None
        return Path(os.environ.get("SFX_WINE_PORTS", "/nonexistent/ports"))

    def launchee(self):
        """The program a scenario's command starts: natively never started."""
        if self.name == "native":
            return NATIVE_LAUNCHEE
        return self.launchee_path.read_bytes()

    def planted(self):
        """The marker-writing program planted beside the combined file."""
        if self.name == "native":
            return NATIVE_LAUNCHEE
        return self.planted_path.read_bytes()

    def system_folder(self):
        """The system folder as the program sees it. Windows gives a 32-bit
        program the same name as a 64-bit one (C:\\windows\\system32) and leads
        its file opens there to syswow64, so the INF host's line is the same
        for both stubs (tests/unit/actions/wine/check.cpp shows which host runs)."""
        if self.name == "native":
            return NATIVE_SYSTEM_FOLDER
        if self.wine_system is None:
            self.wine_system = self.probe("--system")
        return self.wine_system

    def read_registry(self, key, name):
        """Wine: the text of a registry value, or None."""
        done = self.reg("query", key, "/v", name, stdout=subprocess.PIPE)
        for line in done.stdout.decode("latin-1").splitlines():
            fields = line.strip().split(None, 2)
            if len(fields) == 3 and fields[0] == name and fields[1] == "REG_SZ":
                return fields[2]
        return None

    def write_registry(self, values):
        """Wine: the values go into the prefix with `reg add` (natively the host
        takes them), into the registry view of the stub's width. HKLM\\Software
        has one view per width (a 32-bit program reads Wow6432Node): the other
        view gets the value marked with OTHER_VIEW, so that a stub reading the
        wrong one shows it. HKCU\\Software is one key for both widths."""
        other = 64 if self.bits == 32 else 32
        for key, name, data in values:
            views = [(self.bits, data)]
            if key.upper().startswith(("HKLM\\", "HKEY_LOCAL_MACHINE\\")):
                views.append((other, data + OTHER_VIEW))
            for bits, text in views:
                self.reg("add", key, "/v", name, "/d", text, "/f", "/reg:%d" % bits, stdout=subprocess.DEVNULL,
                         check=True)

    def stub(self):
        if self.name == "native":
            return sfxpack.stand_in_image()  # the host reads only its PE headers and what follows
        return self.stub_path.read_bytes()

    def set_dpi(self, dpi):
        """Wine: the screen's DPI for the programs started from now on."""
        self.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f",
                 stdout=subprocess.DEVNULL, check=True)

    def run(self, exe, script, shots, cwd, registry=(), temp=None, dpi=0, args="", launch_exit=0):
        env = dict(os.environ, TZ="UTC")
        if self.wine and dpi:
            self.set_dpi(dpi)
            try:
                return self.run(exe, script, shots, cwd, registry, temp, 0, args, launch_exit)
            finally:
                self.set_dpi(96)
        if self.name == "native":
            command = [self.args.host, str(exe), "--script", str(script), "--args", args,
                       "--launch-exit", str(launch_exit)]
            for value in registry:
                command += ["--reg"] + list(value)
            if temp:
                env["TMPDIR"] = str(temp)
        else:
            env = self.wine_env()
            self.write_registry(registry)
            command = [self.loader, str(self.robot), windows_path(exe), windows_path(script),
                       windows_path(shots), args]
        # Output goes to files, not pipes: Wine's helper processes may inherit
        # the handles and outlive the run.
        out_path, err_path = Path(cwd) / "stdout.txt", Path(cwd) / "stderr.txt"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            child = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=err)
            try:
                code = child.wait(timeout=SCENARIO_TIMEOUT)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait(timeout=10)
                code = None
        note = "" if code is not None else "\n(timed out after %d s)" % SCENARIO_TIMEOUT
        return (code, out_path.read_bytes().decode("utf-8", "replace"),
                err_path.read_bytes().decode("utf-8", "replace") + note)


def run_side(scenario, side, work, screens):
    """Runs one scenario on one side; returns a list of problems."""
    base = work / side.name / scenario.name
    if base.exists():
        shutil.rmtree(base)
    run_dir, dest, shots, temp = base / "run", base / "dest", base / "shots", base / "temp"
    if scenario.run_folder:
        run_dir = dest / scenario.run_folder
    for folder in (run_dir, dest, shots, temp):
        folder.mkdir(parents=True, exist_ok=True)
    variables = {"DEST": windows_path(dest), "WORK": windows_path(base), "RUN": windows_path(run_dir),
                 "TEMP": side.temp_folder(base), "SYSTEM": side.system_folder()}
    # The C: drive, which exists under Wine only; for the paths checked afterwards.
    c_drive = Path(os.environ.get("WINEPREFIX", "/nonexistent")) / "drive_c"
    places = dict(variables, C_DRIVE=str(c_drive if side.wine else base / "no-drive-c"))
    outside = [Path(substitute(path, places)) for path in scenario.outside]
    already = {path for path in outside if path.exists()}

    extra = [cases.Entry(scenario.launchee, side.launchee())] if scenario.launchee else []
    exe = run_dir / (scenario.name + ".exe")
    scenario.write_file(exe, side.stub(), variables, extra)
    # After the build: an archive made by another tool fills in what to expect.
    files = dict(scenario.files)
    if not scenario.temporary:
        files.update((os.path.join(scenario.launch_folder, entry.name), entry.data) for entry in extra)
    script = run_dir / "script.txt"
    script.write_text(substitute(scenario.script, variables), encoding="utf-8")
    for rel, content in scenario.before.items():
        target = dest / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content)
        os.utime(target, (0, 0))
    for name in scenario.planted:
        (run_dir / name).write_bytes(side.planted())
    for log in ("stdout.txt", "stderr.txt"):
        (run_dir / log).touch()
    made = tree(base)
    run_files = {str(path.relative_to(dest)) for path in run_dir.iterdir()} if scenario.run_folder else set()

    problems = []
    ports = side.ports() if scenario.devices else None
    if ports is not None:
        problems += check_ports(side, ports)
        if problems:
            return ["refusing to run a scenario with device names: " + p for p in problems]

    registry = [tuple(substitute(text, variables) for text in value) for value in scenario.registry]
    code, out, err = side.run(exe, script, shots, run_dir, registry, temp, scenario.dpi,
                              substitute(scenario.args, variables), scenario.launch_exit)
    if scenario.write:
        exe.unlink()  # a sparse file of gigabytes
    # The program's exit code, as the host or the robot saw it; theirs is
    # the program's (host) or 0 (robot) when the script had no problem.
    exits = [line.split("\t")[1] for line in err.splitlines() if line.startswith("exit\t")]
    program_code = int(exits[-1]) if exits else None
    if code != (program_code if side.name == "native" else 0):
        problems.append("the %s ended with %s" % ("host" if side.name == "native" else "robot", code))
    if program_code != scenario.exit_code:
        problems.append("exit code %s, expected %s" % (program_code, scenario.exit_code))
    transcript = [line.rstrip("\r") for line in out.splitlines()]
    expected = [line if line == REASON else substitute(line, variables) for line in scenario.transcript]
    # "${REASON}" stands for the system's text of an error under a box's
    # text: Wine's own wording on one side, the stand-in's on the other.
    transcript = [REASON if i < len(expected) and expected[i] == REASON and line and line[0] != "[" else line
                  for i, line in enumerate(transcript)]
    if transcript != expected:
        problems.append("transcript:\n      got      %r\n      expected %r" % (transcript, expected))
    for line in err.splitlines():
        if line.startswith("FAIL") or "timed out" in line:
            problems.append(line.strip())

    launch = tuple(substitute(text, variables) for text in scenario.launch)
    problems += check_launch(side, launch, substitute(scenario.started, variables), err,
                             dest / scenario.launch_folder if scenario.launchee else None)
    problems += check_install(side, scenario, run_dir)
    problems += check_files(scenario, dest, files, run_files)
    if scenario.temporary:
        left = sorted(p.name for p in side.temp_posix(base).glob("tsx*"))
        if left:
            problems.append("the temporary run's folder stayed: %s" % left)
    left = tree(base) - made - {p for p in tree(base) if p.startswith(("dest/", "shots/"))}
    if left:
        problems.append("written outside the destination: %s" % sorted(left))
    for path in outside:
        if path.exists() and path not in already:
            problems.append("written outside the destination: %s" % path)
            path.unlink()

    if ports is not None:
        for port in sorted(ports.iterdir()):
            if port.stat().st_size:
                problems.append("%d bytes reached the port %s" % (port.stat().st_size, port.name))
                port.write_bytes(b"")

    for bmp in sorted(shots.glob("*.bmp")):
        # The 64-bit stub's shots in the folder itself, the 32-bit one's in 32-bit/.
        folder = screens / "32-bit" if side.bits == 32 else screens
        folder.mkdir(parents=True, exist_ok=True)
        bmp_to_png(bmp, folder / (bmp.stem + ".png"))
    return problems


SIDES = {"native": ("native",), "wine64": ("wine64",), "wine32": ("wine32",), "wine": ("wine64", "wine32"),
         "both": ("native", "wine64", "wine32")}
PORTS = ["COM%d" % n for n in range(1, 10)] + ["LPT%d" % n for n in range(1, 10)]


def check_ports(side, folder):
    """Wine: every COM and LPT port of the prefix must lead to its file in
    folder, both in HKLM\\Software\\Wine\\Ports and in the device links
    the prefix made of it; otherwise a name like COM1 reaches a real port."""
    problems = []
    done = side.reg("query", r"HKLM\Software\Wine\Ports", stdout=subprocess.PIPE)
    values = {}
    for line in done.stdout.decode("latin-1").splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] == "REG_SZ":
            values[parts[0].upper()] = parts[2].strip()
    links = Path(os.environ["WINEPREFIX"]) / "dosdevices"
    for port in PORTS:
        target, link = folder / port, links / port.lower()
        led = os.readlink(link) if link.is_symlink() else None
        if values.get(port) != str(target) or led != str(target) or not target.is_file():
            problems.append("%s (registry %s, link %s)" % (port, values.get(port), led))
    if problems:
        return ["ports that do not lead to their files in %s: %s" % (folder, ", ".join(problems))]
    return []


def check_launch(side, launch, started, err, dest):
    """The program started after extraction, if any. Natively the host lists what
    it was asked to open or start; under Wine our launchee (in dest) writes received.txt
    there: command line, folder, its own path and its arguments (long forms)."""
    if side.name == "native":
        asked = [line.split("\t")[1:] for line in err.splitlines() if line.startswith("launch\t")]
        wanted = [["ShellExecuteExW", "open"] + list(launch) + ["5"]] if launch else []
        wanted += [["CreateProcessW", started, "5"]] if started else []
        # A "*" in what is wanted stands for any text (a folder's made-up name).
        if len(asked) == len(wanted) and all(
                len(a) == len(w) and all(fnmatch.fnmatchcase(x, y) for x, y in zip(a, w))
                for a, w in zip(asked, wanted)):
            return []
        if asked != wanted:
            return ["launches:\n      got      %r\n      expected %r" % (asked, wanted)]
        return []
    if dest is None or "*" in "".join(launch):
        return []  # a made-up folder, removed after the run: the exit code tells
    received = dest / "received.txt"
    deadline = time.time() + (LAUNCH_WAIT if launch else NO_LAUNCH_WAIT)
    while not received.exists() and time.time() < deadline:
        time.sleep(0.2)
    if not received.exists():
        return ["the command did not start %s" % launch[0]] if launch else []
    lines = received.read_bytes().decode("utf-8", "replace").split("\n")[:-1]
    received.unlink()
    if not launch:
        return ["a program was started although the run box was cleared: %r" % lines]
    program, parameters, folder = launch
    got = (lines[2] if len(lines) > 2 else "", " ".join(lines[3:]),
           lines[1] if len(lines) > 1 else "")
    # The current folder comes without the trailing backslash the shell was given.
    if got != (program, parameters, folder.rstrip("\\")):
        return ["started program received (path, arguments, folder) %r, expected %r (command line %r)"
                % (got, (program, parameters, folder.rstrip("\\")), lines[0] if lines else "")]
    return []


def check_install(side, scenario, run_dir):
    """Under Wine: the INF's registry value written by the setup library, and
    no marker of a program planted beside the combined file (which the system
    would have started in its place). The planted markers are looked for on
    both sides."""
    problems = []
    if side.wine and scenario.installed:
        key, name, text = scenario.installed
        deadline = time.time() + LAUNCH_WAIT
        got = side.read_registry(key, name)
        while got is None and time.time() < deadline:
            time.sleep(0.5)
            got = side.read_registry(key, name)
        if got != text:
            problems.append("the INF did not install: %s\\%s is %r, expected %r" % (key, name, got, text))
    for name in scenario.planted:
        marker = run_dir / (name + ".ran")
        if marker.exists():
            problems.append("the planted %s ran (its command line: %r)"
                            % (name, marker.read_bytes().decode("latin-1")))
            marker.unlink()
    return problems


def check_files(scenario, dest, files, ignored=()):
    problems = []
    expected = set(ignored)
    for rel in list(files) + list(ignored):
        expected.add(rel)
        parent = os.path.dirname(rel)
        while parent:
            expected.add(parent + "/")
            parent = os.path.dirname(parent)
    expected |= {d.rstrip("/") + "/" for d in scenario.dirs}
    found = tree(dest)
    found.discard("./")
    if found != expected:
        problems.append("destination holds %s, expected %s" % (sorted(found), sorted(expected)))
    for rel, content in files.items():
        path = dest / rel
        if path.is_file() and path.read_bytes() != content:
            problems.append("%s: content differs (%d bytes, expected %d)"
                            % (rel, path.stat().st_size, len(content)))
    for rel, when in scenario.times.items():
        path = dest / rel
        if path.exists():
            want = calendar.timegm(tuple(when) + (0, 0, 0))
            got = int(path.stat().st_mtime)
            if got != want:
                problems.append("%s: modified %d, expected %d (%s UTC)" % (rel, got, want, when))
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--side", choices=tuple(SIDES), default="native")
    parser.add_argument("--list", action="store_true", help="print the scenario names and stop")
    parser.add_argument("--host", default=str(ROOT / "build/native/sfxhost"))
    parser.add_argument("--win64", default=str(ROOT / "build/win64"), help="sfx64.exe and robot/ (64-bit)")
    parser.add_argument("--win32", default=str(ROOT / "build/win32"), help="sfx32.exe and robot/ (32-bit)")
    parser.add_argument("--wine64", default="/usr/lib/wine/wine64")
    parser.add_argument("--wine32", default="/usr/lib/wine/wine")
    parser.add_argument("--work", help="folder for the runs (default: a fresh temporary one)")
    parser.add_argument("--screens", default=str(ROOT / "build/screens"))
    parser.add_argument("names", nargs="*")
    args = parser.parse_args(argv)
    for name in ("host", "win64", "win32"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    scenarios = cases.scenarios()
    if args.list:
        for scenario in scenarios:
            print(scenario.name)
        return 0
    if args.names:
        unknown = set(args.names) - {s.name for s in scenarios}
        if unknown:
            print("unknown scenario(s): %s" % ", ".join(sorted(unknown)), file=sys.stderr)
            return 2
        scenarios = [s for s in scenarios if s.name in args.names]

    sides = [Side(n, args) for n in SIDES[args.side]]
    screens = Path(args.screens)
    screens.mkdir(parents=True, exist_ok=True)
    temporary = args.work is None
    work = Path(tempfile.mkdtemp(prefix="sfx-scenarios-") if temporary else args.work).resolve()
    passed = failed = 0
    try:
        for scenario in scenarios:
            problems = []
            for side in sides:
                problems += ["%s: %s" % (side.name, p) for p in run_side(scenario, side, work, screens)]
            if problems:
                failed += 1
                print("FAIL %s" % scenario.name)
                for problem in problems:
                    print("    " + problem)
            else:
                passed += 1
                print("PASS %s" % scenario.name)
            sys.stdout.flush()
    finally:
        if temporary and not failed:
            shutil.rmtree(work, ignore_errors=True)
        elif temporary:
            print("runs kept in %s" % work)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
