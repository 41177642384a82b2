"""The reading behind scripts/check-library: judges one gamex86.dll by its
export name table, read with pefile the way the game's loader reads it.

    check_library.py FILE

Prints "FILE: what was found" and exits 0 (GetGameAPI exported by name,
the names in order), 1 (the library needs something) or 2 (no 32-bit
Windows library to judge). It opens the file for reading only.
"""

import errno
import os
import re
import stat
import struct
import sys

import pefile

MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
EXPORT_DIRECTORY_SIZE = 40


def shown(library):
    """The file's name as bytes, with control characters written as \\xNN,
    so that the line stays one line whatever the folder is called."""
    return re.sub(rb"[\x00-\x1f\x7f\\]", lambda match: b"\\x%02x" % match[0][0],
                  os.fsencode(library))


def found(library, status, *words):
    """Says what was found, and ends with the status."""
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


def read_file(library):
    """The file's bytes; ends the check where there is no file to read."""
    try:
        mode = os.stat(library).st_mode
    except OSError as error:
        if error.errno == errno.ENOENT:
            found(library, 2, "no such file")
        if error.errno == errno.EACCES:
            found(library, 2, "cannot be reached: a folder on its path may not be entered",
                  "(permission denied)")
        found(library, 2, f"cannot be reached ({error.strerror})")
    if not stat.S_ISREG(mode):
        found(library, 2, "not a file")
    try:
        with open(library, "rb") as stream:
            return stream.read()
    except OSError as error:
        if error.errno == errno.EACCES:
            found(library, 2, "may not be read (permission denied)")
        found(library, 2, f"cannot be read ({error.strerror})")


def cut_short_by(image, size):
    """How many bytes the headers and sections run past the file's end."""
    end = image.OPTIONAL_HEADER.SizeOfHeaders
    for section in image.sections:
        if section.SizeOfRawData:
            end = max(end, section.PointerToRawData + section.SizeOfRawData)
    return max(0, end - size)


def export_names(image):
    """The strings that the export name pointer table points at, in the
    table's order, byte for byte; None where the table cannot be read."""
    directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]]
    # The loader goes by the directory's address; its size field only
    # tells forwarders from functions.
    if directory.VirtualAddress == 0:
        return []
    try:
        table = image.get_data(directory.VirtualAddress, EXPORT_DIRECTORY_SIZE)
        if len(table) < EXPORT_DIRECTORY_SIZE:
            return None
        count, pointers = struct.unpack_from("<I4xI", table, 24)
        names = []
        for index in range(count):
            pointer = image.get_dword_at_rva(pointers + 4 * index)
            if pointer is None:
                return None
            names.append(image.get_string_at_rva(pointer))
        return names
    except pefile.PEFormatError:
        return None


def judge(library, data):
    """Ends the check with the verdict on the library's bytes."""
    try:
        image = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError:
        found(library, 2, "not a Windows library (no PE image in it)")
    if image.FILE_HEADER.Machine != MACHINE_I386 or image.OPTIONAL_HEADER.Magic != PE32_MAGIC:
        found(library, 2, "not a 32-bit Windows library (the game loads only those)")
    missing = cut_short_by(image, len(data))
    if missing:
        found(library, 2, f"cut short: its sections run {missing} bytes past the end of the",
              "file, and the loader refuses it; copy the library again")

    names = export_names(image)
    if names is None:
        found(library, 2, "its export table points outside the file, and cannot be read")
    if b"GetGameAPI" in names:
        if names != sorted(names):
            found(library, 1, "exports GetGameAPI, but its export names are out of byte order,",
                  "so the loader's binary search may miss it; gameapi-patch cannot mend that:",
                  "rebuild the library with GetGameAPI undecorated")
        found(library, 0, "exports GetGameAPI by name, and its export names are in byte order:",
              "once the library loads, the game's loader finds GetGameAPI")
    if b"_GetGameAPI" in names:
        found(library, 1, "exports _GetGameAPI, not GetGameAPI: run gameapi-patch there and",
              "check again (if this line stays, the tool cannot reach the export: rebuild",
              "the library with GetGameAPI undecorated)")
    found(library, 1, "exports neither GetGameAPI nor _GetGameAPI")


def main():
    if len(sys.argv) != 2:
        print("usage: check_library.py FILE", file=sys.stderr)
        sys.exit(2)
    library = sys.argv[1]
    data = read_file(library)
    try:
        judge(library, data)
    except Exception as error:  # pylint: disable=broad-except
        # A file that trips the reader is one it cannot judge: never a
        # verdict of 1.
        found(library, 2, f"could not be read as a Windows library ({type(error).__name__}:",
              f"{error})")


if __name__ == "__main__":
    main()
