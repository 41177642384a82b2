"""Prints what the image checks read of a Windows program, one fact a line,
read with pefile:

  machine i386|0xNNNN    the COFF header's machine
  format PE32|PE32+      the optional header's magic
  subsystem N            the optional header's subsystem
  import DLL FUNCTION    each function imported by name (by ordinal: #N)

    image_facts.py EXE
"""

import sys

import pefile

image = pefile.PE(sys.argv[1], fast_load=True)
image.parse_data_directories(
    directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
machine = image.FILE_HEADER.Machine
print("machine", "i386" if machine == 0x14C else hex(machine))
print("format", {0x10B: "PE32", 0x20B: "PE32+"}.get(image.OPTIONAL_HEADER.Magic, "other"))
print("subsystem", image.OPTIONAL_HEADER.Subsystem)
for dll in getattr(image, "DIRECTORY_ENTRY_IMPORT", []):
    for function in dll.imports:
        name = function.name.decode() if function.name else f"#{function.ordinal}"
        print("import", dll.dll.decode(), name)
