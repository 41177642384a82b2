"""The library check, shared by the clone's scripts/check-library and the
installed gameapi-check: asks of one gamex86.dll what the game asks of
the loader, GetProcAddress(library, "GetGameAPI"), and answers it the
loader's way: the image laid out as the loader maps it, the name found by
its binary search, followed to its ordinal and its function, and through
forwarders within the library.

    check_library.py COMMAND [ARGUMENT...]

COMMAND is the name that the usage and the messages give the command;
the ARGUMENTs are the user's, as USAGE below tells. The file is read by
pread, only the bytes that the answer needs.
"""

import bisect
import collections
import errno
import os
import re
import stat
import struct
import sys

USAGE = """\
usage: {command} [PATH]

Reads a gamex86.dll, never writes it, and prints one line on standard
output: what the game gets from GetProcAddress(library, "GetGameAPI")
once the library loads. PATH is a folder, whose gamex86.dll is read (no
PATH: the current folder's), or the library itself: a path that is no
folder, and exists or ends in .dll.

It asks the loader's question the loader's way. The image is laid out as
the loader maps it: the headers up to SizeOfHeaders, each section at its
address, its raw data (the pointer rounded down to 512) up to its virtual
size, zeros after, nothing else. GetGameAPI is looked up by the loader's
binary search over the export names in byte order, each name compared as
far as strcmp compares it, then its ordinal (below NumberOfFunctions),
then its function's address (not 0, within a section). An address within
the export directory's range, compared in 32 bits as the loader compares
it, forwards: to another library, or to this one (gamex86), where the
forwarder is followed. Only the bytes that the answer needs are read,
never the whole file. Whether the library loads at all (its imports, its
code) is not checked.

Exit status:
  0  the lookup yields a function in the library;
  1  the library needs something: it exports _GetGameAPI and no
     GetGameAPI (run gameapi-patch), GetGameAPI where the binary search
     misses it, the names being out of order (rebuild it undecorated),
     GetGameAPI forwarded to another library (found only where that one
     loads) or to a name that finds nothing, or neither name;
  2  nothing to judge: no such file, one that may not be read or that
     changed while it was read, one over 0xFFFFFE00 bytes, no 32-bit
     Windows library (another kind of file, a 64-bit one, a program such
     as an .exe), one that the loader refuses or that no linker writes
     (cut short, headers past the file's end, a SectionAlignment that is
     no power of two, sections that overlap or leave gaps, FileAlignment
     below 512, an ImageBase off 64 KiB, an image of 2 GiB or more,
     stripped relocations with an ImageBase where the library cannot lie
     in the game, SizeOfImage short of the sections, tables or names
     outside what is mapped or in a section that may not be read, a name
     with no NUL within its section, forwarders in a loop, a damaged
     export table), or a line that could not be written.
"""

LIBRARY = "gamex86.dll"
WANTED = b"GetGameAPI"
DECORATED = b"_GetGameAPI"
MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
FILE_RELOCS_STRIPPED = 0x0001
FILE_DLL = 0x2000
SCN_MEM_READ = 0x40000000
# Wine maps no image file larger than this.
LARGEST_FILE = 0xFFFFFE00
# A 32-bit game process's own addresses: from 64 KiB up to 2 GiB less
# 64 KiB, where its program lies at 0x400000.
LOWEST_ADDRESS = 0x10000
HIGHEST_ADDRESS = 0x7FFF0000
GAME_PROGRAM = 0x400000
TWO_GIB = 1 << 31
ADDRESS_MASK = 0xFFFFFFFF
SECTOR = 0x200
PAGE = 0x1000
IMAGE_BASE_ALIGNMENT = 0x10000
MOST_SECTIONS = 96
OPTIONAL_FIELDS_SIZE = 96
DIRECTORY_ENTRY_SIZE = 8
DIRECTORY_ENTRIES = 16
SECTION_HEADER_SIZE = 40
EXPORT_DIRECTORY = struct.Struct("<16xIIIIII")
# The names read, past the loader's binary search, to tell why it missed.
SCAN_BOUND = 1 << 16
# The bytes read at once where names are scanned.
SCAN_WINDOW = 1 << 16
# No linker writes a longer forwarder; the check reads no further.
FORWARDER_BOUND = 1 << 16
# The bytes of a forwarder that its line shows.
SHOWN_BOUND = 256
# The most bytes read at once, so that no read holds more in memory.
CHUNK = 1 << 20

