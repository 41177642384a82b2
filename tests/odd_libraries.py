"""Makes, from the built test libraries, gamex86.dll files whose export
tables or framing a reader of text or a careless reader of PE files gets
wrong, each as LIBRARIES/<kind>/gamex86.dll beside the built kinds:

  cut_short              undecorated, its last 2125 bytes gone
  archive                an ar archive holding undecorated
  amd64                  undecorated, its machine field saying x86-64
  small_export_size      undecorated, its export directory's size field 8
  line_feed_name         with_init's Init renamed "A\\nit", and its name
                         pointer to _GetGameAPI moved one byte on, so
                         that it reads GetGameAPI
  objdump_line_in_name   with_init's name pointer to Init moved to
                         "Init\\n\\t[   1] GetGameAPI", written in the
                         headers' padding

    odd_libraries.py LIBRARIES
"""

import os
import struct
import sys

import pefile

EXPORT = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]


def read(libraries, kind):
    with open(os.path.join(libraries, kind, "gamex86.dll"), "rb") as stream:
        return bytearray(stream.read())


def write(libraries, kind, data):
    os.makedirs(os.path.join(libraries, kind))
    with open(os.path.join(libraries, kind, "gamex86.dll"), "wb") as stream:
        stream.write(data)


def name_pointers(image):
    """The file offsets of the export name pointers, in the table's order."""
    directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[EXPORT].VirtualAddress
    count = image.get_dword_at_rva(directory + 24)
    table = image.get_offset_from_rva(image.get_dword_at_rva(directory + 32))
    return [table + 4 * index for index in range(count)]


def pointed_name(image, data, pointer):
    rva = struct.unpack_from("<I", data, pointer)[0]
    return image.get_offset_from_rva(rva), image.get_string_at_rva(rva)


def main():
    libraries = sys.argv[1]

    undecorated = read(libraries, "undecorated")
    write(libraries, "cut_short", undecorated[:-2125])

    header = b"gamex86.dll/    " + b"0           0     0     100644  " + \
        f"{len(undecorated):<10}".encode() + b"`\n"
    write(libraries, "archive", b"!<arch>\n" + header + undecorated)

    image = pefile.PE(data=bytes(undecorated), fast_load=True)
    amd64 = bytearray(undecorated)
    struct.pack_into("<H", amd64, image.FILE_HEADER.get_file_offset(), 0x8664)
    write(libraries, "amd64", amd64)

    small = bytearray(undecorated)
    size_field = image.OPTIONAL_HEADER.DATA_DIRECTORY[EXPORT].get_file_offset() + 4
    struct.pack_into("<I", small, size_field, 8)
    write(libraries, "small_export_size", small)

    with_init = read(libraries, "with_init")
    image = pefile.PE(data=bytes(with_init), fast_load=True)
    pointers = name_pointers(image)
    names = [pointed_name(image, with_init, pointer) for pointer in pointers]
    assert [name for _, name in names] == [b"Init", b"_GetGameAPI"], names

    line_feed = bytearray(with_init)
    line_feed[names[0][0]:names[0][0] + 4] = b"A\nit"
    struct.pack_into("<I", line_feed, pointers[1],
                     struct.unpack_from("<I", with_init, pointers[1])[0] + 1)
    write(libraries, "line_feed_name", line_feed)

    objdump_line = bytearray(with_init)
    text = b"Init\n\t[   1] GetGameAPI\0"
    place = image.OPTIONAL_HEADER.SizeOfHeaders - 64
    assert not any(objdump_line[place:place + len(text)]), "the headers' padding is not free"
    objdump_line[place:place + len(text)] = text
    struct.pack_into("<I", objdump_line, pointers[0], place)
    write(libraries, "objdump_line_in_name", objdump_line)


if __name__ == "__main__":
    main()
