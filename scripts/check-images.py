#!/usr/bin/env python3
"""Checks the stub images: exact size, the image's own end (the furthest end
of a section's raw data, where the stub looks for its option header) at the
end of the file, GUI subsystem, only KnownDLLs imported
(the system always takes those from its own folder, never from beside a
program started in a download folder), and none of the ZIP signatures the
walk and the size check look for (the stub must never find itself when it
scans its own file).

Usage: check-images.py IMAGE...   (exit 1 on the first problem found)
"""
import struct
import sys

STUB_SIZE = 41984
FORBIDDEN = {b"PK\x03\x04": "local header signature", b"PK\x05\x06": "end record signature"}
# KnownDLLs only: comctl32.dll, for one, is not among them.
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "advapi32.dll", "gdi32.dll", "ole32.dll"}


def imports(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", "no PE signature"
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", image, opt)[0]
    subsystem = struct.unpack_from("<H", image, opt + 68)[0]
    data_dirs = opt + (96 if magic == 0x10B else 112)
    import_rva = struct.unpack_from("<I", image, data_dirs + 8)[0]
    table = opt + optional_size

    def offset(rva):
        for i in range(sections):
            s = table + 40 * i
            vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", image, s + 8)
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return rva - vaddr + raddr
        raise ValueError("rva %x outside the sections" % rva)

    image_end = max(sum(struct.unpack_from("<II", image, table + 40 * i + 16)) for i in range(sections))
    names = []
    if import_rva:
        at = offset(import_rva)
        while True:
            name_rva = struct.unpack_from("<I", image, at + 12)[0]
            if name_rva == 0:
                break
            end = image.index(b"\0", offset(name_rva))
            names.append(image[offset(name_rva):end].decode().lower())
            at += 20
    return subsystem, names, image_end


def check(path):
    image = open(path, "rb").read()
    if len(image) != STUB_SIZE:
        return "%s is %d bytes, not %d" % (path, len(image), STUB_SIZE)
    for run, what in FORBIDDEN.items():
        at = image.find(run)
        if at >= 0:
            return "%s holds the %s at offset %d" % (path, what, at)
    subsystem, dlls, image_end = imports(image)
    if image_end != len(image):
        return "%s: its sections end at %d, not at the end of the file" % (path, image_end)
    if subsystem != 2:
        return "%s is not a GUI program (subsystem %d)" % (path, subsystem)
    foreign = [d for d in dlls if d not in KNOWN_DLLS]
    if foreign:
        return "%s imports %s" % (path, ", ".join(foreign))
    print("%s: %d bytes, GUI, imports %s" % (path, len(image), ", ".join(dlls)))
    return None


def main():
    problems = [p for p in (check(path) for path in sys.argv[1:]) if p]
    for p in problems:
        print("FAIL:", p)
    return 1 if problems or len(sys.argv) < 2 else 0


if __name__ == "__main__":
    sys.exit(main())