# The file as opened: the name given, its descriptor (None before it is
# open), and its size and modification time then.
Source = collections.namedtuple("Source", "library descriptor size modified")
# A part of the image as the loader maps it: its virtual start and end, the
# file's bytes it takes, what the messages call it, and its section's
# Characteristics (the headers may always be read).
Region = collections.namedtuple("Region", "start end file_start file_end name characteristics")
# The image: the file, its regions by address and their starts, ImageBase.
Image = collections.namedtuple("Image", "source regions starts image_base")
# The export directory's fields that the lookup reads.
Exports = collections.namedtuple(
    "Exports", "address extent base functions count function_table names ordinals")


def shown(library):
    """The file's name as bytes, with control characters written as \\xNN,
    so that the line stays one line whatever the folder is called."""
    return re.sub(rb"[\x00-\x1f\x7f\\]", lambda match: b"\\x%02x" % match[0][0],
                  os.fsencode(library))


def text(name):
    """A name from the library, printable: other bytes as \\xNN."""
    return re.sub(rb"[^\x21-\x7e]|\\", lambda match: b"\\x%02x" % match[0][0], name).decode()


def counted(count, noun):
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"


def say(library, status, words):
    """Prints the line, and ends with the status."""
    line = shown(library) + b": " + " ".join(words).encode() + b"\n"
    try:
        # No standard output at all (closed) is a line lost as well.
        if sys.stdout is None:
            raise OSError("no standard output")
        sys.stdout.buffer.write(line)
        sys.stdout.flush()
    except OSError:
        # A line that did not reach its reader is trouble, whatever the verdict.
        os._exit(2)
    sys.exit(status)


def changed(source):
    say(source.library, 2, ["changed while it was read (a copy or a download not yet",
                            "finished?): check it again once it is whole"])


def found(source, status, *words):
    """Says what was found, and ends with the status; but a file that
    changed meanwhile is one the verdict may not fit."""
    if source.descriptor is not None:
        now = os.fstat(source.descriptor)
        if (now.st_size, now.st_mtime_ns) != (source.size, source.modified):
            changed(source)
    say(source.library, status, words)


