#!/usr/bin/env python3
"""Writes a combined self-extractor file: the stub image, the option header,
then a ZIP archive.

    sfxpack.py --stub STUB --zip ZIP -o OUT [--flags N] [--caption T]
               [--folder T] [--command T] [--message T] [--kind K]

The option header, little-endian: "MPV", the option byte, a reserved word,
the header's own length, then four counted texts (caption, default folder,
command, start message) and optional padding. Importable: option_header() and
combined() are what the scenario runner uses.
"""
import argparse
import sys

STUB_SIZE = 41984


def _counted(text):
    if len(text) > 255:
        raise ValueError("a header text holds at most 255 bytes")
    return bytes([len(text)]) + text


EXTRA_WAIT, EXTRA_TEMPORARY, EXTRA_NO_SWITCHES = 0x01, 0x02, 0x04


def extra_record(bits):
    """The extra record behind the texts: "TSXO", a length byte, the option bits."""
    return b"TSXO" + bytes([1, bits & 0xFF])


def option_header(flags=0, caption=b"", folder=b"", command=b"", message=b"", reserved=0,
                  padding=0, signature=b"MPV", header_size=None, extra=None):
    """The header bytes. header_size overrides the true length when given;
    extra (option bits) adds the extra record."""
    body = (_counted(caption) + _counted(folder) + _counted(command) + _counted(message)
            + (extra_record(extra) if extra is not None else b"") + b"\0" * padding)
    size = 8 + len(body) if header_size is None else header_size
    return (signature + bytes([flags & 0xFF]) + (reserved & 0xFFFF).to_bytes(2, "little")
            + (size & 0xFFFF).to_bytes(2, "little") + body)


def stand_in_image(size=STUB_SIZE):
    """Stub bytes for the native host: the headers of a PE32 image whose one
    section's raw data ends at `size`, then zeros. The host, like the stub,
    reads its option header where the image ends."""
    image = bytearray(size)
    pe, optional_size, first_section = 0x80, 0xE0, 0x200
    image[0:2] = b"MZ"
    image[0x3C:0x40] = pe.to_bytes(4, "little")
    image[pe:pe + 4] = b"PE\0\0"
    image[pe + 4:pe + 8] = (0x14C).to_bytes(2, "little") + (1).to_bytes(2, "little")
    image[pe + 20:pe + 22] = optional_size.to_bytes(2, "little")
    image[pe + 24:pe + 26] = (0x10B).to_bytes(2, "little")
    section = pe + 24 + optional_size
    image[section:section + 5] = b".text"
    image[section + 16:section + 24] = ((size - first_section).to_bytes(4, "little")
                                        + first_section.to_bytes(4, "little"))
    return bytes(image)


def combined(stub, header, archive):
    if len(stub) != STUB_SIZE:
        raise ValueError("the stub image must be %d bytes, not %d" % (STUB_SIZE, len(stub)))
    return stub + header + archive


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stub", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--flags", type=lambda v: int(v, 0), default=0)
    parser.add_argument("--caption", default="")
    parser.add_argument("--folder", default="")
    parser.add_argument("--command", default="")
    parser.add_argument("--message", default="")
    parser.add_argument("--kind", type=int, help="start message kind byte put before the message")
    args = parser.parse_args(argv)

    def text(value):
        return value.encode("cp1252")

    message = text(args.message)
    if args.kind is not None:
        message = bytes([args.kind]) + message
    header = option_header(args.flags, text(args.caption), text(args.folder), text(args.command), message)
    with open(args.stub, "rb") as f:
        stub = f.read()
    with open(args.zip, "rb") as f:
        archive = f.read()
    with open(args.output, "wb") as f:
        f.write(combined(stub, header, archive))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
