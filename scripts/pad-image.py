#!/usr/bin/env python3
"""Pads a linked stub image with zero bytes to its fixed size and makes the
padding part of the image: the last section's raw data grows over it, so that
the end of the image by its own PE headers is the end of the file, where the
stub looks for its option header. The PE checksum is made anew. Fails when the
linked image is already larger, or when the padding would run past the last
section's place in memory.

First, when the PE headers fit in fewer 512-byte blocks without the DOS
program that the linker puts between the DOS header and the PE signature,
the program is dropped: the PE signature follows the DOS header, and every
section's raw data moves up by what the headers gave up (the 32-bit stub's
five sections: 1,024 bytes of headers become 512).

    pad-image.py IMAGE SIZE
"""
import os
import struct
import sys


def pe_checksum(data, field):
    """The PE checksum: 16-bit words summed with their carries folded in, the
    checksum field taken as zero, then the file's length added."""
    data = data[:field] + b"\0\0\0\0" + data[field + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def compact_headers(data):
    """The image without its DOS program, when that makes its headers smaller;
    else the image as it was."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    file_alignment, = struct.unpack_from("<I", data, optional + 36)
    headers_size, = struct.unpack_from("<I", data, optional + 60)
    headers_end = optional + optional_size + 40 * sections
    compact_end = 0x40 + headers_end - pe
    compact_size = -(-compact_end // file_alignment) * file_alignment
    if pe <= 0x40 or compact_size >= headers_size:
        return data
    if any(data[headers_end:headers_size]):
        raise SystemExit("headers hold more than the section table: not compacted")
    # Data directories that hold file offsets (the certificate table, debug
    # data) would have to move too: a freshly linked stub has none.
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    for index in (4, 6):
        if any(data[directories + 8 * index:directories + 8 * index + 8]):
            raise SystemExit("data directory %d holds file offsets: not compacted" % index)
    shift = headers_size - compact_size
    compact = bytearray(data[:0x40]) + data[pe:headers_end]
    compact += b"\0" * (compact_size - len(compact)) + data[headers_size:]
    struct.pack_into("<I", compact, 0x3C, 0x40)
    # The DOS header now describes a DOS file of the header alone.
    struct.pack_into("<HH", compact, 2, 0x40, 1)
    optional = 0x40 + 24
    struct.pack_into("<I", compact, optional + 60, compact_size)
    table = optional + optional_size
    for i in range(sections):
        raw_at = table + 40 * i + 20
        at, = struct.unpack_from("<I", compact, raw_at)
        if at:
            struct.pack_into("<I", compact, raw_at, at - shift)
    return compact


def main(image, size):
    with open(image, "rb") as f:
        data = compact_headers(bytearray(f.read()))
    linked = len(data)
    if linked > size:
        print("%s: linked image is %d bytes, more than the %d the stub may take" % (image, linked, size),
              file=sys.stderr)
        os.remove(image)
        return 1
    print("stub image %s: %d bytes linked, %d spare of %d" % (os.path.basename(image), linked, size - linked, size))
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    section_alignment = struct.unpack_from("<I", data, pe + 24 + 32)[0]
    table = pe + 24 + optional_size
    entries = [table + 40 * i for i in range(sections)]
    last = max(entries, key=lambda e: struct.unpack_from("<I", data, e + 20)[0])
    virtual_size, _, raw_size, raw_at = struct.unpack_from("<IIII", data, last + 8)
    if raw_at + raw_size != linked:
        print("%s: the last section does not end the file" % image, file=sys.stderr)
        return 1
    raw_size += size - linked
    span = -(-max(virtual_size, 1) // section_alignment) * section_alignment
    if raw_size > span:
        print("%s: %d bytes of padding run past the last section's %d bytes in memory"
              % (image, size - linked, span), file=sys.stderr)
        os.remove(image)
        return 1
    struct.pack_into("<I", data, last + 16, raw_size)
    data += b"\0" * (size - linked)
    checksum = pe + 24 + 64
    struct.pack_into("<I", data, checksum, pe_checksum(bytes(data), checksum))
    with open(image, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