def opened(library):
    """The file opened for reading; ends the check where there is no file
    to read."""
    source = Source(library, None, 0, 0)
    try:
        mode = os.stat(library).st_mode
    except OSError as error:
        if error.errno == errno.ENOENT:
            found(source, 2, "no such file")
        if error.errno == errno.EACCES:
            found(source, 2, "cannot be reached: a folder on its path may not be entered",
                  "(permission denied)")
        found(source, 2, f"cannot be reached ({error.strerror})")
    if not stat.S_ISREG(mode):
        found(source, 2, "not a file")
    try:
        # Not blocking, should a FIFO have taken the file's place since.
        descriptor = os.open(library, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        facts = os.fstat(descriptor)
    except OSError as error:
        if error.errno == errno.EACCES:
            found(source, 2, "may not be read (permission denied)")
        found(source, 2, f"cannot be read ({error.strerror})")
    if not stat.S_ISREG(facts.st_mode):
        found(source, 2, "not a file")
    source = Source(library, descriptor, facts.st_size, facts.st_mtime_ns)
    # An image's offsets and sizes are 32-bit, and Wine maps none larger.
    if source.size > LARGEST_FILE:
        found(source, 2, f"{source.size} bytes, over {LARGEST_FILE:#x}, the most that the",
              "loader maps of an image file")
    if source.size < 64:
        found(source, 2, "not a Windows library (no PE image in it)")
    return source


def file_bytes(source, offset, length):
    """The file's bytes from offset on, all within the size it had when it
    was opened: fewer mean that it shrank meanwhile."""
    pieces = []
    while length > 0:
        piece = os.pread(source.descriptor, min(length, CHUNK), offset)
        if not piece:
            changed(source)
        pieces.append(piece)
        offset += len(piece)
        length -= len(piece)
    return b"".join(pieces)


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def ends(region):
    """Where the region ends, said of it: the headers, which begin the
    image, are plural."""
    return f"{region.name} {'end' if region.start == 0 else 'ends'}"


def image_layout(source):
    """The image as the loader maps it, the number of its data directories
    and the export directory's entry (None without one). Ends the check
    with 2 where the loader would refuse the image or lay it out as no
    linker writes."""
    size = source.size

    def odd(*words):
        found(source, 2, *words)

    def clipped(offset, length):
        return file_bytes(source, offset, max(0, min(length, size - offset)))

    dos = clipped(0, 64)
    if dos[:2] != b"MZ":
        odd("not a Windows library (no PE image in it)")
    nt = struct.unpack_from("<I", dos, 0x3C)[0]
    optional = nt + 24
    file_header = clipped(nt, 26)
    if len(file_header) < 26 or file_header[:4] != b"PE\0\0":
        odd("not a Windows library (no PE image in it)")
    machine, sections, optional_size, characteristics, magic = struct.unpack_from(
        "<HH12xHHH", file_header, 4)
    if machine != MACHINE_I386 or magic != PE32_MAGIC:
        odd("not a 32-bit Windows library (the game loads only those)")
    # LoadLibrary takes a program as well, but no game library is one.
    if not characteristics & FILE_DLL:
        odd(f"a Windows program, not a library (Characteristics {characteristics:#06x}",
            "lacks the DLL flag)")
    if optional + OPTIONAL_FIELDS_SIZE > size:
        odd("not a Windows library (no PE image in it)")
    fields = clipped(optional, OPTIONAL_FIELDS_SIZE + DIRECTORY_ENTRY_SIZE)
    (image_base, section_alignment, file_alignment, image_size, headers_size, directories) = [
        struct.unpack_from("<I", fields, offset)[0] for offset in (28, 32, 36, 56, 60, 92)]
    # The loader reads the data directories within the optional header.
    if OPTIONAL_FIELDS_SIZE + DIRECTORY_ENTRY_SIZE * min(directories, DIRECTORY_ENTRIES) > \
            optional_size:
        odd(f"its optional header (SizeOfOptionalHeader {optional_size:#x}) is too short for",
            f"its {directories} data directories")
    if section_alignment & (section_alignment - 1):
        odd(f"its SectionAlignment {section_alignment:#x} is no power of two: the loader",
            "refuses it")
    # Windows refuses a FileAlignment that is no power of two, or below 512
    # unless it equals SectionAlignment; Wine maps a SectionAlignment below
    # the page flat. Linkers write neither for a library.
    if file_alignment & (file_alignment - 1) or not SECTOR <= file_alignment <= \
            section_alignment or section_alignment < PAGE:
        odd(f"its FileAlignment {file_alignment:#x} and SectionAlignment",
            f"{section_alignment:#x} are not what a linker writes for a library (a power",
            "of two from 0x200 up to SectionAlignment, which is at least 0x1000), and",
            "Windows' loader may refuse it")
    # Windows refuses an ImageBase that is not a multiple of 64 KiB.
    if image_base % IMAGE_BASE_ALIGNMENT:
        odd(f"its ImageBase {image_base:#x} is not a multiple of 64 KiB: Windows' loader",
            "refuses it")
    if image_size >= TWO_GIB:
        odd(f"its SizeOfImage {image_size:#x} is 2 GiB or more: no 32-bit game process has",
            "room for it")
    # Without relocations the library lies at its ImageBase or nowhere.
    image_end = image_base + align_up(image_size, PAGE)
    if characteristics & FILE_RELOCS_STRIPPED:
        where = None
        if image_base < LOWEST_ADDRESS:
            where = "would lie in the first 64 KiB, which no process maps"
        elif image_base <= GAME_PROGRAM < image_end:
            where = f"would hold {GAME_PROGRAM:#x}, where the game's own program lies"
        elif image_end > HIGHEST_ADDRESS:
            where = f"would reach {image_end:#x}, past {HIGHEST_ADDRESS:#x}, where a 32-bit" \
                " game process's addresses end"
        if where:
            odd("its relocations are stripped (IMAGE_FILE_RELOCS_STRIPPED), so it loads only",
                f"at its ImageBase {image_base:#x}, and its image there {where}: the loader",
                "refuses it")
    # The loader maps the headers up to SizeOfHeaders from the file.
    if headers_size > size:
        odd(f"its headers (SizeOfHeaders {headers_size:#x}) run past the end of the file",
            f"({size:#x} bytes)")
    table = optional + optional_size
    # Wine maps at most 96 sections; Windows, from their headers alone.
    if not 0 < sections <= MOST_SECTIONS or table + SECTION_HEADER_SIZE * sections > \
            headers_size:
        odd(f"its {sections} section headers do not lie within its headers",
            f"(SizeOfHeaders {headers_size:#x}, at most {MOST_SECTIONS} sections)")
    headers = clipped(table, SECTION_HEADER_SIZE * sections)

    regions = [Region(0, headers_size, 0, headers_size, "the headers", SCN_MEM_READ)]
    expected = align_up(headers_size, section_alignment)
    end = missing = 0
    for index in range(sections):
        header = SECTION_HEADER_SIZE * index
        name = text(headers[header:header + 8].rstrip(b"\0")) or f"#{index + 1}"
        virtual_size, address, raw_size, raw_pointer, flags = struct.unpack_from(
            "<IIII12xI", headers, header + 8)
        # A section whose VirtualSize is 0 takes its size from its raw data.
        extent = virtual_size or raw_size
        # Windows refuses sections that do not follow one another from the
        # headers on, each where the last ends; Wine lets a later one
        # overwrite an earlier.
        if address != expected or extent == 0:
            odd(f"its section {name} lies at {address:#x} with {extent:#x} bytes, where the",
                f"sections before it end at {expected:#x}: Windows' loader refuses sections",
                "that overlap or leave gaps")
        expected = align_up(address + extent, section_alignment)
        end = align_up(address + extent, PAGE)
        if raw_pointer and raw_size:
            missing = max(missing, raw_pointer + raw_size - size)
        # The loader rounds a raw pointer down to 512, whatever FileAlignment
        # says, takes the raw data as whole sectors, at most the section's
        # size, and fills the rest with zeros.
        start = raw_pointer & ~(SECTOR - 1)
        length = min(align_up(raw_size + (raw_pointer & (SECTOR - 1)), SECTOR), extent) \
            if raw_pointer and raw_size else 0
        regions.append(Region(address, address + extent, start, min(start + length, size),
                              f"section {name}", flags))
    if missing > 0:
        odd(f"cut short: its sections run {counted(missing, 'byte')} past the end of the",
            "file; copy the library again")
    if end > TWO_GIB:
        odd(f"its sections end at {end:#x}, past 2 GiB: no 32-bit game process has room",
            "for them")
    # The loader refuses a section that ends, in whole pages, past SizeOfImage.
    if end > align_up(image_size, PAGE):
        odd(f"its SizeOfImage {image_size:#x} is short of its sections, which end at",
            f"{end:#x}: the loader refuses it")
    directory = None
    if directories > 0:
        directory = struct.unpack_from("<II", fields, OPTIONAL_FIELDS_SIZE)
    image = Image(source, regions, [region.start for region in regions], image_base)
    return image, directories, directory


def region_of(image, address):
    """The region that maps the address, or None."""
    index = bisect.bisect_right(image.starts, address) - 1
    if index >= 0 and address < image.regions[index].end:
        return image.regions[index]
    return None


def spans(image, address, length):
    """The regions, each with the address and length of its part, that map
    the bytes from address on; None where any of them lies outside what the
    loader maps."""
    parts = []
    while length > 0:
        region = region_of(image, address)
        if region is None:
            return None
        take = min(length, region.end - address)
        parts.append((region, address, take))
        address += take
        length -= take
    return parts


def unreadable(region):
    """Why the loader faults reading the region, or None where it may."""
    if region.characteristics & SCN_MEM_READ:
        return None
    return f"lies in {region.name}, whose Characteristics {region.characteristics:#x} lack" \
        " IMAGE_SCN_MEM_READ, so that GetProcAddress faults reading it"


def read(image, address, length):
    """The mapped bytes from address on, or None where some of them lie
    outside what the loader maps."""
    parts = spans(image, address, length)
    if parts is None:
        return None
    pieces = []
    for region, part_address, take in parts:
        offset = region.file_start + part_address - region.start
        piece = file_bytes(image.source, offset, max(0, min(take, region.file_end - offset)))
        pieces.append(piece + bytes(take - len(piece)))
    return b"".join(pieces)


def dword(image, address):
    return struct.unpack("<I", read(image, address, 4))[0]


def compared(image, address, wanted):
    """strcmp(name, wanted) of the name at the address, as its sign, and
    None; or None and what keeps the loader from reading the name: one
    outside what it maps, in a section that may not be read, or one that
    matches the wanted name up to its region's end. Reads the name only as
    far as strcmp does: to its first byte that differs, or its NUL."""
    region = region_of(image, address)
    if region is None:
        return None, "lies outside what the loader maps"
    if unreadable(region):
        return None, unreadable(region)
    whole = wanted + b"\0"
    name = read(image, address, min(len(whole), region.end - address))
    for byte, wanted_byte in zip(name, whole):
        if byte != wanted_byte:
            return (1 if byte > wanted_byte else -1), None
    if len(name) < len(whole):
        return None, f"has no NUL before {region.end:#x}, where {ends(region)}"
    return 0, None


def string_at(image, address):
    """The NUL-ended string at the address, and None; or None and what
    keeps the loader from reading it: a string outside what it maps, in a
    section that may not be read, or one with no NUL within the region
    where it begins, or within FORWARDER_BOUND bytes."""
    region = region_of(image, address)
    if region is None:
        return None, "lies outside what the loader maps"
    if unreadable(region):
        return None, unreadable(region)
    pieces = []
    place = address
    limit = min(region.end, address + FORWARDER_BOUND)
    while place < limit:
        piece = read(image, place, min(CHUNK, limit - place))
        nul = piece.find(b"\0")
        if nul >= 0:
            return b"".join(pieces) + piece[:nul], None
        pieces.append(piece)
        place += len(piece)
    if limit < region.end:
        return None, f"runs on for over {FORWARDER_BOUND} bytes, further than the check reads"
    return None, f"has no NUL before {region.end:#x}, where {ends(region)}"


def lookup(image, exports, wanted, on_fault):
    """GetProcAddress's binary search over the name pointer table, in byte
    order as strcmp compares: the index of the name, or None. A name that
    the loader cannot read goes to on_fault."""
    low, high = 0, exports.count - 1
    while low <= high:
        middle = (low + high) // 2
        pointer = dword(image, exports.names + 4 * middle)
        order, fault = compared(image, pointer, wanted)
        if order is None:
            return on_fault(middle, pointer, fault)
        if order == 0:
            return middle
        if order > 0:
            high = middle - 1
        else:
            low = middle + 1
    return None


def among_first(image, exports):
    """Whether GetGameAPI, and whether _GetGameAPI, is among the first
    SCAN_BOUND names, in any order."""
    scanned = min(exports.count, SCAN_BOUND)
    pointers = struct.unpack(f"<{scanned}I", read(image, exports.names, 4 * scanned))
    wanted, decorated = WANTED + b"\0", DECORATED + b"\0"
    has_wanted = has_decorated = False
    # The names, in the order of their places, read a window at a time.
    window, window_start = b"", 0
    for pointer in sorted(set(pointers)):
        region = region_of(image, pointer)
        if region is None or unreadable(region):
            continue
        length = min(len(decorated), region.end - pointer)
        if not window_start <= pointer <= pointer + length <= window_start + len(window):
            window_start = pointer
            window = read(image, pointer, min(SCAN_WINDOW, region.end - pointer))
        name = window[pointer - window_start:pointer - window_start + length]
        has_wanted = has_wanted or name.startswith(wanted)
        has_decorated = has_decorated or name == decorated
    return has_wanted, has_decorated


def forwards(image, exports, function):
    """Whether the function's address names a forwarder: one within the
    export directory's range, compared as the loader compares addresses,
    in 32 bits, where the library lies at its ImageBase."""
    start = (image.image_base + exports.address) & ADDRESS_MASK
    end = (image.image_base + exports.address + exports.extent) & ADDRESS_MASK
    return start <= (image.image_base + function) & ADDRESS_MASK < end


def shown_target(target):
    if not target:
        return "an empty name"
    if len(target) > SHOWN_BOUND:
        return f"{text(target[:SHOWN_BOUND])}... ({len(target)} bytes)"
    return text(target)


def export_table(image, directory):
    """The export directory's fields; ends the check with 2 where the
    loader cannot read it or its tables."""
    source = image.source
    address, extent = directory
    fields = read(image, address, EXPORT_DIRECTORY.size)
    if fields is None:
        found(source, 2, f"its export directory (at {address:#x}) lies outside what the",
              "loader maps")
    for region, _, _ in spans(image, address, EXPORT_DIRECTORY.size):
        if unreadable(region):
            found(source, 2, f"its export directory (at {address:#x})", unreadable(region))
    exports = Exports(address, extent, *EXPORT_DIRECTORY.unpack(fields))
    for what, table, length in (
            ("function table (AddressOfFunctions", exports.function_table,
             4 * exports.functions),
            ("name pointer table (AddressOfNames", exports.names, 4 * exports.count),
            ("ordinal table (AddressOfNameOrdinals", exports.ordinals, 2 * exports.count)):
        if not length:
            continue
        parts = spans(image, table, length)
        if parts is None:
            found(source, 2, f"its export {what} {table:#x}, {counted(length, 'byte')}) lies",
                  "outside what the loader maps")
        for region, _, _ in parts:
            if unreadable(region):
                found(source, 2, f"its export {what} {table:#x})", unreadable(region))
    return exports


def judge(source):
    """Ends the check with the verdict on the opened file."""
    image, directories, directory = image_layout(source)

    def odd(*words):
        found(source, 2, *words)

    # The loader finds no exports without the directory's entry or address.
    if directory is None or directory[0] == 0:
        where = f"NumberOfRvaAndSizes {directories}" if directory is None else "its address 0"
        found(source, 1, f"has no export directory ({where}): it exports neither GetGameAPI",
              "nor _GetGameAPI")
    exports = export_table(image, directory)

    def unmapped_name(index, pointer, fault):
        odd(f"its export name #{index} at {pointer:#x}, which the loader's binary search",
            f"reads, {fault}")

    index = lookup(image, exports, WANTED, unmapped_name)
    if index is None:
        missed(source, image, exports)
    # What is looked up, and the forwarders followed to it within the
    # library, as their text.
    name, route = "GetGameAPI", []
    while True:
        if index is not None:
            # The name's ordinal indexes the function table.
            function_index = struct.unpack(
                "<H", read(image, exports.ordinals + 2 * index, 2))[0]
            if function_index >= exports.functions:
                odd(f"its export table is damaged: {name}'s ordinal index {function_index} is",
                    f"not below NumberOfFunctions {exports.functions}, so the loader finds",
                    "nothing")
        function = dword(image, exports.function_table + 4 * function_index)
        # An address of 0 is no function.
        if function == 0:
            odd(f"its export table is damaged: {name}'s function address is 0, so the",
                "loader finds nothing")
        if not forwards(image, exports, function):
            break
        target, fault = string_at(image, function)
        if target is None:
            odd(f"forwards {name} to a name at {function:#x}, which {fault}")
        forwarding = "forwards GetGameAPI to " + ", which forwards to ".join(
            map(shown_target, route + [target]))
        if target in route:
            odd(f"{forwarding} again: a loop within the library, which the loader follows",
                "until its stack overflows")
        route.append(target)
        # The loader takes the text before the last dot for the library,
        # with .dll added where it holds no dot, and what follows for the
        # function: a name, or # and an ordinal.
        library, dot, function_name = target.rpartition(b".")
        if not dot or not library:
            found(source, 1, f"{forwarding}, which names no library: the loader finds",
                  "nothing")
        ordinal = re.match(rb"#([0-9]+)", function_name)
        if not function_name or function_name.startswith(b"#") and not ordinal:
            found(source, 1, f"{forwarding}, which names no function: the loader finds",
                  "nothing")
        if b"." not in library:
            library += b".dll"
        # The game loads the library as gamex86.dll, which a forwarder to
        # that name finds loaded.
        if library.lower() != LIBRARY.encode():
            found(source, 1, f"{forwarding}: the game finds it only where {text(library)}",
                  "loads")
        name = shown_target(target)
        if ordinal:
            index = None
            function_index = (int(ordinal[1]) - exports.base) & ADDRESS_MASK
            if function_index >= exports.functions:
                found(source, 1, f"{forwarding}, an ordinal that the library does not",
                      "export: the loader finds nothing")
        else:
            index = lookup(image, exports, function_name, unmapped_name)
            if index is None:
                found(source, 1, f"{forwarding}, a name that the library does not export:",
                      "the loader finds nothing")
    # The function lies in a section, where code is mapped.
    if region_of(image, function) in (None, image.regions[0]):
        odd(f"its export table is damaged: {name}'s function address {function:#x}",
            "lies outside the image's sections")
    within = f", forwarded within the library to {name}" if route else ""
    found(source, 0, "exports GetGameAPI by name, and the loader's binary search finds",
          f"it{within}: once the library loads, the game's loader finds GetGameAPI")


def missed(source, image, exports):
    """Ends the check with why the binary search missed GetGameAPI."""

    def no_match(*_):
        return None

    decorated_found = lookup(image, exports, DECORATED, no_match) is not None
    has_wanted, has_decorated = among_first(image, exports)
    if has_wanted and (has_decorated or decorated_found):
        search = "finds _GetGameAPI and misses GetGameAPI" if decorated_found else \
            "misses both"
        found(source, 1, "exports both GetGameAPI and _GetGameAPI, its export names out of",
              f"byte order: the loader's binary search {search}; gameapi-patch cannot mend",
              "that: rebuild the library with GetGameAPI undecorated")
    if has_decorated or decorated_found:
        found(source, 1, "exports _GetGameAPI, not GetGameAPI: run gameapi-patch there and",
              "check again (if this line stays, the tool cannot reach the export: rebuild",
              "the library with GetGameAPI undecorated)")
    if has_wanted:
        found(source, 1, "exports GetGameAPI, but its export names are out of byte order,",
              "and the loader's binary search misses it; gameapi-patch cannot mend that:",
              "rebuild the library with GetGameAPI undecorated")
    beyond = f" (of its {exports.count} names, the first {SCAN_BOUND} read)" \
        if exports.count > SCAN_BOUND else ""
    found(source, 1, f"exports neither GetGameAPI nor _GetGameAPI{beyond}")


def quoted(argument):
    """An argument for a message: as it is, or, where it holds a control
    character, as bash would read it back."""
    if not re.search(r"[\x00-\x1f\x7f]", argument):
        return argument
    escaped = re.sub(r"[\x00-\x1f\x7f\\']", lambda match: "\\x%02x" % ord(match[0]), argument)
    return f"$'{escaped}'"


def written(stream, words):
    """Writes the words; ends with 2 where they could not be written."""
    try:
        if stream is None:
            raise OSError("no stream")
        stream.write(words)
        stream.flush()
    except OSError:
        os._exit(2)


def library_of(command, arguments):
    """The library that the command line names, as the usage tells; ends
    with the usage where it asks for it, or with 2 and the usage on
    standard error where the command line is wrong."""

    def refuse(words):
        written(sys.stderr, f"{command}: {words}\n" + USAGE.format(command=command))
        sys.exit(2)

    operands = []
    for place, argument in enumerate(arguments):
        if argument in ("-h", "--help"):
            written(sys.stdout, USAGE.format(command=command))
            sys.exit(0)
        if argument == "--":
            operands += arguments[place + 1:]
            break
        if argument.startswith("-") and argument != "-":
            refuse(f"unknown option {quoted(argument)}")
        operands.append(argument)
    if len(operands) > 1:
        refuse(f"one PATH at most, not {len(operands)}")
    if not operands:
        return LIBRARY
    path = operands[0]
    if not path:
        refuse("the PATH is empty")
    folder = path[:-1] if path.endswith("/") else path
    if os.path.isdir(path):
        return f"{folder}/{LIBRARY}"
    if os.path.lexists(path) or path.lower().endswith(".dll"):
        return path
    return f"{folder}/{LIBRARY}"


def main():
    if len(sys.argv) < 2:
        written(sys.stderr, "usage: check_library.py COMMAND [ARGUMENT...]\n")
        sys.exit(2)
    library = library_of(sys.argv[1], sys.argv[2:])
    source = Source(library, None, 0, 0)
    try:
        source = opened(library)
        judge(source)
    except MemoryError:
        say(library, 2, ["could not be read: out of memory"])
    except OSError as error:
        say(library, 2, ["could not be read: the system refused",
                         f"({error.strerror or 'no reason given'})"])
    except Exception:  # pylint: disable=broad-except
        # A file that trips the reader is one it cannot judge: never a
        # verdict of 1, and never the reader's own words.
        say(library, 2, ["could not be read: its layout is one the check does not follow"])


if __name__ == "__main__":
    main()
