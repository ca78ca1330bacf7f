#!/usr/bin/env python3
"""Lists the sections and the resources of a Windows PE file (a DLL or a program).

    pe_resources.py FILE

prints one line per section and per resource, in file order:

    section .rsrc
    bitmap 128, language 1031: 280 x 198, 24 bits
    version 1, language 1031: file 1.0.0.0, product 5.1.0.0, flags 0x0, os 0x4, type 0x2
    version 1, string 000004e4 "ProductName": "Tamrix Zub"
    version 1, translation 0x0000 0x04e4
    resource 24 1, language 1033: 381 bytes          (any other type: its number or name)

The file comes from outside, so nothing in it is trusted: every offset and length is checked
before it is used, and a truncated or malformed file ends the program with one line on
standard error that says what is wrong, and exit status 1.
"""
import struct
import sys
from pathlib import Path

RT_BITMAP, RT_VERSION = 2, 16
# A resource tree has three levels, type, name and language; the leaves describe the data.
LEVELS = ("type", "name", "language")


class PeError(Exception):
    """What makes the file unreadable, said for a person."""


class PeFile:
    def __init__(self, data):
        self.data = data
        # (name, virtual address, virtual size, file offset, file size, header's file offset)
        self.sections = []
        self.resources = []  # one Resource per leaf of the resource tree, in tree order
        self._read_headers()
        self._read_resources()

    # --- bounds-checked access ---------------------------------------------------------------

    def read(self, offset, size, what):
        if offset < 0 or size < 0 or offset + size > len(self.data):
            raise PeError(f"{what} at file offset {offset:#x} ({size} bytes) lies past the end "
                          f"of the file ({len(self.data)} bytes)")
        return self.data[offset:offset + size]

    def unpack(self, layout, offset, what):
        return struct.unpack(layout, self.read(offset, struct.calcsize(layout), what))

    def file_offset(self, rva, size, what):
        """The file offset of size bytes at virtual address rva, all inside one section."""
        for name, address, virtual_size, raw_offset, raw_size, _ in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                if rva + size > address + raw_size:
                    raise PeError(f"{what} at address {rva:#x} ({size} bytes) runs past the "
                                  f"data of section {name}")
                return raw_offset + rva - address
        raise PeError(f"{what} at address {rva:#x} lies in no section")

    # --- headers and sections ----------------------------------------------------------------

    def _read_headers(self):
        if self.read(0, 2, "DOS header") != b"MZ":
            raise PeError("not a PE file: no MZ header")
        (pe_offset,) = self.unpack("<I", 0x3C, "PE header offset")
        if self.read(pe_offset, 4, "PE signature") != b"PE\0\0":
            raise PeError(f"no PE signature at file offset {pe_offset:#x}")
        (_, section_count, _, symbols_offset, symbol_count, optional_size, _) = self.unpack(
            "<HHIIIHH", pe_offset + 4, "COFF header")
        optional = pe_offset + 24
        (magic,) = self.unpack("<H", optional, "optional header")
        directories = {0x10B: 96, 0x20B: 112}.get(magic)
        if directories is None:
            raise PeError(f"optional header magic {magic:#x} is neither PE32 nor PE32+")
        if optional_size < directories:
            raise PeError(f"optional header of {optional_size} bytes is too short")
        (directory_count,) = self.unpack("<I", optional + directories - 4, "optional header")
        directory_count = min(directory_count, (optional_size - directories) // 8)
        self.resource_rva, self.resource_size = 0, 0
        if directory_count > 2:
            self.resource_rva, self.resource_size = self.unpack(
                "<II", optional + directories + 2 * 8, "resource directory entry")
        table = optional + optional_size
        headers = [self.unpack("<8sIIII", table + 40 * index, f"section header {index}")
                   for index in range(section_count)]
        for index, (raw_name, virtual_size, address, raw_size, raw_offset) in enumerate(headers):
            name = self._section_name(raw_name, symbols_offset, symbol_count)
            self.read(raw_offset, raw_size, f"data of section {name}")
            self.sections.append(
                (name, address, virtual_size, raw_offset, raw_size, table + 40 * index))

    def _section_name(self, raw_name, symbols_offset, symbol_count):
        name = raw_name.rstrip(b"\0")
        if name.startswith(b"/"):
            # A longer name lives in the string table after the COFF symbols, which starts
            # with its own size: "/4" is the name's offset there.
            if not name[1:].isdigit() or symbols_offset == 0:
                raise PeError(f"section name {name!r} refers to no string table")
            strings = symbols_offset + 18 * symbol_count
            (size,) = self.unpack("<I", strings, "string table")
            table = self.read(strings, size, "string table")
            start = int(name[1:])
            end = table.find(b"\0", start)
            if start < 4 or end < 0:
                raise PeError(f"section name {name!r} lies outside the string table")
            name = table[start:end]
        try:
            return name.decode("ascii")
        except UnicodeDecodeError:
            raise PeError(f"section name {name!r} is not ASCII text") from None

    # --- the resource tree -------------------------------------------------------------------

    def _read_resources(self):
        if self.resource_rva == 0:
            return
        self.resource_base = self.file_offset(self.resource_rva, self.resource_size,
                                              "resource section")
        self._visited = set()
        self._read_directory(0, [], [])

    def _in_resources(self, offset, size, what):
        if offset + size > self.resource_size:
            raise PeError(f"{what} at resource offset {offset:#x} lies past the resources' end")
        return self.resource_base + offset

    def _read_directory(self, offset, path, entries):
        level = LEVELS[len(path)]
        # A tree never shares a directory; a file that does could make the walk endless.
        if offset in self._visited:
            raise PeError(f"resource {level} directory at resource offset {offset:#x} is "
                          "reached twice")
        self._visited.add(offset)
        where = self._in_resources(offset, 16, f"{level} directory")
        named, numbered = self.unpack("<12xHH", where, f"{level} directory")
        for index in range(named + numbered):
            entry = self._in_resources(offset + 16 + 8 * index, 8, f"{level} entry")
            name_field, target = self.unpack("<II", entry, f"{level} entry")
            key = self._entry_name(name_field, level)
            if bool(name_field & 0x80000000) != (index < named):
                raise PeError(f"resource {level} entry {key} stands among the "
                              + ("named" if index < named else "numbered") + " entries")
            subdirectory = bool(target & 0x80000000)
            if subdirectory != (len(path) < 2):
                raise PeError(f"resource {level} entry {key} should lead to "
                              + ("a directory" if len(path) < 2 else "data"))
            if subdirectory:
                self._read_directory(target & 0x7FFFFFFF, path + [key], entries + [entry])
            else:
                self.resources.append(self._read_leaf(target, path + [key], entries + [entry]))

    def _entry_name(self, field, level):
        if not field & 0x80000000:
            return field
        offset = field & 0x7FFFFFFF
        (length,) = self.unpack("<H", self._in_resources(offset, 2, f"{level} name"),
                                f"{level} name")
        raw = self.read(self._in_resources(offset + 2, 2 * length, f"{level} name"), 2 * length,
                        f"{level} name")
        return '"' + utf16(raw, f"{level} name") + '"'

    def _read_leaf(self, offset, path, entries):
        leaf = self._in_resources(offset, 16, "resource data entry")
        rva, size = self.unpack("<II", leaf, "resource data entry")
        name = " ".join(str(key) for key in path)
        data_offset = self.file_offset(rva, size, f"data of resource {name}")
        return Resource(path, data_offset, size, entries, leaf)

    # --- what the resources say --------------------------------------------------------------

    def describe(self):
        lines = [f"section {name}" for name, *_ in self.sections]
        for resource in self.resources:
            data = self.read(resource.offset, resource.size, "resource data")
            head = f"{resource.name}, language {resource.language}"
            if resource.type == RT_BITMAP:
                lines.append(f"bitmap {head}: {describe_bitmap(data)}")
            elif resource.type == RT_VERSION:
                fixed, texts = describe_version(data)
                lines.append(f"version {head}: {fixed}")
                lines += [f"version {resource.name}, {text}" for text in texts]
            else:
                lines.append(f"resource {resource.type} {head}: {resource.size} bytes")
        return lines


class Resource:
    """One resource; the file offsets let a test plant faults in a copy of the file."""

    def __init__(self, path, offset, size, entries, leaf):
        self.type, self.name, self.language = path
        self.offset, self.size = offset, size  # file offset and size of the data
        self.entries = entries  # file offsets of its type, name and language entries
        self.leaf = leaf  # file offset of its data entry


def utf16(raw, what):
    try:
        return raw.decode("utf-16-le")
    except UnicodeDecodeError:
        raise PeError(f"{what} is not UTF-16 text") from None


def describe_bitmap(data):
    """A bitmap resource is a BMP file without its 14-byte file header."""
    if len(data) < 40:
        raise PeError(f"bitmap of {len(data)} bytes is shorter than its header")
    header_size, width, height, planes, bits, compression, _, _, _, used = struct.unpack_from(
        "<IiiHHIIiiI", data)
    if header_size < 40 or header_size > len(data) or planes != 1:
        raise PeError(f"bitmap header of {header_size} bytes with {planes} planes")
    if bits not in (1, 4, 8, 16, 24, 32) or width <= 0 or height == 0:
        raise PeError(f"bitmap of {width} x {height} pixels, {bits} bits")
    colours = (used or 1 << bits) if bits <= 8 else 0
    if compression == 0:
        needed = header_size + 4 * colours + (width * bits + 31) // 32 * 4 * abs(height)
        if needed > len(data):
            raise PeError(f"bitmap of {width} x {height} x {bits} needs {needed} bytes, "
                          f"has {len(data)}")
    return f"{width} x {abs(height)}, {bits} bits"


def version_block(data, offset, end, what):
    """One node of the version tree: (key, value bytes, children's span, end of the node)."""
    if offset + 6 > end:
        raise PeError(f"{what} runs past its parent")
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    stop = offset + length
    if length < 6 or stop > end:
        raise PeError(f"{what} of {length} bytes does not fit its parent")
    key_end = offset + 6
    while True:
        if key_end + 2 > stop:
            raise PeError(f"{what} has an unterminated key")
        if data[key_end:key_end + 2] == b"\0\0":
            break
        key_end += 2
    key = utf16(data[offset + 6:key_end], f"key of {what}")
    value_start = (key_end + 2 + 3) & ~3
    value_end = value_start + (2 * value_length if kind == 1 else value_length)
    if value_end > stop:
        raise PeError(f"value of {what} {key!r} runs past its block")
    return key, data[value_start:value_end], ((value_end + 3) & ~3, stop), (stop + 3) & ~3


def version_children(data, span, what):
    offset, stop = span
    while offset < stop:
        key, value, children, offset = version_block(data, offset, stop, what)
        yield key, value, children


def describe_version(data):
    key, value, children, _ = version_block(data, 0, len(data), "version resource")
    if key != "VS_VERSION_INFO" or len(value) != 52:
        raise PeError(f"version resource starts with {key!r} and {len(value)} value bytes")
    (signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, system,
     kind, _, _, _) = struct.unpack("<13I", value)
    if signature != 0xFEEF04BD:
        raise PeError(f"version resource signature {signature:#x}")

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    fixed = (f"file {dotted(file_ms, file_ls)}, product {dotted(product_ms, product_ls)}, "
             f"flags {flags:#x}, os {system:#x}, type {kind:#x}")
    texts = []
    for name, _, grandchildren in version_children(data, children, "version block"):
        if name == "StringFileInfo":
            for table, _, strings in version_children(data, grandchildren, "string table"):
                for entry, text, _ in version_children(data, strings, "version string"):
                    text = utf16(text, f"version string {entry!r}").split("\0")[0]
                    texts.append(f'string {table} "{entry}": "{text}"')
        elif name == "VarFileInfo":
            for var, pairs, _ in version_children(data, grandchildren, "version variable"):
                words = struct.unpack(f"<{len(pairs) // 2}H", pairs[:len(pairs) // 2 * 2])
                texts.append(f"{var.lower()} " + " ".join(f"{word:#06x}" for word in words))
    return fixed, texts


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pe_resources.py FILE")
    path = sys.argv[1]
    try:
        lines = PeFile(Path(path).read_bytes()).describe()
    except OSError as error:
        sys.exit(f"pe_resources.py: {path}: {error.strerror}")
    except PeError as error:
        sys.exit(f"pe_resources.py: {path}: {error}")
    except (struct.error, ValueError, IndexError) as error:
        # Every read above is checked first; this only keeps an oversight from becoming a
        # traceback.
        sys.exit(f"pe_resources.py: {path}: malformed file ({error})")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
