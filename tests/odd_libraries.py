"""Makes, from the built test libraries, gamex86.dll files whose export
tables or framing a reader of text or a careless reader of PE files gets
wrong, or that the loader maps otherwise than their file reads, each as
LIBRARIES/<kind>/gamex86.dll beside the built kinds. Each is one edit of
a plain library, undecorated unless named:

  cut_short              its last 2125 bytes gone
  archive                inside an ar archive
  amd64                  its machine field saying x86-64
  small_export_size      its export directory's size field 8
  line_feed_name         with_init's Init renamed "A\\nit", and its name
                         pointer to _GetGameAPI moved one byte on, so
                         that it reads GetGameAPI
  objdump_line_in_name   with_init's name pointer to Init moved to
                         "Init\\n\\t[   1] GetGameAPI", written in the
                         headers' padding
  no_directories         NumberOfRvaAndSizes 0
  ordinal_past           the name's ordinal 1, past NumberOfFunctions 1
  function_zero          the function's address 0
  function_outside       the function's address past SizeOfImage
  table_outside          the function table past SizeOfImage
  name_outside           the name pointer moved to a copy of GetGameAPI
                         after SizeOfHeaders, before the first section:
                         in the file, .text's padding
  name_unended           the NUL that ends GetGameAPI, the last byte of
                         its section, made an X
  file_alignment_16      FileAlignment 0x10
  image_base_unaligned   ImageBase 0x40 past a multiple of 64 KiB
  decoy                  a section of zeros at the export section's
                         address, ahead of it in the section table
  image_size_short       SizeOfImage short of the last section's page
  headers_past_end       SizeOfHeaders 0x200 past the end of the file
  larger_than_4gib       sparse, to one byte past 4 GiB

    odd_libraries.py LIBRARIES
"""

import os
import struct
import sys

SECTION_HEADER_SIZE = 40


def read(libraries, kind):
    with open(os.path.join(libraries, kind, "gamex86.dll"), "rb") as stream:
        return bytearray(stream.read())


def write(libraries, kind, data):
    os.makedirs(os.path.join(libraries, kind))
    with open(os.path.join(libraries, kind, "gamex86.dll"), "wb") as stream:
        stream.write(data)


def layout(data):
    """The file offsets of the optional header and of the section table,
    and the sections as (header offset, address, raw pointer)."""
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H12xH", data, nt + 6)
    optional = nt + 24
    table = optional + optional_size
    sections = [(table + SECTION_HEADER_SIZE * index,
                 *struct.unpack_from("<4xI4xI", data, table + SECTION_HEADER_SIZE * index + 8))
                for index in range(count)]
    return optional, table, sections


def offset_of(data, address):
    """The file offset of an address within a section."""
    _, _, sections = layout(data)
    _, start, pointer = max((section for section in sections if section[1] <= address),
                            key=lambda section: section[1])
    return pointer + address - start


def field(data, address):
    return struct.unpack_from("<I", data, offset_of(data, address))[0]


def exports(data):
    """The file offsets of the export directory, of the first function
    address, of the first name pointer and of the first ordinal."""
    optional, _, _ = layout(data)
    directory = struct.unpack_from("<I", data, optional + 96)[0]
    return (offset_of(data, directory), offset_of(data, field(data, directory + 28)),
            offset_of(data, field(data, directory + 32)),
            offset_of(data, field(data, directory + 36)))


def edited(data, offset, layout_format, value):
    copy = bytearray(data)
    struct.pack_into(layout_format, copy, offset, value)
    return copy


