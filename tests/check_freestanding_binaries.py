#!/usr/bin/env python3
"""Checks that the shipped binaries run no code of ours at load or unload and
need no C++ runtime: no constructor or destructor list with entries, no TLS
directory, no C++ runtime library, no __cxa_* or operator new/delete.

  check_freestanding_binaries.py BINARY...

Each BINARY is a PE image (tovkit.dll, vorpcheck.exe, ...) or an ELF shared
object or program (libtovkit.so).  The headers are read here, with no tool.

PE images:
  - no section .ctors, .dtors, .init_array, .fini_array, .CRT or .tls;
  - GNU ld folds .ctors and .dtors input sections into .text, between
    __CTOR_LIST__ / __DTOR_LIST__ (a -1 word first, a 0 word last): both
    lists must be empty (the image must keep its symbol table for this);
  - an empty TLS data directory;
  - no import from a C++ runtime DLL and no imported or defined C++ runtime
    symbol.

ELF objects (the native build, linked with the toolchain's start files):
  - no .ctors, .dtors or .preinit_array section;
  - .init_array may hold tovkit/core/entry.cpp's AttachNative, the one
    native stand-in for the loader's attach call, at most once; the start
    files' own frame_dummy (.init_array) and __do_global_dtors_aux
    (.fini_array) are the toolchain's, present in every such object.
    Any other entry (a global object's _GLOBAL__sub_I_...) fails;
  - thread-local data is allowed (the native platform layer keeps the
    thread's last error, as the system does), but no TLS initialiser;
  - no C++ runtime library needed and no C++ runtime symbol, apart from
    the start files' weak reference to __cxa_finalize.
"""
import re
import struct
import sys

CXX_LIBRARIES = re.compile(r"^(libstdc\+\+|libsupc\+\+|libc\+\+|libgcc_s|msvcp|vcruntime)",
                           re.IGNORECASE)
# The C++ runtime's entry points: the ABI's __cxa_*, the exception
# personality and unwinder, operator new/new[]/delete/delete[] in every
# overload (_Znwj, _Znaj, _ZdlPv, _ZdaPv, _ZdlPvj, ... ), the ABI's type
# information classes and std::.
CXX_SYMBOLS = re.compile(r"^_?(__cxa_|__gxx_personality|_Unwind_Resume|_Zn[wa]|_Zd[la]"
                         r"|_ZT[VIS]N10__cxxabiv|_ZSt|_ZNSt)")
PE_LIST_SECTIONS = re.compile(r"^\.(ctors|dtors|init_array|fini_array|CRT|tls)")
ELF_LIST_SECTIONS = re.compile(r"^\.(ctors|dtors|preinit_array)")
PE_TLS_DIRECTORY = 9
PE_IMPORT_DIRECTORY = 1

# Native only: what may stand in .init_array and .fini_array.
NATIVE_ATTACH = re.compile(r"AttachNative")
START_FILE_ENTRIES = {".init_array": {"frame_dummy"}, ".fini_array": {"__do_global_dtors_aux"}}
START_FILE_WEAK_IMPORTS = {"__cxa_finalize"}


