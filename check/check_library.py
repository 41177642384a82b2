"""The library check's reading, run by the clone's scripts/check-library
and the installed gameapi-check: answers the loader's way what the game
asks of it, GetProcAddress(library, "GetGameAPI"), of one gamex86.dll
laid out as linkers lay out a 32-bit library; of any other it says that
it does not judge it, and why. The rules: gameapi-check(1). It reads by
pread only the bytes that the answer needs.

    check_library.py COMMAND VERSION [ARGUMENT...]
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
usage: {command} [--] [PATH]
       {command} -h | --help | --version

Reads PATH's gamex86.dll (no PATH: the current folder's; a PATH that is
no folder, and exists or ends in .dll: that file), never writes it, and
prints one line: whether the game's loader finds GetGameAPI in it. The
rules it follows: man gameapi-check. --version prints its version.

Exit status:
  0  the game's loader finds GetGameAPI in the library;
  1  the library needs something: the patch, a rebuild, or another
     library;
  2  nothing to judge: no such file, one that cannot be read, no 32-bit
     Windows library, one laid out as no linker writes one (the line
     names the field), or trouble of the check's own.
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
SECTOR = 0x200
PAGE = 0x1000
SIXTY_FOUR_KIB = 0x10000
# What a 32-bit game process holds at its start: its program from
# 0x400000 and its first heaps and stacks in the low megabytes, the
# system's libraries high up (Wine's from 0x60000000, Windows' from
# 0x70000000), and the 64 KiB below 0x80000000, which no process maps.
FIRST_FREE = 0x1000000
LAST_FREE = 0x60000000
USER_END = 0x7FFF0000
LARGEST_IMAGE = 256 << 20
MOST_SECTIONS = 96
MOST_EXPORTS = 0xFFFF
MOST_LINKS = 16
DIRECTORY_ENTRIES = 16
EXPORT_ENTRY, CERTIFICATE_ENTRY, RELOCATION_ENTRY = 0, 4, 5
OPTIONAL_FIELDS_SIZE = 96
# A section header's Name, VirtualSize, VirtualAddress, SizeOfRawData,
# PointerToRawData and Characteristics.
SECTION_HEADER = struct.Struct("<8sIIII12xI")
EXPORT_DIRECTORY = struct.Struct("<16xIIIIII")
# The relocation types that an i386 linker writes: absolute (padding) and
# high-low; by each entry's high byte, whose upper four bits are its type.
RELOCATION_HIGH_BYTES = bytes(range(0x00, 0x10)) + bytes(range(0x30, 0x40))
# The forms of a forwarder that linkers write: module.name and module.#N.
FORWARDER = re.compile(rb"([!-\-/-~]+)\.(?:#([0-9]{1,5})|([!-\"$-\-/-~][!-\-/-~]*))\Z")
CHUNK = 1 << 20
# The bytes of a forwarder that the check reads, and that its line shows.
FORWARDER_BOUND = 1 << 16
SHOWN_BOUND = 256

# The file as opened: the name given, its descriptor (None before it is
# open), and its size, modification and change times then.
Source = collections.namedtuple("Source", "library descriptor size modified changed")
# A section: its name, its virtual start and end, its raw data's place
# and size in the file, and its Characteristics.
Section = collections.namedtuple("Section", "name start end raw_pointer raw_size flags")
# The file; the header fields that the envelope and the lookup read, as
# IMAGE_FIELDS reads them from Machine on; the data directories' entries
# as (address, size), the sections as their headers say, their starts and
# the last one's end, and where the section table ends in the file.
Headers = collections.namedtuple("Headers", [
    "source", "machine", "count", "optional_size", "characteristics", "magic", "entry",
    "image_base", "section_alignment", "file_alignment", "image_size", "headers_size",
    "directories", "entries", "sections", "starts", "end", "table_end"])
IMAGE_FIELDS = struct.Struct("<HH12xHHH14xI8xIII16xII28xI")
# The export directory's fields that the lookup reads, and its section.
Exports = collections.namedtuple(
    "Exports", "address extent base functions count function_table names ordinals section")


def escaped(pattern, name):
    """The name, each byte that the pattern matches and each \\ as \\xNN."""
    return re.sub(pattern + rb"|\\", lambda match: b"\\x%02x" % match[0][0], name)


def text(name):
    """A name from the library, printable."""
    return escaped(rb"[^\x21-\x7e]", name).decode()


def end_with(stream, words, status):
    """Writes the words, and ends with the status; with 2 where they could
    not be written: no stream at all (closed) is words lost as well."""
    try:
        if stream is None:
            raise OSError("no stream")
        stream.write(words)
        stream.flush()
    except OSError:
        os._exit(2)
    sys.exit(status)


def found(source, status, *words):
    """Prints the line, the file's name escaped so that it stays one line,
    and ends with the status; but a file that changed meanwhile (its change
    time shows a write whose modification time was set back) is one the
    verdict may not fit."""
    if source.descriptor is not None:
        now = os.fstat(source.descriptor)
        if (now.st_size, now.st_mtime_ns, now.st_ctime_ns) != source[2:]:
            changed(source)
    name = escaped(rb"[\x00-\x1f\x7f]", os.fsencode(source.library))
    line = name + b": " + " ".join(words).encode() + b"\n"
    end_with(sys.stdout and sys.stdout.buffer, line, status)


def changed(source):
    found(source._replace(descriptor=None), 2, "changed while it was read (a copy or a",
          "download not yet finished?): check it again once it is whole")


def not_judged(source, field, values):
    """Ends the check with 2 for an image outside what linkers write."""
    found(source, 2, f"not judged: its {field}, where linkers write {values}; what the",
          "game's loader makes of such a library the check cannot know: start the game",
          "and see, or rebuild the library")


def opened(source):
    """The file opened for reading; ends the check where there is no file
    to read."""
    try:
        mode = os.stat(source.library).st_mode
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
        descriptor = os.open(source.library, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        facts = os.fstat(descriptor)
    except OSError as error:
        if error.errno == errno.EACCES:
            found(source, 2, "may not be read (permission denied)")
        found(source, 2, f"cannot be read ({error.strerror})")
    if not stat.S_ISREG(facts.st_mode):
        found(source, 2, "not a file")
    source = Source(source.library, descriptor, facts.st_size, facts.st_mtime_ns, facts.st_ctime_ns)
    if source.size > LARGEST_FILE:
        found(source, 2, f"{source.size} bytes, over {LARGEST_FILE:#x}, the most that the",
              "loader maps of an image file")
    return source


def file_bytes(source, offset, length):
    """The file's bytes from offset on, as many as it holds of them; all
    within the size it had when it was opened, where fewer mean that it
    shrank meanwhile."""
    pieces = []
    length = max(0, min(length, source.size - offset))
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


def power_of_two(value):
    return value > 0 and not value & (value - 1)


def headers_of(source):
    """The header fields and the sections; ends the check with 2 where the
    file is no 32-bit Windows library."""
    dos = file_bytes(source, 0, 64)
    nt = struct.unpack_from("<I", dos, 0x3C)[0] if len(dos) == 64 and dos[:2] == b"MZ" else None
    fixed = b"" if nt is None else file_bytes(source, nt, 24 + OPTIONAL_FIELDS_SIZE)
    if len(fixed) < 24 + OPTIONAL_FIELDS_SIZE or fixed[:4] != b"PE\0\0":
        found(source, 2, "not a Windows library (no PE image in it)")
    headers = Headers(source, *IMAGE_FIELDS.unpack_from(fixed, 4), *[None] * 5)
    if headers.machine != MACHINE_I386 or headers.magic != PE32_MAGIC:
        found(source, 2, "not a 32-bit Windows library (the game loads only those)")
    # LoadLibrary takes a program as well, but no game library is one.
    if not headers.characteristics & FILE_DLL:
        found(source, 2, "a Windows program, not a library (Characteristics",
              f"{headers.characteristics:#06x} lacks the DLL flag)")
    listed = file_bytes(source, nt + 24 + OPTIONAL_FIELDS_SIZE,
                        8 * min(headers.directories, DIRECTORY_ENTRIES))
    entries = [struct.unpack_from("<II", listed, 8 * index) for index in range(len(listed) // 8)]
    table = nt + 24 + headers.optional_size
    raw = file_bytes(source, table, SECTION_HEADER.size * min(headers.count, MOST_SECTIONS + 1))
    sections = [section_of(raw, index) for index in range(len(raw) // SECTION_HEADER.size)]
    return headers._replace(entries=entries, sections=sections,
                            starts=[section.start for section in sections],
                            end=sections[-1].end if sections else 0,
                            table_end=table + SECTION_HEADER.size * headers.count)


def section_of(table, index):
    """A section from its header: mapped at its address for its virtual
    size (its raw size where that is 0), from its raw data, at most that
    size of it, zeros after."""
    name, virtual_size, address, raw_size, raw_pointer, flags = SECTION_HEADER.unpack_from(
        table, SECTION_HEADER.size * index)
    return Section(text(name.rstrip(b"\0")) or f"#{index + 1}", address,
                   address + (virtual_size or raw_size), raw_pointer, raw_size, flags)


def sections_outside(headers):
    """The first section that does not begin where the one before it ends,
    rounded up to SectionAlignment, the first where the headers end."""
    expected = align_up(headers.headers_size, headers.section_alignment)
    for section in headers.sections:
        if section.start != expected or section.end == section.start:
            return f"section {section.name}'s VirtualAddress {section.start:#x}, with " \
                f"{section.end - section.start:#x} bytes, where the sections before it end " \
                f"at {expected:#x}"
        expected = align_up(section.end, headers.section_alignment)
    return None


def raw_outside(headers):
    """The first section whose raw data is not laid out as linkers lay it
    out; ends the check where the file is cut short of it."""
    for section in headers.sections:
        if section.raw_pointer % headers.file_alignment or \
                section.raw_size % headers.file_alignment or \
                section.raw_size and section.raw_pointer < headers.headers_size:
            return f"section {section.name}'s PointerToRawData {section.raw_pointer:#x} " \
                f"and SizeOfRawData {section.raw_size:#x}"
    missing = max(section.raw_pointer + section.raw_size for section in headers.sections) - \
        headers.source.size
    if missing > 0:
        found(headers.source, 2, f"cut short: its sections run {missing} byte"
              f"{'s' * (missing != 1)} past the end of the file; copy the library again")
    return None


def directories_outside(headers):
    """The first data directory outside the image. The certificates' entry
    gives a place in the file, after the image's data, where signers put
    them."""
    for index, (address, size) in enumerate(headers.entries):
        if index != CERTIFICATE_ENTRY and (address or size) and \
                not 0 < address <= address + size <= headers.image_size:
            return f"data directory #{index} at {address:#x}, {size:#x} bytes"
    return None


def relocations_outside(headers):
    """The first relocation block that is not what an i386 linker writes:
    one per page, in address order, within the image, of absolute and
    high-low entries. At most a block per page: a bounded read."""
    address, size = (headers.entries + [(0, 0)] * 6)[RELOCATION_ENTRY]
    if not size:
        return None
    end, page = address + size, -1
    while address < end:
        block = mapped(headers, address, 8)
        block_page, block_size = struct.unpack("<II", block) if block else (0, 0)
        entries = mapped(headers, address + 8, block_size - 8) if block else None
        if entries is None or block_page <= page or block_page % PAGE or \
                block_page >= headers.image_size or block_size % 2 or \
                not 8 < block_size <= min(8 + 2 * PAGE, end - address) or \
                entries[1::2].translate(None, RELOCATION_HIGH_BYTES):
            return f"relocation block at {address:#x}"
        address, page = address + block_size, block_page
    return None


def holding(headers, address):
    """The section that maps the address, or None; of sections in address
    order, as the envelope has them before it asks."""
    index = bisect.bisect_right(headers.starts, address) - 1
    if index >= 0 and address < headers.sections[index].end:
        return headers.sections[index]
    return None


def mapped(headers, address, length):
    """The bytes from address on as the loader maps them, where they lie
    within one section; or None."""
    section = holding(headers, address)
    if section is None or length < 0 or address + length > section.end:
        return None
    offset = address - section.start
    taken = max(0, min(length, section.raw_size - offset))
    data = file_bytes(headers.source, section.raw_pointer + offset, taken) if taken else b""
    return data + bytes(length - len(data))


# What linkers (GNU ld, MSVC's link, Borland's, Watcom's, LCC's) write for
# a 32-bit library: each row the values they write, and the test that
# tells a library outside them: the field, as the line names it, or None.
# In the order read: the line names the first field outside, and later
# rows rely on the earlier ones.
ENVELOPE = (
    # The loader reads the directories from the optional header.
    ("16 at most, within SizeOfOptionalHeader",
     lambda h: None if h.directories <= DIRECTORY_ENTRIES and
     OPTIONAL_FIELDS_SIZE + 8 * h.directories <= h.optional_size else
     f"NumberOfRvaAndSizes {h.directories}, with SizeOfOptionalHeader {h.optional_size:#x}"),
    # The loader reads raw data in sectors of 512; no linker pads to more
    # than 64 KiB.
    ("a power of two from 0x200 to 0x10000",
     lambda h: None if power_of_two(h.file_alignment) and
     SECTOR <= h.file_alignment <= SIXTY_FOUR_KIB else f"FileAlignment {h.file_alignment:#x}"),
    # Below the page, the loader maps the image as its file lies.
    ("a power of two, at least 0x1000 and FileAlignment",
     lambda h: None if power_of_two(h.section_alignment) and
     h.section_alignment >= max(PAGE, h.file_alignment) else
     f"SectionAlignment {h.section_alignment:#x}"),
    # Windows places images at 64 KiB, and maps nothing in the first.
    ("a multiple of 0x10000, from 0x10000 on",
     lambda h: None if h.image_base % SIXTY_FOUR_KIB == 0 and h.image_base >= SIXTY_FOUR_KIB
     else f"ImageBase {h.image_base:#x}"),
    # The most that a game's process, beside its own memory, has room for.
    (f"at most {LARGEST_IMAGE:#x}",
     lambda h: None if h.image_size <= LARGEST_IMAGE else f"SizeOfImage {h.image_size:#x}"),
    # A 32-bit process's user addresses end 64 KiB below 2 GiB.
    (f"an image that ends by {USER_END:#x}",
     lambda h: None if h.image_base + h.image_size <= USER_END else
     f"ImageBase {h.image_base:#x}, with SizeOfImage {h.image_size:#x}"),
    # The loader maps the headers from the file, the section table in them.
    ("a multiple of FileAlignment, holding the section table, within the file",
     lambda h: None if h.headers_size % h.file_alignment == 0 and
     h.table_end <= h.headers_size <= h.source.size else f"SizeOfHeaders {h.headers_size:#x}"),
    # Wine maps at most 96.
    (f"1 to {MOST_SECTIONS}",
     lambda h: None if 0 < h.count <= MOST_SECTIONS else f"NumberOfSections {h.count}"),
    # Windows refuses sections that overlap or leave gaps; Wine lets a
    # later one overwrite an earlier.
    ("sections in address order, each where the one before ends rounded up to "
     "SectionAlignment", sections_outside),
    # The loader rounds a raw pointer down to the sector and reads whole
    # sectors, whatever the fields say.
    ("both multiples of FileAlignment, the raw data past the headers", raw_outside),
    # The loader refuses sections past SizeOfImage.
    ("the last section's end, at most rounded up to SectionAlignment",
     lambda h: None if h.end <= h.image_size <= align_up(h.end, h.section_alignment) else
     f"SizeOfImage {h.image_size:#x}, for sections that end at {h.end:#x}"),
    # The loader reads each where the image maps it.
    ("each within the image", directories_outside),
    # The loader calls it as the library loads.
    ("0, or a place within a section",
     lambda h: None if h.entry == 0 or holding(h, h.entry) else
     f"AddressOfEntryPoint {h.entry:#x}"),
    # A library that cannot be moved loads only at its ImageBase, and
    # whether the game's process holds that place already depends on it.
    (f"stripped relocations only for an image within {FIRST_FREE:#x} to {LAST_FREE:#x}, "
     "clear of what a game's process holds at its start",
     lambda h: None if not h.characteristics & FILE_RELOCS_STRIPPED or
     FIRST_FREE <= h.image_base and h.image_base + h.image_size <= LAST_FREE else
     f"ImageBase {h.image_base:#x}, with its relocations stripped (IMAGE_FILE_RELOCS_STRIPPED) "
     f"and its image to {h.image_base + h.image_size:#x}"),
    # A library whose place is taken is moved by them; Wine 10 reads them
    # where the library says they are stripped as well.
    ("blocks of a page each, in address order, within one section, of absolute and "
     "high-low entries only", relocations_outside),
)


def export_table(headers):
    """The export directory's fields; ends the check with 1 where there is
    none, with 2 where it and its tables do not lie, as linkers put them,
    within one section that may be read."""
    source = headers.source
    if not headers.entries or headers.entries[EXPORT_ENTRY][0] == 0:
        where = f"NumberOfRvaAndSizes {headers.directories}" if not headers.entries else \
            "its address 0"
        found(source, 1, f"has no export directory ({where}): it exports neither GetGameAPI",
              "nor _GetGameAPI")
    address, extent = headers.entries[EXPORT_ENTRY]
    section = holding(headers, address)
    fields = mapped(headers, address, max(extent, EXPORT_DIRECTORY.size))
    if fields is None or not section.flags & SCN_MEM_READ:
        flags = f", Characteristics {section.flags:#x}" if section else ""
        not_judged(source, f"export directory at {address:#x}, {extent:#x} bytes (section "
                   f"{section.name if section else 'none'}{flags})",
                   "it within one section that may be read")
    exports = Exports(address, extent, *EXPORT_DIRECTORY.unpack_from(fields), section)
    if exports.functions > MOST_EXPORTS or exports.count > MOST_EXPORTS:
        not_judged(source, f"NumberOfFunctions {exports.functions} and NumberOfNames "
                   f"{exports.count}", f"at most {MOST_EXPORTS} (an ordinal is 16 bits)")
    for field, table, length in (("AddressOfFunctions", exports.function_table,
                                  4 * exports.functions),
                                 ("AddressOfNames", exports.names, 4 * exports.count),
                                 ("AddressOfNameOrdinals", exports.ordinals, 2 * exports.count)):
        if length and not section.start <= table <= table + length <= section.end:
            not_judged(source, f"export {field} {table:#x}, {length:#x} bytes",
                       f"it within the export directory's section, {section.name}")
    return exports


def nul_of(headers, exports, address, bound, ended=()):
    """Where the NUL that ends the text at the address lies, within the
    export section and bound bytes; None where there is none. ended holds
    (start, NUL) of the texts read before: one reached ends there, so that
    names that share their bytes are not read again."""
    place = address
    limit = min(exports.section.end, address + bound)
    while exports.section.start <= place < limit:
        for start, nul in ended:
            if start <= place <= nul:
                return nul
        piece = mapped(headers, place, min(CHUNK, limit - place))
        if b"\0" in piece:
            return place + piece.index(b"\0")
        place += len(piece)
    return None


def lookup(headers, exports, wanted, ended):
    """GetProcAddress's binary search over the name pointer table, in byte
    order as strcmp compares: the index of the name, or None. Ends the
    check with 2 at a name outside the export section or with no NUL
    there."""
    low, high = 0, exports.count - 1
    while low <= high:
        middle = (low + high) // 2
        pointer = struct.unpack("<I", mapped(headers, exports.names + 4 * middle, 4))[0]
        nul = nul_of(headers, exports, pointer, exports.section.end, ended)
        if nul is None:
            not_judged(headers.source, f"export name #{middle} at {pointer:#x}, which the "
                       "loader's binary search reads", "a name ended by its NUL within the "
                       f"export directory's section, {exports.section.name}")
        ended.append((pointer, nul))
        name = mapped(headers, pointer, min(len(wanted) + 1, nul - pointer))
        if name == wanted:
            return middle
        if name > wanted:
            high = middle - 1
        else:
            low = middle + 1
    return None


def among_names(headers, exports):
    """Whether GetGameAPI, and whether _GetGameAPI, is among the names in
    the export section, in any order: each place that a name pointer gives
    read once, in the order of the places, a page at a time."""
    pointers = struct.unpack(f"<{exports.count}I",
                             mapped(headers, exports.names, 4 * exports.count) or b"")
    wanted, decorated = WANTED + b"\0", DECORATED + b"\0"
    has_wanted = has_decorated = False
    window, window_start, section = b"", 0, exports.section
    for pointer in sorted(set(pointers)):
        if section.start <= pointer < section.end:
            if not window_start <= pointer <= pointer + len(decorated) <= \
                    window_start + len(window):
                window_start = pointer
                window = mapped(headers, pointer, min(PAGE, section.end - pointer))
            name = window[pointer - window_start:pointer - window_start + len(decorated)]
            has_wanted = has_wanted or name.startswith(wanted)
            has_decorated = has_decorated or name == decorated
    return has_wanted, has_decorated


def shown_target(target):
    if not target:
        return "an empty text"
    if len(target) > SHOWN_BOUND:
        return f"{text(target[:SHOWN_BOUND])}... ({len(target)} bytes)"
    return text(target)


def function_of(headers, exports, function_index, name):
    """The function's address at the index; ends the check with 2 where no
    linker writes it: an index past the table, or an address of 0."""
    if function_index >= exports.functions:
        not_judged(headers.source, f"ordinal index {function_index} of {name}",
                   f"one below NumberOfFunctions {exports.functions}")
    function = struct.unpack(
        "<I", mapped(headers, exports.function_table + 4 * function_index, 4))[0]
    if function == 0:
        not_judged(headers.source, f"function address 0 for {name}", "a place in a section")
    return function


def forwarder_at(headers, exports, function, route, seen):
    """The forwarder's module and its function: a name, or an ordinal as
    an int; its text joins the route, its address those seen. Ends the
    check with 2 where it is not of the forms that linkers write, or
    loops."""
    source = headers.source
    nul = nul_of(headers, exports, function, FORWARDER_BOUND)
    target = mapped(headers, function, nul - function) if nul is not None else None
    form = FORWARDER.match(target) if target is not None else None
    if form is None or form[2] and not 0 < int(form[2]) <= MOST_EXPORTS:
        shown_text = "with no NUL within its bound" if target is None else shown_target(target)
        not_judged(source, f"forwarder at {function:#x} ({shown_text})",
                   "module.name, or module.#N with N from 1 to 65535")
    route.append(shown_target(target))
    if function in seen:
        found(source, 2, forwarding(route), "again: a loop within the library, which the",
              "loader follows until its stack overflows")
    seen.add(function)
    return form[1], int(form[2]) if form[2] else form[3]


def forwarding(route):
    return "forwards GetGameAPI to " + ", which forwards to ".join(route)


def follow(headers, exports, index, ended):
    """Follows GetGameAPI, the name at the index, to its function, through
    forwarders within the library; ends the check with its verdict."""
    source = headers.source
    route, seen = [], set()
    name = "GetGameAPI"
    function_index = struct.unpack("<H", mapped(headers, exports.ordinals + 2 * index, 2))[0]
    while True:
        function = function_of(headers, exports, function_index, name)
        if not exports.address <= function < exports.address + exports.extent:
            break
        if len(route) == MOST_LINKS:
            not_judged(source, f"forwarders within the library, over {MOST_LINKS}",
                       f"at most {MOST_LINKS} links")
        module, wanted = forwarder_at(headers, exports, function, route, seen)
        # The game loads the library as gamex86.dll, which a forwarder to
        # that name finds loaded.
        if module.lower() + b".dll" != LIBRARY.encode():
            found(source, 1, f"{forwarding(route)}: the game finds it only where",
                  f"{text(module)}.dll loads")
        name = route[-1]
        if isinstance(wanted, int):
            function_index = (wanted - exports.base) & 0xFFFFFFFF
            if function_index >= exports.functions:
                found(source, 1, f"{forwarding(route)}, an ordinal that the library does not",
                      "export: the loader finds nothing")
            continue
        index = lookup(headers, exports, wanted, ended)
        if index is None:
            found(source, 1, f"{forwarding(route)}, a name that the library does not export:",
                  "the loader finds nothing")
        function_index = struct.unpack("<H", mapped(headers, exports.ordinals + 2 * index, 2))[0]
    # The function lies in a section, where code is mapped.
    if holding(headers, function) is None:
        not_judged(source, f"function address {function:#x} for {name}", "a place in a section")
    within = f", forwarded within the library to {name}" if route else ""
    found(source, 0, "exports GetGameAPI by name, and the loader's binary search finds",
          f"it{within}: once the library loads, the game's loader finds GetGameAPI")


def missed(headers, exports, ended):
    """Ends the check with why the binary search missed GetGameAPI."""
    source = headers.source
    decorated_found = lookup(headers, exports, DECORATED, ended) is not None
    has_wanted, has_decorated = among_names(headers, exports)
    rebuild = "rebuild the library with GetGameAPI undecorated"
    if has_wanted and has_decorated:
        search = "finds _GetGameAPI and misses GetGameAPI" if decorated_found else "misses both"
        found(source, 1, "exports both GetGameAPI and _GetGameAPI, its export names out of",
              f"byte order: the loader's binary search {search}; gameapi-patch cannot mend",
              f"that: {rebuild}")
    if has_decorated:
        found(source, 1, "exports _GetGameAPI, not GetGameAPI: run gameapi-patch there and",
              f"check again (if this line stays, the tool cannot reach the export: {rebuild})")
    if has_wanted:
        found(source, 1, "exports GetGameAPI, but its export names are out of byte order, and",
              f"the loader's binary search misses it; gameapi-patch cannot mend that: {rebuild}")
    found(source, 1, "exports neither GetGameAPI nor _GetGameAPI")


def judge(source):
    """Ends the check with the verdict on the opened file: 2, first, where
    the image lies outside what linkers write."""
    headers = headers_of(source)
    for values, outside in ENVELOPE:
        field = outside(headers)
        if field is not None:
            not_judged(source, field, values)
    exports = export_table(headers)
    ended = []
    index = lookup(headers, exports, WANTED, ended)
    if index is None:
        missed(headers, exports, ended)
    follow(headers, exports, index, ended)


def quoted(argument):
    """An argument for a message: as it is, or, where it holds a control
    character, as bash would read it back."""
    if not re.search(r"[\x00-\x1f\x7f]", argument):
        return argument
    return "$'" + os.fsdecode(escaped(rb"[\x00-\x1f\x7f']", os.fsencode(argument))) + "'"


def library_of(command, version, arguments):
    """The library that the command line names, as the usage tells; ends
    with the usage or the version where it asks for them, or with 2 and
    the usage on standard error where the command line is wrong."""

    def refuse(words):
        end_with(sys.stderr, f"{command}: {words}\n" + USAGE.format(command=command), 2)

    operands = []
    for place, argument in enumerate(arguments):
        if argument in ("-h", "--help"):
            end_with(sys.stdout, USAGE.format(command=command), 0)
        if argument == "--version":
            end_with(sys.stdout, f"{command} {version}\n", 0)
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
    if not os.path.isdir(path) and (os.path.lexists(path) or path.lower().endswith(".dll")):
        return path
    return (path[:-1] if path.endswith("/") else path) + "/" + LIBRARY


def main():
    if len(sys.argv) < 3:
        end_with(sys.stderr, "usage: check_library.py COMMAND VERSION [ARGUMENT...]\n", 2)
    library = library_of(sys.argv[1], sys.argv[2], sys.argv[3:])
    unopened = Source(library, None, 0, 0, 0)
    try:
        judge(opened(unopened))
    except MemoryError:
        found(unopened, 2, "could not be read: out of memory")
    except OSError as error:
        found(unopened, 2, "could not be read: the system refused",
              f"({error.strerror or 'no reason given'})")
    except Exception as error:  # pylint: disable=broad-except
        found(unopened, 2, f"the check failed ({type(error).__name__}), a fault of the",
              "check's own and no verdict on the library: please report it")


if __name__ == "__main__":
    main()