def main():
    libraries = sys.argv[1]

    plain = read(libraries, "undecorated")
    write(libraries, "cut_short", plain[:-2125])

    header = b"gamex86.dll/    " + b"0           0     0     100644  " + \
        f"{len(plain):<10}".encode() + b"`\n"
    write(libraries, "archive", b"!<arch>\n" + header + plain)

    optional, table, sections = layout(plain)
    nt = optional - 24
    write(libraries, "amd64", edited(plain, nt + 4, "<H", 0x8664))
    write(libraries, "small_export_size", edited(plain, optional + 100, "<I", 8))
    write(libraries, "no_directories", edited(plain, optional + 92, "<I", 0))

    directory, functions, names, ordinals = exports(plain)
    image_size = struct.unpack_from("<I", plain, optional + 56)[0]
    write(libraries, "ordinal_past", edited(plain, ordinals, "<H", 1))
    write(libraries, "function_zero", edited(plain, functions, "<I", 0))
    write(libraries, "function_outside", edited(plain, functions, "<I", image_size + 0x9000))
    write(libraries, "table_outside", edited(plain, directory + 28, "<I", image_size + 0x1000))

    name = struct.unpack_from("<I", plain, names)[0]
    name_offset = offset_of(plain, name)
    assert plain[name_offset:name_offset + 11] == b"GetGameAPI\0"
    headers_size = struct.unpack_from("<I", plain, optional + 60)[0]
    gap = next(place for place in range(headers_size + 16, sections[0][1] - 16, 16)
               if not any(plain[place:place + 16]))
    outside = edited(plain, names, "<I", gap)
    outside[gap:gap + 11] = b"GetGameAPI\0"
    write(libraries, "name_outside", outside)

    section = max((section for section in sections if section[1] <= name),
                  key=lambda section: section[1])
    virtual_size = struct.unpack_from("<I", plain, section[0] + 8)[0]
    assert section[1] + virtual_size == name + 11, "GetGameAPI does not end its section"
    write(libraries, "name_unended", edited(plain, name_offset + 10, "<B", ord("X")))

    write(libraries, "file_alignment_16", edited(plain, optional + 36, "<I", 0x10))
    image_base = struct.unpack_from("<I", plain, optional + 28)[0]
    write(libraries, "image_base_unaligned", edited(plain, optional + 28, "<I", image_base + 0x40))

    # The decoy takes the export section's header, pointed at the headers'
    # zeros, and the headers from there on move down one.
    export_section = section[0]
    end = table + SECTION_HEADER_SIZE * len(sections)
    assert not any(plain[end:end + SECTION_HEADER_SIZE]), "no room for another section header"
    decoy = bytearray(plain)
    decoy[export_section + SECTION_HEADER_SIZE:end + SECTION_HEADER_SIZE] = \
        plain[export_section:end]
    decoy[export_section:export_section + 8] = b".decoy\0\0"
    struct.pack_into("<I", decoy, export_section + 20, 0)
    struct.pack_into("<H", decoy, nt + 6, len(sections) + 1)
    write(libraries, "decoy", decoy)

    write(libraries, "image_size_short", edited(plain, optional + 56, "<I", sections[-1][1]))
    write(libraries, "headers_past_end",
          edited(plain, optional + 60, "<I", len(plain) + 0x200))

    write(libraries, "larger_than_4gib", plain)
    os.truncate(os.path.join(libraries, "larger_than_4gib", "gamex86.dll"), (1 << 32) + 1)

    with_init = read(libraries, "with_init")
    _, _, names, _ = exports(with_init)
    pointers = [names, names + 4]
    named = [offset_of(with_init, struct.unpack_from("<I", with_init, pointer)[0])
             for pointer in pointers]
    assert [with_init[offset:offset + 5] for offset in named] == [b"Init\0", b"_GetG"], named

    line_feed = bytearray(with_init)
    line_feed[named[0]:named[0] + 4] = b"A\nit"
    struct.pack_into("<I", line_feed, pointers[1],
                     struct.unpack_from("<I", with_init, pointers[1])[0] + 1)
    write(libraries, "line_feed_name", line_feed)

    objdump_line = bytearray(with_init)
    text = b"Init\n\t[   1] GetGameAPI\0"
    place = headers_size - 64
    assert not any(objdump_line[place:place + len(text)]), "the headers' padding is not free"
    objdump_line[place:place + len(text)] = text
    struct.pack_into("<I", objdump_line, pointers[0], place)
    write(libraries, "objdump_line_in_name", objdump_line)


if __name__ == "__main__":
    main()
