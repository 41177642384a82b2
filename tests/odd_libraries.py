"""Makes, from the built test libraries, gamex86.dll files whose export
tables or framing a reader of text or a careless reader of PE files gets
wrong, or that the loader maps otherwise than their file reads, each as
LIBRARIES/<kind>/gamex86.dll beside the built kinds. Each is one edit of
a plain library, undecorated unless named:

  cut_short              its last 2125 bytes gone
  archive                inside an ar archive
  amd64                  its machine field saying x86-64
  pe32_plus_magic        its optional header's magic PE32+ (64-bit)
  file_alignment_odd     FileAlignment 0x300, in range but no power of two
  directories_in_header  NumberOfRvaAndSizes 17, SizeOfOptionalHeader holding them
  directories_past_header  SizeOfOptionalHeader too small for its 16 directories
  directory_at_zero      data directory #2 at address 0, 16 bytes
  section_empty          a section of VirtualSize 0 and SizeOfRawData 0
  virtual_size_zero      a section of VirtualSize 0, mapped for its raw size
  relocation_page_unaligned, relocation_page_past_image, relocation_block_odd,
  relocation_block_empty, relocation_block_past_directory,
  relocation_block_past_section
                         the first relocation block's page or size edited
  relocs_stripped_bad_relocations
                         stripped at a free base, its relocations of a type
                         no i386 linker writes, which Wine 10 reads all the same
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
  larger_than_mapped     sparse, to 0xFFFFFE01 bytes
  cut_one_byte_short     its last byte gone
  section_alignment_odd  SectionAlignment 0x1800, no power of two
  image_size_2gib        SizeOfImage 0x80000000
  export_unreadable      the export section's Characteristics 0x40, data
                         that may not be read
  relocs_stripped_free   IMAGE_FILE_RELOCS_STRIPPED, at its own ImageBase
  relocs_stripped_zero   the same at ImageBase 0
  relocs_stripped_game   the same at 0x400000, the game program's
  relocs_stripped_high   the same at 0xFFFF0000
  export_size_wraps      the export directory copied into the headers'
                         padding, where the function lies after it, with
                         a Size of 0xFFFFFFF0
  name_to_headers_end    the name pointer moved to a GetGameAPI that ends
                         with the headers, with no NUL
  forward_empty          forwarder's target made ""
  forward_no_function    forwarder's target made "realgame."
  forward_hash_alone     forwarder's target made "realgame.#"
  forward_dotted         forwarder's target made
                         "KERNEL32.dll.GetCurrentProcess"
  self_forward           with_init's Init renamed GetGameAPI and
                         forwarded to gamex86._GetGameAPI
  self_forward_loop      the same forwarded to gamex86.GetGameAPI
  both_names_unsorted    with_init's names made _GetGameAPI, then
                         GetGameAPI (its last ten bytes), Init's function
                         for the first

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


def section_of(data, address):
    """The section (header offset, address, raw pointer) that holds an
    address."""
    _, _, sections = layout(data)
    return max((section for section in sections if section[1] <= address),
               key=lambda section: section[1])


def with_export_bytes(data, payload):
    """The library with the payload written after its export section's
    bytes, in the raw data's padding, the section and the export
    directory's range grown over it; and the payload's address."""
    optional, _, _ = layout(data)
    directory = struct.unpack_from("<I", data, optional + 96)[0]
    header, start, pointer = section_of(data, directory)
    virtual_size, raw_size = struct.unpack_from("<I4xI", data, header + 8)
    address = start + (virtual_size + 3) // 4 * 4
    offset = pointer + address - start
    assert address + len(payload) - start <= raw_size and \
        not any(data[offset:offset + len(payload)]), "no room in the export section"
    copy = bytearray(data)
    copy[offset:offset + len(payload)] = payload
    struct.pack_into("<I", copy, header + 8, address + len(payload) - start)
    struct.pack_into("<I", copy, optional + 100, address + len(payload) - directory)
    return copy, address


def edited(data, offset, layout_format, *values):
    copy = bytearray(data)
    struct.pack_into(layout_format, copy, offset, *values)
    return copy


def rebased(data, base):
    """The library moved to the base as the loader moves it, by its
    relocations, which stay."""
    optional, _, _ = layout(data)
    copy = edited(data, optional + 28, "<I", base)
    delta = base - struct.unpack_from("<I", data, optional + 28)[0]
    address, size = struct.unpack_from("<II", data, optional + 96 + 8 * 5)
    end = address + size
    while address < end:
        page, block_size = struct.unpack_from("<II", data, offset_of(data, address))
        for place in range(address + 8, address + block_size, 2):
            entry = struct.unpack_from("<H", data, offset_of(data, place))[0]
            if entry >> 12 == 3:
                target = offset_of(data, page + (entry & 0xFFF))
                value = struct.unpack_from("<I", copy, target)[0]
                struct.pack_into("<I", copy, target, (value + delta) & 0xFFFFFFFF)
        address += block_size
    return copy


def grown(data, image_size):
    """The library with its last section's VirtualSize grown so that the
    image ends at image_size, as a section of zeros would."""
    optional, _, sections = layout(data)
    header, address, _ = sections[-1]
    copy = edited(data, header + 8, "<I", image_size - address)
    return edited(copy, optional + 56, "<I", image_size)


def forwarded(data, function_index, text):
    """The library with the function at the index forwarded to the text,
    written in the export section's padding."""
    copy, address = with_export_bytes(data, text + b"\0")
    _, functions, _, _ = exports(copy)
    return edited(copy, functions + 4 * function_index, "<I", address)


