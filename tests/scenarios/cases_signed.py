"""Signed self-extractors: combined files signed with osslsigncode and a
certificate made here (openssl), as an author signs before handing the file
out, extracted on both sides; and a signed file changed afterwards, which the
size check refuses.

The stub's size check reads its own PE header for the certificate table, so
the native side too signs a file that carries a real image: that of the
scenario's stub (32- or 64-bit). Under Wine the file carries the stub of the
side, so every case is signed and run with each stub there. mksfx is taken
from $SFX_NATIVE_BUILD/tools/mksfx and the images from the win32 and win64
folders beside that build.
"""
import tempfile
from pathlib import Path

from cases import BAD_SIZE, CAPTION, FINISHED, FINISHED_STEP, Entry, Scenario, zip_bytes
from cases_tools import MKSFX, NATIVE, run, scratch
import sfxpack

IMAGES = {32: NATIVE.parent / "win32" / "sfx32.exe", 64: NATIVE.parent / "win64" / "sfx64.exe"}
PAYLOAD = {"readme.txt": b"Signed and sealed.\r\n", "docs/notes.txt": b"".join(b"note %d\r\n" % i for i in range(300))}
BAD_SIZE_STEP = """
window Error..
  text Incorrect file size, please try to download this file again.
  press 1
"""

_certificate = []


def certificate():
    """A throw-away self-signed certificate and its key, made once."""
    if not _certificate:
        folder = scratch() / "signer"
        folder.mkdir()
        run("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
            " -subj '/CN=Tessil test signer'", folder)
        _certificate.extend([folder / "cert.pem", folder / "key.pem"])
    return _certificate


def sign(source, target, nest=False):
    cert, key = certificate()
    run(["osslsigncode", "sign"] + (["-nest"] if nest else []) + ["-certs", str(cert), "-key", str(key),
        "-n", CAPTION, "-in", str(source), "-out", str(target)], source.parent)


def signed_case(name, bits=64, builder="mksfx", signatures=1, appended=b""):
    """builder: "mksfx" (a multiple of 8 bytes already) or "sfxpack" (the
    signer pads it with zeros first)."""

    def make(scenario, stub, variables):
        work = Path(tempfile.mkdtemp(dir=scratch()))
        # The signer wants a whole program: the native side signs the real image too.
        image = Path(IMAGES[bits]).read_bytes() if stub == sfxpack.stand_in_image() else stub
        folder = scenario.folder
        for key, value in variables.items():
            folder = folder.replace("${%s}" % key, value)
        plain = work / "plain.exe"
        if builder == "mksfx":
            (work / "stub.exe").write_bytes(image)
            for rel, data in PAYLOAD.items():
                (work / "signed" / rel).parent.mkdir(parents=True, exist_ok=True)
                (work / "signed" / rel).write_bytes(data)
            run([str(MKSFX), "--stub", str(work / "stub.exe"), "--caption", CAPTION, "--default-folder", folder,
                 "-o", str(plain), str(work / "signed")], work)
        else:
            # Another builder's file, 5 bytes past a multiple of 8 (its comment
            # chosen so): the signer adds 3 zero bytes before the table.
            header = sfxpack.option_header(0, CAPTION.encode(), folder.encode("cp1252"))
            archive = zip_bytes([Entry("signed/" + rel, data) for rel, data in PAYLOAD.items()])
            comment = b"c" * ((5 - len(image) - len(header) - len(archive)) % 8)
            archive = archive[:-2] + len(comment).to_bytes(2, "little") + comment
            plain.write_bytes(sfxpack.combined(image, header, archive))
        previous = plain
        for n in range(signatures):
            target = work / ("signed%d.exe" % n)
            sign(previous, target, nest=n > 0)
            previous = target
        return previous.read_bytes() + appended

    fails = bool(appended)
    return Scenario(
        name=name, caption=CAPTION, make=make, exit_code=2 if fails else 0,
        script=BAD_SIZE_STEP if fails else "\nwindow %s\n  press 1\n" % CAPTION + FINISHED_STEP,
        transcript=[BAD_SIZE] if fails else [FINISHED],
        files={} if fails else {"signed/" + rel: data for rel, data in PAYLOAD.items()})


def signed_scenarios():
    return [
        signed_case("signed-stub64"),
        signed_case("signed-stub32", bits=32),
        signed_case("signed-nested", signatures=2),
        signed_case("signed-after-signer-padding", builder="sfxpack"),
        signed_case("signed-one-byte-appended", appended=b"!"),
    ]
