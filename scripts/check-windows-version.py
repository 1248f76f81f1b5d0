#!/usr/bin/env python3
"""Checks the version resource of a Windows DLL or program, read straight from the file:
the fixed FileVersion and ProductVersion, and the strings FileVersion, ProductVersion,
ProductName, FileDescription and OriginalFilename.

    check-windows-version.py FILE VERSION

VERSION is the project version (1.0.0); OriginalFilename must be FILE's own name."""
import os
import struct
import sys


class Failure(Exception):
    pass


def sections_and_resource_directory(data):
    if data[:2] != b"MZ":
        raise Failure("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise Failure("no PE signature")
    section_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if resource_size == 0:
        raise Failure("no resources")
    sections = []
    table = optional + optional_size
    for index in range(section_count):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, table + 40 * index + 8)
        sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer))
    return sections, resource_rva


def file_offset(sections, rva):
    for virtual_address, size, raw_pointer in sections:
        if virtual_address <= rva < virtual_address + size:
            return rva - virtual_address + raw_pointer
    raise Failure("address %#x lies in no section" % rva)


def version_block(data):
    sections, resource_rva = sections_and_resource_directory(data)
    base = file_offset(sections, resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * index)
            yield name, target

    def first_leaf(target):
        while target & 0x80000000:
            target = next(entries(target & 0x7FFFFFFF))[1]
        rva, size = struct.unpack_from("<II", data, base + target)
        offset = file_offset(sections, rva)
        return data[offset:offset + size]

    for name, target in entries(0):
        if name == 16:  # RT_VERSION
            return first_leaf(target)
    raise Failure("no version resource")


def parse_block(block, offset=0):
    """One VS_VERSIONINFO-style block: (key, value bytes, is_text, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", block, offset)
    end = offset + length
    key_end = offset + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[offset + 6:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = block[position:position + value_bytes]
    position = (position + value_bytes + 3) & ~3
    children = []
    while position < end:
        child, child_end = parse_block(block, position)
        children.append(child)
        position = (child_end + 3) & ~3
    return (key, value, kind == 1, children), end


def check(path, version):
    with open(path, "rb") as handle:
        data = handle.read()
    (key, fixed, _, children), _ = parse_block(version_block(data))
    if key != "VS_VERSION_INFO":
        raise Failure("the version resource starts with %r" % key)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    if signature != 0xFEEF04BD:
        raise Failure("no VS_FIXEDFILEINFO")
    dotted = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[3]:
                for name, value, _, _ in table[3]:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    expected = {
        "fixed FileVersion": (dotted(file_ms, file_ls), version + ".0"),
        "fixed ProductVersion": (dotted(product_ms, product_ls), version + ".0"),
        "FileVersion": (strings.get("FileVersion"), version),
        "ProductVersion": (strings.get("ProductVersion"), version),
        "ProductName": (strings.get("ProductName"), "VELMORA"),
        "OriginalFilename": (strings.get("OriginalFilename"), os.path.basename(path)),
    }
    wrong = ["%s is %r, not %r" % (name, actual, wanted) for name, (actual, wanted) in expected.items()
             if actual != wanted]
    if not strings.get("FileDescription"):
        wrong.append("FileDescription is empty")
    if wrong:
        raise Failure("; ".join(wrong))
    return strings


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, version = sys.argv[1:]
    try:
        strings = check(path, version)
    except (Failure, struct.error, UnicodeDecodeError) as error:
        sys.exit("FAIL: %s: %s" % (path, error))
    print("%s: version %s, %s (%s)" % (path, version, strings["OriginalFilename"], strings["FileDescription"]))


if __name__ == "__main__":
    main()