def chained(data, links):
    """The library with GetGameAPI, its first function, forwarded within
    the library by ordinal, function after function, links times, to its
    code: a function table of its own, written in the export section's
    padding."""
    directory, functions, _, _ = exports(data)
    base = struct.unpack_from("<I", data, directory + 16)[0]
    code = struct.unpack_from("<I", data, functions)[0]
    texts = [b"gamex86.#%d\0" % (base + link + 1) for link in range(links)]
    copy, first = with_export_bytes(data, b"".join(texts))
    table, places = [], first
    for forwarder in texts:
        table.append(places)
        places += len(forwarder)
    copy, table_address = with_export_bytes(copy, struct.pack(f"<{links + 1}I", *table, code))
    directory, _, _, _ = exports(copy)
    struct.pack_into("<I", copy, directory + 20, links + 1)
    struct.pack_into("<I", copy, directory + 28, table_address)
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
    # In the headers' padding, at a place that no linker's layout moves.
    gap = headers_size - 32
    assert not any(plain[gap:gap + 16])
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

    write(libraries, "larger_than_mapped", plain)
    os.truncate(os.path.join(libraries, "larger_than_mapped", "gamex86.dll"), 0xFFFFFE01)
    write(libraries, "cut_one_byte_short", plain[:-1])
    write(libraries, "section_alignment_odd", edited(plain, optional + 32, "<I", 0x1800))
    write(libraries, "image_size_2gib", edited(plain, optional + 56, "<I", 0x80000000))
    export_address = struct.unpack_from("<I", plain, optional + 96)[0]
    write(libraries, "export_unreadable",
          edited(plain, section_of(plain, export_address)[0] + 36, "<I", 0x40))
    file_characteristics = struct.unpack_from("<H", plain, nt + 22)[0]
    stripped = edited(plain, nt + 22, "<H", file_characteristics | 1)
    for kind, base in (("relocs_stripped_zero", 0), ("relocs_stripped_game", 0x400000),
                       ("relocs_stripped_high", 0xFFFF0000)):
        write(libraries, kind, edited(stripped, optional + 28, "<I", base))
    for kind, base in (("relocs_stripped_free", 0x10000000),
                       ("relocs_stripped_lowest", 0x1000000),
                       ("relocs_stripped_below", 0xFF0000),
                       ("relocs_stripped_highest", 0x60000000 - 0x10000),
                       ("relocs_stripped_above", 0x60000000)):
        write(libraries, kind, rebased(stripped, base))
    for kind, base in (("image_base_zero", 0), ("image_base_lowest", 0x10000),
                       ("image_end_highest", 0x7FFE0000), ("image_end_over", 0x7FFF0000)):
        write(libraries, kind, rebased(plain, base))
    low = rebased(plain, 0x10000000)
    write(libraries, "image_size_largest", grown(low, 256 << 20))
    write(libraries, "image_size_over", grown(low, (256 << 20) + 0x1000))
    last_end = sections[-1][1] + struct.unpack_from("<I", plain, sections[-1][0] + 8)[0]
    for kind, size in (("image_size_unaligned", last_end), ("image_size_long", image_size + 0x1000)):
        write(libraries, kind, edited(plain, optional + 56, "<I", size))
    for kind, place, layout_format, value in (
            ("directories_17", optional + 92, "<I", 17),
            ("file_alignment_128k", optional + 36, "<I", 0x20000),
            ("section_alignment_half_page", optional + 32, "<I", 0x800),
            ("section_alignment_below_file", optional + 36, "<I", 0x2000),
            ("headers_size_odd", optional + 60, "<I", headers_size - 1),
            ("headers_short_of_table", optional + 60, "<I", 0x200),
            ("raw_in_headers", sections[3][0] + 20, "<I", 0x200),
            ("sections_none", nt + 6, "<H", 0),
            ("raw_pointer_odd", sections[3][0] + 20, "<I", sections[3][2] + 0x10),
            ("raw_size_odd", sections[3][0] + 16, "<I", 0x1FF),
            ("relocations_past_image", optional + 96 + 8 * 5, "<I", image_size),
            ("entry_outside", optional + 16, "<I", image_size),
            ("functions_over", directory + 20, "<I", 0x10000),
            ("names_over", directory + 24, "<I", 0x10000),
            ("function_in_headers", functions, "<I", 0x100)):
        write(libraries, kind, edited(plain, place, layout_format, value))
    gap = bytearray(plain)
    struct.pack_into("<I", gap, sections[-1][0] + 12, sections[-1][1] + 0x1000)
    struct.pack_into("<I", gap, optional + 56, image_size + 0x1000)
    write(libraries, "section_gap", gap)
    write(libraries, "overlay", plain + bytes(1000))
    signed = edited(plain, optional + 96 + 8 * 4, "<II", image_size, 0x100) + \
        bytes(image_size + 0x100 - len(plain))
    write(libraries, "certificate_past_image", signed)
    reloc_offset = offset_of(plain, struct.unpack_from("<I", plain, optional + 96 + 8 * 5)[0])
    write(libraries, "relocation_type_64", edited(plain, reloc_offset + 8, "<H", 0xA021))
    write(libraries, "relocation_block_huge", edited(plain, reloc_offset + 4, "<I", 0xFFFF0))
    first_block_size = struct.unpack_from("<I", plain, reloc_offset + 4)[0]
    write(libraries, "relocation_pages_unordered",
          edited(plain, reloc_offset + first_block_size, "<I", 0x1000))
    first_page = struct.unpack_from("<I", plain, reloc_offset)[0]
    relocation_size = optional + 96 + 8 * 5 + 4
    for kind, place, value in (
            ("relocation_page_unaligned", reloc_offset, first_page + 4),
            ("relocation_page_past_image", reloc_offset, image_size),
            ("relocation_block_odd", reloc_offset + 4, first_block_size + 1),
            ("relocation_block_empty", reloc_offset + 4, 8),
            ("relocation_block_past_directory", relocation_size, first_block_size - 2)):
        write(libraries, kind, edited(plain, place, "<I", value))
    reloc_address = struct.unpack_from("<I", plain, relocation_size - 4)[0]
    past_section = edited(plain, relocation_size, "<I", image_size - reloc_address)
    write(libraries, "relocation_block_past_section",
          edited(past_section, reloc_offset + 4, "<I", image_size - reloc_address))
    write(libraries, "relocs_stripped_bad_relocations",
          edited(rebased(stripped, 0x10000000), reloc_offset + 8, "<H", 0xA021))
    write(libraries, "pe32_plus_magic", edited(plain, optional, "<H", 0x20B))
    write(libraries, "file_alignment_odd", edited(plain, optional + 36, "<I", 0x300))
    write(libraries, "directories_in_header",
          edited(edited(plain, optional + 92, "<I", 17), nt + 20, "<H", 96 + 8 * 17))
    write(libraries, "directories_past_header", edited(plain, nt + 20, "<H", 96 + 8 * 15))
    write(libraries, "directory_at_zero", edited(plain, optional + 96 + 8 * 2, "<II", 0, 16))
    write(libraries, "section_empty", edited(edited(plain, sections[3][0] + 8, "<I", 0),
                                             sections[3][0] + 16, "<I", 0))
    write(libraries, "virtual_size_zero", edited(plain, sections[3][0] + 8, "<I", 0))
    export_section = section_of(plain, export_address)
    write(libraries, "export_past_section",
          edited(plain, optional + 100, "<I", export_section[1] + 0x1000 - export_address + 1))
    write(libraries, "forward_chain_16", chained(plain, 16))
    write(libraries, "forward_chain_17", chained(plain, 17))

    place = headers_size - 128
    assert not any(plain[place:place + 40]), "the headers' padding is not free"
    wraps = bytearray(plain)
    wraps[place:place + 40] = plain[directory:directory + 40]
    struct.pack_into("<II", wraps, optional + 96, place, 0xFFFFFFF0)
    write(libraries, "export_size_wraps", wraps)

    at_end = edited(plain, names, "<I", headers_size - 10)
    assert not any(at_end[headers_size - 10:headers_size]), "the headers' padding is not free"
    at_end[headers_size - 10:headers_size] = b"GetGameAPI"
    write(libraries, "name_to_headers_end", at_end)

    forwarder = read(libraries, "forwarder")
    _, forwarder_function, _, _ = exports(forwarder)
    target = offset_of(forwarder, struct.unpack_from("<I", forwarder, forwarder_function)[0])
    assert forwarder[target:target + 20] == b"realgame.GetGameAPI\0"
    for kind, text in (("forward_empty", b""), ("forward_no_function", b"realgame."),
                       ("forward_hash_alone", b"realgame.#")):
        copy = bytearray(forwarder)
        copy[target:target + 20] = text.ljust(20, b"\0")
        write(libraries, kind, copy)
    for kind, text in (("forward_dotted", b"KERNEL32.dll.GetCurrentProcess"),
                       ("forward_ordinal", b"realgame.#1"),
                       ("forward_ordinal_highest", b"realgame.#65535"),
                       ("forward_ordinal_zero", b"realgame.#0"),
                       ("forward_ordinal_over", b"realgame.#65536"),
                       ("forward_ordinal_spaced", b"realgame.# 1"),
                       ("forward_module_spaced", b"realgame .GetGameAPI")):
        write(libraries, kind, forwarded(forwarder, 0, text))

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

    _, init_functions, _, init_ordinals = exports(with_init)
    init_ordinal = struct.unpack_from("<H", with_init, init_ordinals)[0]
    for kind, text in (("self_forward", b"gamex86._GetGameAPI\0"),
                       ("self_forward_loop", b"gamex86.GetGameAPI\0")):
        copy, name_address = with_export_bytes(with_init, b"GetGameAPI\0")
        copy, target_address = with_export_bytes(copy, text)
        struct.pack_into("<I", copy, pointers[0], name_address)
        struct.pack_into("<I", copy, init_functions + 4 * init_ordinal, target_address)
        write(libraries, kind, copy)

    decorated_index = struct.unpack_from("<H", with_init, init_ordinals + 2)[0]
    init_base = struct.unpack_from("<I", with_init, exports(with_init)[0] + 16)[0]
    for kind, text in (("self_forward_upper", b"GAMEX86._GetGameAPI"),
                       ("self_forward_missing", b"gamex86.Nothing"),
                       ("self_forward_ordinal", b"gamex86.#%d" % (init_base + decorated_index)),
                       ("self_forward_ordinal_past", b"gamex86.#%d" % (init_base + 2))):
        copy, name_address = with_export_bytes(with_init, b"GetGameAPI\0")
        struct.pack_into("<I", copy, pointers[0], name_address)
        write(libraries, kind, forwarded(copy, init_ordinal, text))

    # init sorts after _GetGameAPI, where the binary search goes.
    lower_init = bytearray(with_init)
    lower_init[named[0]] = ord("i")
    write(libraries, "decorated_unsorted", lower_init)

    unsorted = bytearray(with_init)
    decorated_name = struct.unpack_from("<I", with_init, pointers[1])[0]
    struct.pack_into("<II", unsorted, pointers[0], decorated_name, decorated_name + 1)
    write(libraries, "both_names_unsorted", unsorted)

    objdump_line, place = with_export_bytes(with_init, b"Init\n\t[   1] GetGameAPI\0")
    struct.pack_into("<I", objdump_line, pointers[0], place)
    write(libraries, "objdump_line_in_name", objdump_line)


if __name__ == "__main__":
    main()