def c_string(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("latin-1")


def cxx_symbols(names):
    return sorted({n for n in names if CXX_SYMBOLS.match(n)})


def listing(names, shown=8):
    """The first few names, and how many there are when more."""
    text = ", ".join(names[:shown])
    return text if len(names) <= shown else "%s, ... (%d in all)" % (text, len(names))


# ---- PE ------------------------------------------------------------------


def check_pe(data):
    problems = []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return ["not a PE image"]
    (_machine, section_count, _stamp, symbol_table, symbol_count, optional_size,
     _flags) = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    wide = magic == 0x20B
    directories_at = optional + (112 if wide else 96)
    directory_count = struct.unpack_from("<I", data, directories_at - 4)[0]
    directories = [struct.unpack_from("<II", data, directories_at + 8 * i)
                   for i in range(directory_count)]
    strings = symbol_table + 18 * symbol_count

    sections = []
    for i in range(section_count):
        at = optional + optional_size + 40 * i
        raw_name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
        if raw_name.startswith("/"):  # a long name, in the string table
            raw_name = c_string(data, strings + int(raw_name[1:]))
        virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
        sections.append((raw_name, rva, max(virtual_size, raw_size), raw_at))

    def file_offset(rva):
        for _name, start, size, raw_at in sections:
            if start <= rva < start + size:
                return raw_at + rva - start
        raise ValueError("RVA %#x lies in no section" % rva)

    for name, _rva, _size, _raw in sections:
        if PE_LIST_SECTIONS.match(name):
            problems.append("section %s" % name)
    if len(directories) > PE_TLS_DIRECTORY and directories[PE_TLS_DIRECTORY] != (0, 0):
        problems.append("a TLS directory (RVA %#x, %d bytes)" % directories[PE_TLS_DIRECTORY])

    # The symbol table: names (one leading underscore on i386 is the
    # decoration of every C name) and where the defined ones lie.
    symbols = {}
    i = 0
    while i < symbol_count:
        at = symbol_table + 18 * i
        if data[at:at + 4] == b"\0\0\0\0":
            name = c_string(data, strings + struct.unpack_from("<I", data, at + 4)[0])
        else:
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
        value, section = struct.unpack_from("<Ih", data, at + 8)
        if not wide and name.startswith("_"):
            name = name[1:]
        if section > 0:
            symbols.setdefault(name, (section, value))
        i += 1 + data[at + 17]
    if not symbols:
        problems.append("no symbol table: the constructor lists cannot be found")
    for list_name in ("__CTOR_LIST__", "__DTOR_LIST__"):
        if list_name not in symbols:
            if symbols:
                problems.append("no %s symbol" % list_name)
            continue
        section, value = symbols[list_name]
        at = sections[section - 1][3] + value
        width, form = (8, "<Q") if wide else (4, "<I")
        if struct.unpack_from(form, data, at)[0] != (1 << 8 * width) - 1:
            problems.append("%s does not begin with -1" % list_name)
            continue
        count = 0
        while struct.unpack_from(form, data, at + width * (count + 1))[0] != 0:
            count += 1
        if count:
            problems.append("%s holds %d entr%s" % (list_name, count, "y" if count == 1 else "ies"))
    defined = cxx_symbols(symbols)
    if defined:
        problems.append("C++ runtime linked in: %s" % listing(defined))

    # Imports: the DLLs and the names taken from each.
    rva, _size = directories[PE_IMPORT_DIRECTORY]
    imported = []
    at = file_offset(rva) if rva else None
    while at is not None:
        lookup, _stamp, _chain, name_rva, first = struct.unpack_from("<IIIII", data, at)
        if not name_rva:
            break
        dll = c_string(data, file_offset(name_rva))
        if CXX_LIBRARIES.match(dll):
            problems.append("imports %s" % dll)
        thunk = file_offset(lookup or first)
        width, form, by_ordinal = (8, "<Q", 1 << 63) if wide else (4, "<I", 1 << 31)
        while True:
            entry = struct.unpack_from(form, data, thunk)[0]
            if entry == 0:
                break
            if not entry & by_ordinal:
                imported.append(c_string(data, file_offset(entry & 0x7FFFFFFF) + 2))
            thunk += width
        at += 20
    names = cxx_symbols(imported)
    if names:
        problems.append("imports C++ runtime symbols: %s" % listing(names))
    return problems


# ---- ELF -----------------------------------------------------------------


def check_elf(data):
    problems = []
    wide = data[4] == 2
    if data[5] != 1:
        return ["not a little-endian ELF object"]
    # The section header table's place, entry size, count and names section.
    if wide:
        sh_at = struct.unpack_from("<Q", data, 0x28)[0]
        sh_size, sh_count, sh_names = struct.unpack_from("<HHH", data, 0x3A)
        section_form, symbol_form, rela_form, dynamic_form = "<IIQQQQIIQQ", "<IBBHQQ", "<QQq", "<qQ"
        word = "<Q"
    else:
        sh_at = struct.unpack_from("<I", data, 0x20)[0]
        sh_size, sh_count, sh_names = struct.unpack_from("<HHH", data, 0x2E)
        section_form, symbol_form, rela_form, dynamic_form = "<IIIIIIIIII", "<IIIBBH", "<IIi", "<iI"
        word = "<I"
    width = struct.calcsize(word)

    raw = [struct.unpack_from(section_form, data, sh_at + sh_size * i) for i in range(sh_count)]
    names_at = raw[sh_names][4]
    sections = []
    for name, kind, _flags, address, offset, size, link, _info, _align, entry_size in raw:
        sections.append({"name": c_string(data, names_at + name), "type": kind, "addr": address,
                         "offset": offset, "size": size, "link": link, "entsize": entry_size})
    by_name = {s["name"]: s for s in sections}

    for s in sections:
        if ELF_LIST_SECTIONS.match(s["name"]):
            problems.append("section %s" % s["name"])

    def symbols_of(table):
        strings = sections[table["link"]]["offset"]
        result = []
        for at in range(table["offset"], table["offset"] + table["size"], table["entsize"]):
            fields = struct.unpack_from(symbol_form, data, at)
            if wide:
                name, info, _other, index, value, _size = fields
            else:
                name, value, _size, info, _other, index = fields
            result.append((c_string(data, strings + name), info >> 4, info & 15, index, value))
        return result

    static_symbols = symbols_of(by_name[".symtab"]) if ".symtab" in by_name else []
    dynamic_symbols = symbols_of(by_name[".dynsym"]) if ".dynsym" in by_name else []
    functions = {}
    for name, _bind, kind, index, value in static_symbols + dynamic_symbols:
        if kind == 2 and index != 0:  # STT_FUNC, defined
            functions.setdefault(value, name)

    # Where the dynamic relocations point (a shared object's list entries are
    # R_*_RELATIVE relocations whose addend is the function).
    addends = {}
    for s in sections:
        if s["type"] == 4:  # SHT_RELA
            for at in range(s["offset"], s["offset"] + s["size"], s["entsize"]):
                offset, _info, addend = struct.unpack_from(rela_form, data, at)
                addends[offset] = addend

    attach_entries = 0
    for list_name in (".init_array", ".fini_array"):
        s = by_name.get(list_name)
        if s is None:
            continue
        for address in range(s["addr"], s["addr"] + s["size"], width):
            target = addends.get(address)
            if target is None:
                target = struct.unpack_from(word, data, s["offset"] + address - s["addr"])[0]
            name = functions.get(target, "%#x" % target)
            if list_name == ".init_array" and NATIVE_ATTACH.search(name):
                attach_entries += 1
                if attach_entries > 1:
                    problems.append("%s holds AttachNative twice" % list_name)
            elif name not in START_FILE_ENTRIES[list_name]:
                problems.append("%s holds %s" % (list_name, name))

    # Thread-local data, but nothing that initialises it.
    initialisers = sorted(n for n, _b, _k, index, _v in static_symbols + dynamic_symbols
                          if index != 0 and (n == "__tls_init" or n.startswith("_ZTH")))
    if initialisers:
        problems.append("thread-local initialisers: %s" % ", ".join(initialisers))

    needed = []
    dynamic = by_name.get(".dynamic")
    if dynamic is not None:
        strings = sections[dynamic["link"]]["offset"]
        for at in range(dynamic["offset"], dynamic["offset"] + dynamic["size"], 2 * width):
            tag, value = struct.unpack_from(dynamic_form, data, at)
            if tag == 1:  # DT_NEEDED
                needed.append(c_string(data, strings + value))
    for library in needed:
        if CXX_LIBRARIES.match(library):
            problems.append("needs %s" % library)

    undefined = [n for n, bind, _k, index, _v in dynamic_symbols
                 if index == 0 and n and not (bind == 2 and n in START_FILE_WEAK_IMPORTS)]
    defined = [n for n, _b, _k, index, _v in static_symbols + dynamic_symbols if index != 0]
    for what, names in (("imports", undefined), ("C++ runtime linked in:", defined)):
        found = cxx_symbols(names)
        if found:
            problems.append("%s %s" % (what, listing(found)))
    return problems


def main(paths):
    if not paths:
        print(__doc__)
        return 2
    failed = False
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"MZ":
            problems = check_pe(data)
        elif data[:4] == b"\x7fELF":
            problems = check_elf(data)
        else:
            problems = ["neither a PE image nor an ELF object"]
        if problems:
            failed = True
            print("FAIL %s: %s" % (path, "; ".join(problems)))
        else:
            print("ok   %s" % path)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
