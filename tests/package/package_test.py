#!/usr/bin/env python3
"""The installed tovkit and its release archive, checked as a user meets them.

  package_test.py install BUILD PREFIX
  package_test.py layout PREFIX
  package_test.py cmake-consumer PREFIX WORK        (native: find_package)
  package_test.py pkgconfig-consumer PREFIX WORK    (native: pkg-config)
  package_test.py mingw-consumer PREFIX WORK        (win32: MinGW, libtovkit.dll.a)
  package_test.py msvc-consumer PREFIX WORK         (win32: MSVC-style, tovkit.lib)
  package_test.py archive BUILD WORK                (cpack, then the archive)

Common options: --platform win32|native, --version X.Y.Z, --source DIR,
--programs LIST (the programs the build installs), --objdump, --wine-run.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The export table's one definition, beside the check of the built library.
EXPORTS_DIR = os.path.join(os.path.dirname(HERE), "tovkit", "core")
sys.path.insert(0, EXPORTS_DIR)
from exports import EXPORTS  # noqa: E402


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(command, quiet=False, **kwargs):
    """Runs a command; its output goes to ours (unless quiet: the caller
    reads it); a failure is a test failure."""
    print("$", " ".join(command), flush=True)
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if not quiet or result.returncode != 0:
        sys.stdout.write(result.stdout)
    sys.stdout.write(result.stderr)
    check(result.returncode == 0, "%s exited with %d" % (command[0], result.returncode))
    return result.stdout


def def_exports(source):
    """[(name, argument bytes)] of tovkit.def, in its order."""
    found = []
    with open(os.path.join(source, "tovkit", "core", "tovkit.def")) as f:
        for line in f:
            m = re.match(r"\s+(tov_\w+)@(\d+)\s+@(\d+)", line)
            if m:
                found.append((m.group(1), int(m.group(2))))
    check(len(found) == len(EXPORTS), "tovkit.def has %d exports" % len(found))
    return found


# ---- What the prefix holds ------------------------------------------------

# The documents installed beside the library, from the source's top folder.
DOCS = ("README.md", "LICENSE", "CHANGELOG.md")


# vorpcheck-cli's manual page and bash completion: installed path, source.
CLI_DOCS = {"share/man/man1/vorpcheck-cli.1": "docs/vorpcheck-cli.1",
            "share/bash-completion/completions/vorpcheck-cli":
                "tools/completion/vorpcheck-cli.bash"}


def check_cli_docs(args, prefix):
    """The manual page and the completion as in the source; man finds the
    page under the prefix and renders it without a warning."""
    for path, source in CLI_DOCS.items():
        with open(os.path.join(prefix, path), "rb") as a, \
             open(os.path.join(args.source, source), "rb") as b:
            check(a.read() == b.read(), "%s differs from the source" % path)
    if shutil.which("man"):
        env = dict(os.environ, MANPATH=os.path.join(prefix, "share", "man"), MANWIDTH="80",
                   MAN_KEEP_FORMATTING="", MANPAGER="cat", PAGER="cat")
        shown = subprocess.run(["man", "vorpcheck-cli"], capture_output=True, text=True, env=env)
        check(shown.returncode == 0 and "--sniff" in shown.stdout,
              "man vorpcheck-cli: %d %s" % (shown.returncode, shown.stderr))
        print("man vorpcheck-cli: %d lines" % len(shown.stdout.splitlines()))
    if shutil.which("bash"):
        completion = os.path.join(prefix, "share/bash-completion/completions/vorpcheck-cli")
        script = ('source "%s"; COMP_WORDS=(vorpcheck-cli --sn); COMP_CWORD=1; '
                  '_vorpcheck_cli; echo "${COMPREPLY[*]}"' % completion)
        words = run(["bash", "-c", script], quiet=True).split()
        check(words == ["--sniff"], "the completion of --sn gives %s" % words)


def expected_layout(args):
    """{relative path: None for a file, or the target of a symbolic link}."""
    layout = {"include/tovkit.h": None}
    for doc in DOCS:
        layout["share/doc/tovkit/" + doc] = None
    programs = [p for p in args.programs.split(",") if p]
    if "vorpcheck-cli" in programs:
        for path in CLI_DOCS:
            layout[path] = None
    if args.platform == "win32":
        for p in programs:
            layout["bin/%s.exe" % p] = None
        layout.update({"bin/tovkit.dll": None, "lib/libtovkit.dll.a": None,
                       "lib/tovkit.lib": None, "lib/tovkit.def": None})
    else:
        major = args.version.split(".")[0]
        for p in programs:
            layout["bin/" + p] = None
        layout.update({
            "lib/libtovkit.so": "libtovkit.so." + major,
            "lib/libtovkit.so.%s" % major: "libtovkit.so." + args.version,
            "lib/libtovkit.so." + args.version: None,
            "lib/cmake/tovkit/tovkitConfig.cmake": None,
            "lib/cmake/tovkit/tovkitConfigVersion.cmake": None,
            "lib/cmake/tovkit/tovkitTargets.cmake": None,
            "lib/cmake/tovkit/tovkitTargets-CONFIG.cmake": None,
            "lib/pkgconfig/tovkit.pc": None,
        })
    return layout


def normalise(path):
    # The per-configuration targets file is named after the build type.
    return re.sub(r"^(lib/cmake/tovkit/tovkitTargets)-\w+\.cmake$", r"\1-CONFIG.cmake", path)


def tree_layout(prefix):
    found = {}
    for root, _dirs, files in os.walk(prefix):
        for name in files:
            full = os.path.join(root, name)
            rel = normalise(os.path.relpath(full, prefix))
            found[rel] = os.readlink(full) if os.path.islink(full) else None
    return found


def compare_layout(found, expected):
    extra = sorted(set(found) - set(expected))
    missing = sorted(set(expected) - set(found))
    check(not extra and not missing, "extra %s; missing %s" % (extra, missing))
    for path, target in expected.items():
        check(found[path] == target, "%s: link to %s, expected %s" % (path, found[path], target))


# ---- PE files ---------------------------------------------------------------


def pe_sections(data):
    """(COFF symbol count, [section names]) of a PE image."""
    check(data[:2] == b"MZ", "not a PE image")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[pe:pe + 4] == b"PE\0\0", "no PE signature")
    machine, count, _time, pointer, symbols, optional = struct.unpack_from("<HHIIIH", data, pe + 4)
    check(machine == 0x14C, "machine 0x%x, not i386" % machine)
    table = pe + 24 + optional
    names = []
    for i in range(count):
        name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode()
        if name.startswith("/"):  # a long name: "/offset" into the string table
            at = pointer + 18 * symbols + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode()
        names.append(name)
    return symbols, names


def check_stripped_pe(path):
    with open(path, "rb") as f:
        data = f.read()
    symbols, names = pe_sections(data)
    check(symbols == 0, "%s keeps a COFF symbol table" % path)
    debug = [n for n in names if n.startswith(".debug")]
    check(not debug, "%s keeps debugging sections %s" % (path, debug))
    return data


def version_resource(data):
    """(file version, product version, {key: text}) of a PE's VERSIONINFO."""
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    check(at >= 0, "no VS_FIXEDFILEINFO")
    fms, fls, pms, pls = struct.unpack_from("<IIII", data, at + 8)

    def four(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    texts = {}
    for key in ("FileVersion", "ProductVersion", "OriginalFilename", "FileDescription"):
        k = data.find((key + "\0").encode("utf-16-le"))
        check(k >= 0, "no %s string" % key)
        k += 2 * (len(key) + 1)
        while data[k:k + 2] == b"\0\0":
            k += 2
        end = k
        while data[end:end + 2] != b"\0\0":
            end += 2
        texts[key] = data[k:end].decode("utf-16-le")
    return four(fms, fls), four(pms, pls), texts


def check_version_resource(path, data, version, original):
    four = version + ".0" * (4 - len(version.split(".")))
    fixed_file, fixed_product, texts = version_resource(data)
    check(fixed_file == four and fixed_product == four,
          "%s: FILEVERSION %s, PRODUCTVERSION %s, expected %s" % (path, fixed_file, fixed_product, four))
    check(texts["FileVersion"] == four and texts["ProductVersion"] == four,
          "%s: version texts %s" % (path, texts))
    check(texts["OriginalFilename"] == original, "%s: OriginalFilename %s" % (path, texts))
    print("%s: version %s (%s)" % (os.path.basename(path), four, texts["FileDescription"]))


def ar_members(path):
    """[(name, bytes)] of a Unix archive, names resolved through '//'."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"!<arch>\n", "%s is not an archive" % path)
    members, longnames, at = [], b"", 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode().rstrip()
        size = int(header[48:58].decode().strip())
        body = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name == "//":
            longnames = body
        elif name == "/":
            continue
        else:
            if name.startswith("/") and name[1:].isdigit():
                start = int(name[1:])
                name = longnames[start:longnames.index(b"/\n", start)].decode()
            members.append((name.rstrip("/"), body))
    return members


def coff_section(obj, wanted):
    machine, count, _t, _s, _n, optional = struct.unpack_from("<HHIIIH", obj, 0)
    check(machine == 0x14C, "import object for machine 0x%x, not i386" % machine)
    for i in range(count):
        at = 20 + optional + 40 * i
        name = obj[at:at + 8].rstrip(b"\0").decode()
        size, pointer = struct.unpack_from("<II", obj, at + 16)
        if name == wanted:
            return obj[pointer:pointer + size]
    return None


def check_import_library(path, source, nm):
    """An i386 COFF import library of tovkit.dll: for every export the
    decorated thunk and __imp_ symbols, binding the undecorated name."""
    exports = def_exports(source)
    imported, dll_names = set(), set()
    for name, obj in ar_members(path):
        hint_name = coff_section(obj, ".idata$6")
        if hint_name is not None and len(hint_name) > 2:  # hint, then the name
            imported.add(hint_name[2:].split(b"\0")[0].decode())
        tail = coff_section(obj, ".idata$7")
        if tail and b".dll" in tail:
            dll_names.add(tail.split(b"\0")[0].decode())
    expected = {n for n, _ in exports}
    check(imported == expected, "%s binds %s, expected %s" % (path, sorted(imported), sorted(expected)))
    check(dll_names == {"tovkit.dll"}, "%s names the DLL %s" % (path, dll_names))
    symbols = subprocess.run([nm, "--defined-only", path], check=True, capture_output=True,
                             text=True).stdout.split()
    for name, size in exports:
        for symbol in ("_%s@%d" % (name, size), "__imp__%s@%d" % (name, size)):
            check(symbol in symbols, "%s lacks %s" % (path, symbol))
    print("%s: i386 import library of tovkit.dll, %d exports (_tov_X@N -> tov_X)"
          % (os.path.basename(path), len(imported)))


# ---- ELF files --------------------------------------------------------------


def readelf(option, path):
    return subprocess.run(["readelf", "-W", option, path], check=True, capture_output=True,
                          text=True).stdout


def check_stripped_elf(path):
    sections = readelf("-S", path)
    check(".dynsym" in sections, "%s lost its dynamic symbols" % path)
    for unwanted in (".symtab", ".debug_"):
        check(unwanted not in sections, "%s keeps %s" % (path, unwanted))


def dynamic(path, tag):
    return re.findall(r"\(%s\)\s+\S+(?: \S+)?:\s+\[(.*?)\]" % tag, readelf("-d", path))


# ---- Commands ---------------------------------------------------------------


def do_install(args):
    if os.path.exists(args.prefix):
        shutil.rmtree(args.prefix)
    run(["cmake", "--install", args.build, "--prefix", args.prefix, "--strip"])


def check_layout(args, prefix):
    compare_layout(tree_layout(prefix), expected_layout(args))
    if "vorpcheck-cli" in [p for p in args.programs.split(",") if p]:
        check_cli_docs(args, prefix)
    for name in ["include/tovkit.h"] + ["share/doc/tovkit/" + doc for doc in DOCS]:
        source = name if name.startswith("include/") else os.path.basename(name)
        with open(os.path.join(prefix, name), "rb") as a, \
             open(os.path.join(args.source, source), "rb") as b:
            check(a.read() == b.read(), "%s differs from the source" % name)
    checker = os.path.join(EXPORTS_DIR, "check_exports.py")
    programs = [p for p in args.programs.split(",") if p]
    if args.platform == "win32":
        dll = os.path.join(prefix, "bin", "tovkit.dll")
        data = check_stripped_pe(dll)
        run([sys.executable, checker, args.objdump, dll])
        check_version_resource(dll, data, args.version, "tovkit.dll")
        for program in programs:
            exe = os.path.join(prefix, "bin", program + ".exe")
            data = check_stripped_pe(exe)
            imports = run([args.objdump, "-p", exe], quiet=True)
            dlls = {d.lower() for d in re.findall(r"DLL Name:\s+(\S+)", imports)}
            check({"kernel32.dll", "tovkit.dll"} <= dlls, "%s imports from %s" % (exe, dlls))
            if program == "vorpcheck":
                imports = os.path.join(os.path.dirname(HERE), "vorpcheck", "gui",
                                       "check_vorpcheck_imports.py")
                run([sys.executable, imports, args.objdump, exe])
                check_version_resource(exe, data, args.version, "vorpcheck.exe")
        for lib in ("tovkit.lib", "libtovkit.dll.a"):
            check_import_library(os.path.join(prefix, "lib", lib), args.source, args.nm)
        with open(os.path.join(prefix, "lib", "tovkit.def"), "rb") as a, \
             open(os.path.join(args.source, "tovkit", "core", "tovkit.def"), "rb") as b:
            check(a.read() == b.read(), "lib/tovkit.def differs from the source")
    else:
        so = os.path.join(prefix, "lib", "libtovkit.so." + args.version)
        check_stripped_elf(so)
        soname = dynamic(so, "SONAME")
        check(soname == ["libtovkit.so." + args.version.split(".")[0]], "SONAME %s" % soname)
        check(not dynamic(so, "RUNPATH") and not dynamic(so, "RPATH"), "%s keeps a run path" % so)
        run([sys.executable, checker, "--native", args.nm, so])
        for program in programs:
            exe = os.path.join(prefix, "bin", program)
            check_stripped_elf(exe)
            check("libtovkit.so.1" in dynamic(exe, "NEEDED"), "%s does not need libtovkit.so.1" % exe)
            check(dynamic(exe, "RUNPATH") + dynamic(exe, "RPATH") == ["$ORIGIN/../lib"],
                  "%s: run path %s" % (exe, dynamic(exe, "RUNPATH") + dynamic(exe, "RPATH")))
    for path in sorted(tree_layout(prefix)):
        full = os.path.join(prefix, path)
        if not os.path.islink(full) and path.startswith(("bin/", "lib/libtovkit.so")):
            print("%-32s %7d bytes" % (path, os.path.getsize(full)))


def do_layout(args):
    check_layout(args, args.prefix)


def fresh(work):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_under_wine(args, exe, prefix, cwd):
    """Runs a consumer with the installed DLL found on the Windows path."""
    env = dict(os.environ, WINEPATH=winpath(os.path.join(prefix, "bin")))
    out = run([args.wine_run, exe], cwd=cwd, env=env)
    return out


def do_cmake_consumer(args):
    fresh(args.work)
    consumer = os.path.join(HERE, "consumer")
    build = os.path.join(args.work, "build")
    command = ["cmake", "-S", consumer, "-B", build, "-DCMAKE_BUILD_TYPE=Release"]
    if args.platform == "win32":
        command += ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(args.source, "cmake", "mingw-i686.cmake"),
                    "-DTOVKIT_ROOT=" + os.path.abspath(args.prefix)]
    else:
        command += ["-DCMAKE_PREFIX_PATH=" + os.path.abspath(args.prefix)]
    run(command)
    run(["cmake", "--build", build])
    if args.platform == "win32":
        out = run_under_wine(args, os.path.join(build, "consumer.exe"), args.prefix, args.work)
        m = re.search(r"tovkit.dll: (.*)", out)
        check(m and m.group(1).strip().lower() == winpath(os.path.join(args.prefix, "bin", "tovkit.dll")).lower(),
              "the consumer did not load the installed tovkit.dll")
    else:
        exe = os.path.join(build, "consumer")
        run([exe], cwd=args.work)
        check_loads_installed(exe, args.prefix, {})


def check_loads_installed(exe, prefix, env):
    """ldd: libtovkit.so.1 resolves into the prefix, not a build tree."""
    out = subprocess.run(["ldd", exe], check=True, capture_output=True, text=True,
                         env=dict(os.environ, **env)).stdout
    m = re.search(r"libtovkit\.so\.1 => (\S+)", out)
    check(m is not None, "ldd: %s" % out)
    real = os.path.realpath(m.group(1))
    check(real.startswith(os.path.realpath(prefix) + os.sep), "libtovkit.so.1 is %s" % real)


def do_pkgconfig_consumer(args):
    fresh(args.work)
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(os.path.abspath(args.prefix), "lib", "pkgconfig"))
    version = run(["pkg-config", "--modversion", "tovkit"], env=env).strip()
    check(version == args.version, "pkg-config says version %s" % version)
    flags = run(["pkg-config", "--cflags", "--libs", "tovkit"], env=env).split()
    exe = os.path.join(args.work, "consumer")
    run([os.environ.get("CC", "cc"), os.path.join(HERE, "consumer", "consumer.c"), "-o", exe] + flags)
    libenv = {"LD_LIBRARY_PATH": os.path.join(os.path.abspath(args.prefix), "lib")}
    run([exe], cwd=args.work, env=dict(os.environ, **libenv))
    check_loads_installed(exe, args.prefix, libenv)


def do_msvc_consumer(args):
    """MSVC's way: a COFF object for i686-pc-windows-msvc, linked by LLVM's
    link.exe-compatible linker against lib/tovkit.lib and nothing else (no C
    runtime), then run with the installed DLL."""
    fresh(args.work)
    obj = os.path.join(args.work, "consumer.obj")
    exe = os.path.join(args.work, "consumer_msvc.exe")
    run(["clang", "--target=i686-pc-windows-msvc", "-ffreestanding", "-fno-builtin", "-O1",
         "-DTOV_CONSUMER_NO_CRT", "-I", os.path.join(args.prefix, "include"), "-c",
         os.path.join(HERE, "consumer", "consumer.c"), "-o", obj])
    run(["lld-link", "/nologo", "/out:" + exe, "/entry:consumer_entry", "/subsystem:console",
         "/nodefaultlib", "/safeseh:no", obj, os.path.join(args.prefix, "lib", "tovkit.lib")])
    imports = run([args.objdump, "-p", exe], quiet=True)
    check(re.findall(r"DLL Name:\s+(\S+)", imports) == ["tovkit.dll"], "imports of %s" % exe)
    run_under_wine(args, exe, args.prefix, args.work)


def check_cli(runner, cli, archive, count, cwd):
    """The command-line tester on one archive: exit status 0 and a line for
    the archive with status 0 and its entry count."""
    command = runner + [cli, archive]
    print("$", " ".join(command), flush=True)
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    sys.stdout.write(result.stdout + result.stderr)
    check(result.returncode == 0, "vorpcheck-cli exited with %d" % result.returncode)
    name = os.path.basename(archive)
    lines = [line for line in result.stdout.splitlines() if name in line]
    check(lines, "vorpcheck-cli reported nothing for %s" % name)
    tokens = re.split(r"[\s,;:=|]+", lines[-1].replace(name, " "))
    check("0" in tokens and str(count) in tokens,
          "vorpcheck-cli: %r, expected status 0 and %d entries" % (lines[-1], count))
    print("vorpcheck-cli: %s: status 0, %d entries" % (name, count))


def do_archive(args):
    fresh(args.work)
    run(["cpack", "--config", os.path.join(args.build, "CPackConfig.cmake"), "-B", args.work])
    top = "tovkit-%s-%s" % (args.version, "win32" if args.platform == "win32" else "linux-x86_64")
    unpacked = os.path.join(args.work, "unpacked")
    if args.platform == "win32":
        path = os.path.join(args.work, top + ".zip")
        check(os.path.isfile(path), "cpack made no %s" % path)
        if shutil.which("unzip"):
            run(["unzip", "-tq", path])
        with zipfile.ZipFile(path) as z:
            check(z.testzip() is None, "zipfile finds a bad entry")
            entries = z.infolist()
            check(all(e.filename.startswith(top + "/") for e in entries), "entries outside %s/" % top)
            z.extractall(unpacked)
        methods = {e.compress_type for e in entries if not e.is_dir()}
        print("%s: %d entries, methods %s" % (os.path.basename(path), len(entries), sorted(methods)))
    else:
        path = os.path.join(args.work, top + ".tar.gz")
        check(os.path.isfile(path), "cpack made no %s" % path)
        with tarfile.open(path) as t:
            check(all(m.name.startswith(top + "/") for m in t.getmembers()), "members outside %s/" % top)
            t.extractall(unpacked)
    check_layout(args, os.path.join(unpacked, top))
    programs = [p for p in args.programs.split(",") if p]
    if "vorpcheck-cli" not in programs:
        print("vorpcheck-cli is not built: the archive is not tested by it")
        return
    root = os.path.join(unpacked, top)
    if args.platform == "win32":
        # The tester of the archive is the one inside it, with its own DLL.
        check_cli([args.wine_run], os.path.join(root, "bin", "vorpcheck-cli.exe"), path,
                  len(entries), args.work)
    else:
        # The tarball's own tester (found its library through its run path)
        # on a ZIP of the unpacked tree.
        sample = os.path.join(args.work, top + ".zip")
        with zipfile.ZipFile(sample, "w", zipfile.ZIP_DEFLATED) as z:
            for dirpath, _dirs, files in os.walk(root):
                for name in sorted(files):
                    z.write(os.path.join(dirpath, name), os.path.relpath(os.path.join(dirpath, name), unpacked))
            count = len(z.infolist())
        check_cli([], os.path.join(root, "bin", "vorpcheck-cli"), sample, count, args.work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command")
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--platform", choices=["win32", "native"], required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--programs", default="")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--wine-run", default="")
    args = parser.parse_args()
    commands = {
        "install": (do_install, ["build", "prefix"]),
        "layout": (do_layout, ["prefix"]),
        "cmake-consumer": (do_cmake_consumer, ["prefix", "work"]),
        "mingw-consumer": (do_cmake_consumer, ["prefix", "work"]),
        "pkgconfig-consumer": (do_pkgconfig_consumer, ["prefix", "work"]),
        "msvc-consumer": (do_msvc_consumer, ["prefix", "work"]),
        "archive": (do_archive, ["build", "work"]),
    }
    function, names = commands[args.command]
    if len(args.paths) != len(names):
        parser.error("%s takes %s" % (args.command, " ".join(n.upper() for n in names)))
    for name, value in zip(names, args.paths):
        setattr(args, name, value)
    try:
        function(args)
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
