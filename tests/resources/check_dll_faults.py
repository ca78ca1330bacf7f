#!/usr/bin/env python3
"""Plants one fault at a time in copies of the 32-bit TESSALY.dll and checks that it is caught.

    check_dll_faults.py SCRIPTS DLL SCRATCH

Faults the product must not have (a missing bitmap, a wrong depth or language, a changed
version string, a debug section) must fail scripts/check-dll and show in its message. Damage
(truncation, offsets out of range, loops) must make scripts/pe_resources.py stop with one line
that names the problem, exit status 1 and no traceback.
"""
import struct
import subprocess
import sys
from pathlib import Path

scripts, dll, scratch = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
sys.path.insert(0, str(scripts))
from pe_resources import PeFile  # noqa: E402

original = dll.read_bytes()
pe = PeFile(original)
resources = {(r.type, r.name): r for r in pe.resources}
background, switch, credits = (resources[(2, n)] for n in (128, 129, 130))
version = resources[(16, 1)]
section_headers = {name: header for name, *_, header in pe.sections}


def patched(*changes):
    """A copy of the DLL with each (file offset, bytes) written over it."""
    data = bytearray(original)
    for offset, value in changes:
        data[offset:offset + len(value)] = value
    return bytes(data)


def word(value):
    return struct.pack("<I", value)


def utf16(text):
    return text.encode("utf-16-le")


product_name = original.index(utf16("Tamrix Zub"), version.offset)

# (what, file contents, what check-dll must say; None: it must pass)
PRODUCT_FAULTS = [
    ("the DLL as built", original, None),
    ("switch with 4 bits", patched((switch.offset + 14, struct.pack("<H", 4))),
     "+bitmap 129, language 1031: 16 x 66, 4 bits"),
    ("credits missing: filed as 131", patched((credits.entries[1], word(131))),
     "-bitmap 130, language 1031"),
    ("background 279 wide", patched((background.offset + 4, word(279))),
     "+bitmap 128, language 1031: 279 x 198, 24 bits"),
    ("version under language 1033", patched((version.entries[2], word(1033))),
     "+version 1, language 1033"),
    ("product name changed", patched((product_name, utf16("Tamrix Zuc"))),
     '+version 1, string 000004e4 "ProductName": "Tamrix Zuc"'),
    ("a debug section", patched((section_headers[".CRT"], b".debug_a")),
     "carries debug information: sections .debug_a"),
]

root = pe.resource_base
# (what, file contents, a part of the one line pe_resources.py must print)
DAMAGE = [
    ("an empty file", b"", "DOS header"),
    ("not a PE file", b"PK" + original[2:], "no MZ header"),
    ("cut inside the DOS header", original[:0x30], "past the end of the file"),
    ("cut inside the section table", original[:section_headers[".rsrc"] + 20],
     "section header 9"),
    ("cut inside the resources", original[:background.offset + 1000], "past the end of the file"),
    ("one byte short", original[:-1], "past the end of the file"),
    ("a section larger than the file", patched((section_headers[".reloc"] + 16, word(1 << 24))),
     "data of section .reloc"),
    ("PE header offset out of range", patched((0x3C, word(0xFFFFFFF0))), "PE signature"),
    ("65535 named types", patched((root + 12, struct.pack("<H", 0xFFFF))),
     "stands among the named entries"),
    ("a name leading back to the root", patched((switch.entries[1] + 4, word(0x80000000))),
     "reached twice"),
    ("a language leading to a directory", patched((version.entries[2] + 4, word(0x80000000))),
     "should lead to data"),
    ("bitmap data larger than its section", patched((credits.leaf + 4, word(0x7FFFFFFF))),
     "runs past the data of section .rsrc"),
    ("a type name past the resources", patched((background.entries[0], word(0xFFFFFFF0))),
     "type name"),
    ("bitmap header of 65535 bytes", patched((switch.offset, word(0xFFFF))),
     "bitmap header of 65535 bytes"),
    ("version block longer than its data", patched((version.offset, struct.pack("<H", 0xFFFF))),
     "does not fit its parent"),
]

scratch.mkdir(parents=True, exist_ok=True)
failures = []
for index, (what, contents, expected) in enumerate(PRODUCT_FAULTS):
    copy = scratch / f"product{index}.dll"
    copy.write_bytes(contents)
    run = subprocess.run([str(scripts / "check-dll"), str(copy)], capture_output=True, text=True)
    said = run.stdout + run.stderr
    if expected is None and run.returncode != 0:
        failures.append(f"{what}: check-dll failed:\n{said}")
    elif expected is not None and (run.returncode == 0 or expected not in said):
        failures.append(f"{what}: check-dll did not say {expected!r}:\n{said}")
for index, (what, contents, expected) in enumerate(DAMAGE):
    copy = scratch / f"damaged{index}.dll"
    copy.write_bytes(contents)
    run = subprocess.run([sys.executable, str(scripts / "pe_resources.py"), str(copy)],
                         capture_output=True, text=True)
    lines = run.stderr.splitlines()
    if (run.returncode != 1 or run.stdout or len(lines) != 1
            or not lines[0].startswith("pe_resources.py: ") or expected not in lines[0]):
        failures.append(f"{what}: expected one line with {expected!r} and exit status 1, got "
                        f"{run.returncode}:\n{run.stderr}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
