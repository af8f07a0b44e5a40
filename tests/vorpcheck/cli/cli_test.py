#!/usr/bin/env python3
"""End-to-end tests of vorpcheck-cli over temporary trees.

  cli_test.py native PROGRAM
  cli_test.py win32 WINE-RUN PROGRAM.exe

Each test builds a tree in a temporary folder, runs the program from that
folder on relative PATHs (so the rows read the same natively and under
Wine, but for the separator), and checks rows, standard error and the exit
status.  Natively the same script runs the sanitizer builds: a leak or a
race there changes the exit status.

The tests of the library sequence's codes, reasons and steps run with
--desktop (marked @desktop, or a class's desktop = True): that mode keeps
them as they were.  The rest hold for both modes and run the default, the
verifier; VerifierTest covers what is the verifier's own.
"""
import json
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings
import zipfile
import zlib
from pathlib import Path

PLATFORM = sys.argv[1]
COMMAND = sys.argv[2:]
NATIVE = PLATFORM == "native"
SEP = "/" if NATIVE else "\\"
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
TEXT = b"The quick brown fox jumps over the lazy dog.\n" * 200


def write_zip(path, members, method=zipfile.ZIP_DEFLATED):
    path.parent.mkdir(parents=True, exist_ok=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names on purpose
        with zipfile.ZipFile(path, "w", method) as z:
            for name, data in members:
                z.writestr(name, data)


def damage_entry(path, index):
    """Flips bits inside the compressed data of the index-th local entry."""
    data = bytearray(path.read_bytes())
    at = 0
    for _ in range(index + 1):
        start = at
        name_length = int.from_bytes(data[start + 26:start + 28], "little")
        extra_length = int.from_bytes(data[start + 28:start + 30], "little")
        size = int.from_bytes(data[start + 18:start + 22], "little")
        at = start + 30 + name_length + extra_length + size
    data[start + 30 + name_length + extra_length + 8] ^= 0x55
    path.write_bytes(bytes(data))


def p(*parts):
    return SEP.join(parts)


def desktop(test):
    """Runs the test with --desktop: it asserts the library sequence's
    codes, reasons or steps."""
    def run(self, *args, **kwargs):
        self.desktop = True
        return test(self, *args, **kwargs)
    run.__name__ = test.__name__
    return run


def mode_args(case):
    return ["--desktop"] if getattr(case, "desktop", False) else []


class Result:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def rows(self):
        """(status, entries, path) of the TSV rows."""
        return [row[:3] for row in self.rows_with_reasons()]

    def rows_with_reasons(self):
        """(status, entries, path, reason) of the TSV rows (the verifier's
        verdict column after them left out)."""
        lines = self.out.splitlines()
        assert lines[0] in ("status\tentries\tpath\treason",
                            "status\tentries\tpath\treason\tverdict"), lines[:1]
        return [tuple(line.split("\t")[:4]) for line in lines[1:]
                if not line.startswith(("entry\t", "note\t"))]

    def verdicts(self):
        """(status, entries, path, reason, verdict) of the verifier's TSV
        rows."""
        lines = self.out.splitlines()
        assert lines[0] == "status\tentries\tpath\treason\tverdict", lines[:1]
        return [tuple(line.split("\t")) for line in lines[1:]
                if not line.startswith(("entry\t", "note\t"))]


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="vorpcheck-cli-"))
        self.dir.chmod(0o755)

    def tearDown(self):
        for folder, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(folder, d), 0o755)
        shutil.rmtree(self.dir)

    def run_cli(self, *args, timeout=120, user=None, cwd=None):
        command = COMMAND + mode_args(self) + list(args)
        if user is not None:
            command = ["setpriv", "--reuid", user, "--regid", user, "--clear-groups"] + command
        done = subprocess.run(command, cwd=cwd or self.dir, capture_output=True, timeout=timeout)
        return Result(done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1"))

    # ---- trees --------------------------------------------------------------

    def kinds_tree(self):
        """One file of every kind; returns {path: (status, entries)} for
        the pattern *.zip."""
        t = self.dir / "tree"
        write_zip(t / "good.zip", [("a.txt", TEXT), ("dir/b.bin", bytes(range(256)) * 40),
                                   ("c.txt", b"")])
        write_zip(t / "sub" / "one.zip", [("only.txt", TEXT)], zipfile.ZIP_STORED)
        write_zip(t / "BACKUP.ZIP", [("x.txt", TEXT), ("y.txt", TEXT[:100])])
        write_zip(t / "crc.zip", [("broken.txt", TEXT)])
        damage_entry(t / "crc.zip", 0)
        (t / "sub" / "notzip.zip").write_bytes(b"this is plain text, no archive\n" * 4)
        (t / "empty.zip").write_bytes(b"")
        (t / "readme.txt").write_bytes(b"not an archive\n")
        # Two entries under one folded name, each copy damaged in turn: both
        # archives fail, whichever copy the lookup by name finds.
        for which in (0, 1):
            name = "dup%d.zip" % which
            write_zip(t / "dups" / name, [("A.TXT", TEXT), ("a.txt", TEXT)])
            damage_entry(t / "dups" / name, which)
        write_zip(t / "dups" / "same.zip", [("x", TEXT)] * 3)
        write_zip(t / ".cache" / "hidden.zip", [("x", TEXT)])  # never entered
        expected = {
            p("tree", "good.zip"): ("0", "3"),
            p("tree", "sub", "one.zip"): ("0", "1"),
            p("tree", "BACKUP.ZIP"): ("0", "2"),
            p("tree", "crc.zip"): ("110", "1"),
            p("tree", "sub", "notzip.zip"): ("301", ""),
            p("tree", "empty.zip"): ("108", ""),
            p("tree", "dups", "dup0.zip"): ("110", "2"),
            p("tree", "dups", "dup1.zip"): ("110", "2"),
            p("tree", "dups", "same.zip"): ("0", "3"),
        }
        if NATIVE:
            # Names that differ only in case are two files here: each is
            # tested by its own name.
            write_zip(t / "C.zip", [("ok.txt", TEXT)])
            write_zip(t / "C.ZIP", [("bad.txt", TEXT)])
            damage_entry(t / "C.ZIP", 0)
            # Listed, but gone when opened.
            os.symlink("nowhere.zip", t / "gone.zip")
            expected.update({p("tree", "C.zip"): ("0", "1"), p("tree", "C.ZIP"): ("110", "1"),
                             p("tree", "gone.zip"): ("108", "")})
        return expected

    def many_tree(self, count=120):
        """Archives of varied sizes in a few folders, so that workers finish
        out of order."""
        t = self.dir / "many"
        for i in range(count):
            size = (i * 7919) % 64 + 1
            members = [("f%d.bin" % k, bytes([i % 251]) * (size * 1024) + TEXT) for k in range(3)]
            write_zip(t / ("d%d" % (i % 5)) / ("a%03d.zip" % i), members)
            if i % 17 == 0:
                damage_entry(t / ("d%d" % (i % 5)) / ("a%03d.zip" % i), 1)
        return t

    # ---- rows and statuses ----------------------------------------------------

    @desktop
    def test_rows_and_status_of_every_kind_of_file(self):
        expected = self.kinds_tree()
        r = self.run_cli("--tsv", "tree")
        self.assertEqual(r.status, 1, r.err)
        rows = r.rows()
        self.assertEqual({path: (s, e) for s, e, path in rows}, expected)
        self.assertEqual(len(rows), len(expected))
        self.assertIn("Files tested:     %d" % len(expected), r.err)

    @desktop
    def test_every_file_with_star_dot_star(self):
        expected = self.kinds_tree()
        expected[p("tree", "readme.txt")] = ("301", "")
        r = self.run_cli("--tsv", "-p", "*.*", "tree")
        self.assertEqual({path: (s, e) for s, e, path in r.rows()}, expected)

    @desktop
    def test_aligned_rows_with_meanings_and_summary(self):
        expected = self.kinds_tree()
        r = self.run_cli("tree")
        self.assertEqual(r.status, 1)
        lines = r.out.splitlines()
        self.assertRegex(lines[0], r"^Status +Entries  Filespec$")
        width = lines[0].index("Entries") + len("Entries")
        rows = lines[1:1 + len(expected)]
        for line in rows:
            path = line[width + 2:]
            status, entries = expected[path]
            self.assertEqual(line[:width].split()[0], status, line)
            self.assertEqual(line[width - 7:width].strip(), entries, line)
        texts = {line[width + 2:]: line[:width - 7].strip() for line in rows}
        self.assertEqual(texts[p("tree", "crc.zip")], "110 damaged data")
        self.assertEqual(texts[p("tree", "sub", "notzip.zip")], "301 not an archive: no end record")
        self.assertEqual(texts[p("tree", "good.zip")], "0")
        summary = "\n".join(lines[1 + len(expected):])
        failed = sum(1 for s, _ in expected.values() if s != "0")
        self.assertIn("Files tested:     %d" % len(expected), summary)
        self.assertIn("Archives sound:   %d" % (len(expected) - failed), summary)
        self.assertIn("1 x 301 not an archive", summary)
        self.assertRegex(summary, r"Elapsed: +\d+\.\d\d s")
        self.assertEqual(r.err, "")

    @desktop
    def test_json_rows(self):
        expected = self.kinds_tree()
        r = self.run_cli("--json", "tree")
        self.assertEqual(r.status, 1)
        seen = {}
        for line in r.out.splitlines():
            row = json.loads(line)
            keys = {"status", "entries", "path", "message"}
            if row["status"] != 0:
                keys.add("failures")
            if row["entries"] is None:
                keys.add("reason")
            self.assertEqual(set(row), keys)
            entries = "" if row["entries"] is None else str(row["entries"])
            seen[row["path"]] = (str(row["status"]), entries)
            if row["status"] == 110:
                self.assertEqual(row["message"], "damaged data")
        self.assertEqual(seen, expected)

    @desktop
    def test_quiet_prints_only_failures(self):
        expected = self.kinds_tree()
        r = self.run_cli("--tsv", "-q", "tree")
        self.assertEqual(r.status, 1)
        self.assertEqual({path for _, _, path in r.rows()},
                         {path for path, (s, _) in expected.items() if s != "0"})

    def test_sound_tree_and_single_files(self):
        write_zip(self.dir / "a.zip", [("x", TEXT)])
        write_zip(self.dir / "b" / "c.zip", [("y", TEXT)], zipfile.ZIP_STORED)
        r = self.run_cli("--tsv", "a.zip", "b")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(r.rows(), [("0", "1", "a.zip"), ("0", "1", p("b", "c.zip"))])
        # No PATH: the current directory, paths as the walk gives them.
        r = self.run_cli("--tsv")
        self.assertEqual(r.status, 0)
        self.assertEqual(sorted(r.rows()), [("0", "1", "a.zip"), ("0", "1", p("b", "c.zip"))])
        r = self.run_cli("--tsv", "./b/")
        self.assertEqual(r.rows(), [("0", "1", p(".", "b", "c.zip"))])
        # Arguments with spaces and a trailing separator reach the program
        # whole (on Windows through its own split of the command line).
        write_zip(self.dir / "with space" / "d e.zip", [("z", TEXT)])
        r = self.run_cli("--tsv", "with space" + SEP, "with space%sd e.zip" % SEP)
        self.assertEqual(r.rows(), [("0", "1", p("with space", "d e.zip"))] * 2)

    def test_same_rows_whatever_the_number_of_jobs(self):
        self.many_tree()
        outputs = {}
        for jobs in ("1", "3", "8"):
            tsv = self.run_cli("--tsv", "-j", jobs, "many")
            aligned = self.run_cli("-j" + jobs, "many")
            self.assertEqual(tsv.status, 1)
            self.assertEqual(aligned.status, 1)
            # The summary's time differs from run to run; all else is equal.
            kept = [line for line in aligned.out.splitlines() if not line.startswith("Elapsed")]
            outputs[jobs] = (tsv.out, kept)
        self.assertEqual(len(outputs["1"][0].splitlines()), 121)
        self.assertEqual(outputs["1"], outputs["8"])
        self.assertEqual(outputs["1"], outputs["3"])

    @desktop
    def test_large_archive_shared_by_workers(self):
        # Large enough to be split over the workers in chunks of entries; the
        # row is the one a single worker gives: the code of the failing
        # entry that comes first in name order.
        random = __import__("random").Random(7)
        members = [("e%03d.bin" % i, random.randbytes(20000)) for i in range(300)]
        big = self.dir / "big.zip"
        write_zip(big, members)
        self.assertGreater(big.stat().st_size, 5 << 20)
        sound = self.run_cli("--tsv", "-j", "8", "big.zip")
        self.assertEqual(sound.rows(), [("0", "300", "big.zip")])
        damage_entry(big, 250)
        damage_entry(big, 40)
        data = bytearray(big.read_bytes())
        at = 0
        for i in range(300):  # spoil the signature of entry 12's local header
            if i == 12:
                data[at] ^= 0xFF
            at += 30 + len(members[i][0]) + int.from_bytes(data[at + 18:at + 22], "little")
        big.write_bytes(bytes(data))
        rows = {jobs: self.run_cli("--tsv", "-j", jobs, "big.zip") for jobs in ("1", "8", "15")}
        for jobs, r in rows.items():
            self.assertEqual(r.status, 1)
            self.assertEqual(r.rows(), [("109", "300", "big.zip")], jobs)
        self.assertIn("Bytes extracted:  %d" % (297 * 20000), rows["8"].err)
        self.assertEqual(rows["1"].err.split("Elapsed")[0], rows["8"].err.split("Elapsed")[0])

    @desktop
    def test_path_that_cannot_be_listed(self):
        write_zip(self.dir / "a.zip", [("x", TEXT)])
        r = self.run_cli("--tsv", "missing", "a.zip")
        self.assertEqual(r.status, 2)
        self.assertIn("vorpcheck-cli: cannot list missing", r.err)
        self.assertEqual(r.rows(), [("0", "1", "a.zip")])

    @unittest.skipUnless(NATIVE and (not IS_ROOT or shutil.which("setpriv")),
                         "permissions are a native matter here")
    def test_unreadable_directory_and_file(self):
        write_zip(self.dir / "t" / "a.zip", [("x", TEXT)])
        write_zip(self.dir / "t" / "locked" / "b.zip", [("x", TEXT)])
        write_zip(self.dir / "t" / "secret.zip", [("x", TEXT)])
        write_zip(self.dir / "t" / "z" / "c.zip", [("x", TEXT)])
        (self.dir / "t" / "secret.zip").chmod(0)
        (self.dir / "t" / "locked").chmod(0)
        r = self.run_cli("--tsv", "t", user="65534" if IS_ROOT else None)
        self.assertEqual(r.status, 1, r.err)
        self.assertIn("vorpcheck-cli: cannot list t/locked\n", r.err)
        self.assertEqual(sorted(r.rows()), [("0", "1", "t/a.zip"), ("0", "1", "t/z/c.zip"),
                                            ("108", "", "t/secret.zip")])

    # ---- links ------------------------------------------------------------------

    def loops_tree(self, base):
        """Sound and damaged archives beside a link to the parent and two
        links to the directory itself (Linux links, which Wine shows as
        links too); returns the rows expected for *.zip."""
        t = base / "loops"
        write_zip(t / "good.zip", [("a.txt", TEXT)])
        write_zip(t / "crc.zip", [("broken.txt", TEXT)])
        damage_entry(t / "crc.zip", 0)
        write_zip(t / "sub" / "one.zip", [("x", TEXT), ("y", TEXT)], zipfile.ZIP_STORED)
        (t / "sub" / "notzip.zip").write_bytes(b"plain text\n")
        os.symlink("..", t / "sub" / "up")
        os.symlink(".", t / "l1")
        os.symlink(".", t / "l2")
        return {
            ("0", "1", p("loops", "good.zip")),
            ("110", "1", p("loops", "crc.zip")),
            ("0", "2", p("loops", "sub", "one.zip")),
            ("301", "", p("loops", "sub", "notzip.zip")),
        }

    def check_loops(self, base):
        """Every archive once, in both passes: the count the progress shows
        is the number of rows, and the run ends."""
        expected = self.loops_tree(base)
        r = self.run_cli("--tsv", "loops", cwd=base, timeout=60)
        self.assertEqual(r.status, 1, r.err)
        rows = r.rows()
        self.assertEqual(len(rows), len(expected), rows)
        self.assertEqual(set(rows), expected)
        self.assertIn("Files tested:     %d" % len(expected), r.err)
        process, seen, finish = self.start_on_terminal("--tsv", "-j", "2", "loops", cwd=base)
        out = finish(timeout=60)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(len(out.splitlines()) - 1, len(expected), out)
        screen = seen()
        counts = re.findall(r"Counting files\.\.\. (\d+)", screen)
        self.assertEqual(counts[-1:], [str(len(expected))], screen)
        self.assertLessEqual(set(re.findall(r"\] \d+ of (\d+)", screen)), {str(len(expected))})
        # A PATH reached through a link is walked like any other.
        r = self.run_cli("--tsv", p("loops", "l1"), cwd=base, timeout=60)
        self.assertEqual(len(r.rows()), len(expected), r.out)

    @desktop
    def test_links_to_the_parent_and_to_itself(self):
        self.check_loops(self.dir)

    @desktop
    def test_links_where_directories_have_no_identity(self):
        # Wine gives no volume serial number to a Linux file system that no
        # drive letter maps, such as /dev/shm here: its directories have no
        # identity, and neither walk follows a link among them.  Natively
        # /dev/shm is one more file system, with identities.
        shm = Path("/dev/shm")
        if not shm.is_dir() or not os.access(shm, os.W_OK):
            self.skipTest("no /dev/shm")
        base = Path(tempfile.mkdtemp(prefix="vorpcheck-cli-", dir=shm))
        try:
            base.chmod(0o755)
            self.check_loops(base)
        finally:
            shutil.rmtree(base)

    # ---- options --------------------------------------------------------------

    def test_bad_options(self):
        cases = [["-x"], ["--frobnicate"], ["-j", "0"], ["-j", "257"], ["--jobs=abc"], ["-j"],
                 ["-p", "zip"], ["--pattern", "*.z*p"], ["--tsv", "--json"], ["-j", "-1"]]
        for args in cases:
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.status, 2)
                self.assertEqual(r.out, "")
                lines = r.err.splitlines()
                self.assertTrue(lines[0].startswith("vorpcheck-cli: "), r.err)
                self.assertEqual(lines[1], "Usage: vorpcheck-cli [OPTIONS] [PATH...]")

    def test_help_and_version(self):
        r = self.run_cli("--help")
        self.assertEqual(r.status, 0)
        for option in ("-p, --pattern", "-j, --jobs", "--tsv", "--json", "-q, --quiet",
                       "--no-progress", "-h, --help", "--version", "Exit status"):
            self.assertIn(option, r.out)
        self.assertEqual(self.run_cli("-h").out, r.out)
        r = self.run_cli("--version")
        self.assertRegex(r.out, r"^vorpcheck-cli \d+\.\d+\.\d+\n$")

    @desktop
    def test_options_in_their_forms(self):
        write_zip(self.dir / "a.ZIP", [("x", TEXT)])
        write_zip(self.dir / "b.jar", [("x", TEXT)])
        (self.dir / "-odd.zip").write_bytes(b"")
        self.assertEqual(self.run_cli("--tsv", "--pattern=*.JAR").rows(), [("0", "1", "b.jar")])
        self.assertEqual(self.run_cli("--tsv", "-p*.jar", "-qj2").rows(), [])
        self.assertEqual(self.run_cli("--tsv", "--", "-odd.zip").rows(), [("108", "", "-odd.zip")])

    # ---- progress and interrupts ---------------------------------------------------

    def test_no_progress_without_a_terminal(self):
        write_zip(self.dir / "a.zip", [("x", TEXT)])
        r = self.run_cli("a.zip")
        self.assertEqual(r.err, "")

    def start_on_terminal(self, *args, cwd=None):
        """Starts the program with standard error on a pseudo-terminal;
        returns the process and a function giving what it has written there."""
        master, slave = pty.openpty()
        process = subprocess.Popen(COMMAND + mode_args(self) + list(args), cwd=cwd or self.dir,
                                   stdout=subprocess.PIPE,
                                   stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        screen = bytearray()

        def read():
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    return
                if not chunk:
                    return
                screen.extend(chunk)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()

        def seen():
            return screen.decode("latin-1")

        def finish(timeout=120):
            out = process.communicate(timeout=timeout)[0].decode("latin-1")
            reader.join(5)
            os.close(master)
            return out

        return process, seen, finish

    def wait_for(self, condition, what, limit=60):
        end = time.monotonic() + limit
        while not condition():
            if time.monotonic() > end:
                self.fail("never saw " + what)
            time.sleep(0.01)

    def big_tree(self, count):
        for i in range(count):
            write_zip(self.dir / "big" / ("b%02d.zip" % i),
                      [("zeros.bin", bytes(1024 * 1024) * 24), ("t.txt", TEXT)])

    @desktop
    def test_progress_on_a_terminal(self):
        self.big_tree(6)
        # The bar comes at most ten times a second, and six archives may be
        # tested in less than that (under Wine too): the folder is given
        # eight times.
        copies = 8
        total = 6 * copies
        process, seen, finish = self.start_on_terminal("-j", "2", *(["big"] * copies))
        out = finish()
        self.assertEqual(process.returncode, 0)
        screen = seen()
        self.assertIn("Counting files... %d" % total, screen)
        self.assertRegex(screen, r"\[[#.]{24}\] \d+ of %d" % total)
        # Erased before the summary: the last thing on the terminal is blank
        # (Wine's console adds escape sequences of its own).
        screen = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen)
        self.assertEqual(screen.rsplit("\r", 2)[-1], "")
        self.assertIn("Files tested:     %d" % total, out)

    @desktop
    def test_interrupt_while_counting(self):
        # The same folder many times over keeps the counting pass busy.
        for i in range(40):
            (self.dir / "wide" / ("d%02d" % i)).mkdir(parents=True)
            for k in range(20):
                (self.dir / "wide" / ("d%02d" % i) / ("f%02d.zip" % k)).write_bytes(b"x")
        process, seen, finish = self.start_on_terminal(*(["wide"] * 400))
        self.wait_for(lambda: "Counting files..." in seen(), "the counting pass")
        process.send_signal(signal.SIGINT)
        out = finish()
        self.assertEqual(process.returncode, 130, seen())
        lines = out.splitlines()
        # No testing pass, so no rows and no header either.
        self.assertEqual(lines[0], "Interrupted: the rows above are the files tested so far.")
        self.assertIn("Files tested:     0", out)

    def test_interrupt_while_testing(self):
        self.big_tree(40)
        full = self.run_cli("--tsv", "-j", "1", "big").rows()
        for form in (["--tsv"], []):
            with self.subTest(form=form):
                process = subprocess.Popen(COMMAND + form + ["-j", "2", "big"], cwd=self.dir,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                first = [process.stdout.readline(), process.stdout.readline()]
                process.send_signal(signal.SIGINT)
                rest, err = process.communicate(timeout=60)
                out = b"".join(first).decode() + rest.decode()
                self.assertEqual(process.returncode, 130, err)
                lines = out.splitlines()
                rows = [tuple(l.split("\t")[:3]) for l in lines[1:]] if form else None
                if form:
                    # Rows printed before the interrupt stay, in walk order.
                    self.assertGreaterEqual(len(rows), 1)
                    self.assertLess(len(rows), len(full))
                    self.assertEqual(rows, full[:len(rows)])
                    self.assertIn("Interrupted", err.decode())
                else:
                    self.assertIn("Interrupted: the rows above", out)


# ---- Which entry failed, and why a file did not open --------------------------

def spoil_local_signature(path, index):
    """Spoils the signature of the index-th local header (a 109 there)."""
    data = bytearray(path.read_bytes())
    at = 0
    for _ in range(index):
        name_length = int.from_bytes(data[at + 26:at + 28], "little")
        extra_length = int.from_bytes(data[at + 28:at + 30], "little")
        size = int.from_bytes(data[at + 18:at + 22], "little")
        at += 30 + name_length + extra_length + size
    data[at] ^= 0xFF
    path.write_bytes(bytes(data))


def zip_bytes(members, comment=b"", method=zipfile.ZIP_DEFLATED):
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in members:
            z.writestr(name, data)
        z.comment = comment
    return buffer.getvalue()


def end_record_at(data):
    return data.rindex(b"PK\x05\x06")


def with_end_fields(data, **fields):
    """The archive with fields of its end record replaced."""
    offsets = {"disk": (4, 2), "directory_disk": (6, 2), "count_here": (8, 2), "count": (10, 2),
               "size": (12, 4), "offset": (16, 4)}
    data = bytearray(data)
    end = end_record_at(data)
    for name, value in fields.items():
        at, width = offsets[name]
        data[end + at:end + at + width] = value.to_bytes(width, "little")
    return bytes(data)


def zip64_marked(data):
    """A ZIP64 end record and its locator before the end record, whose
    fields defer to them."""
    end = end_record_at(data)
    count = int.from_bytes(data[end + 10:end + 12], "little")
    size = int.from_bytes(data[end + 12:end + 16], "little")
    offset = int.from_bytes(data[end + 16:end + 20], "little")
    record = (b"PK\x06\x06" + (44).to_bytes(8, "little") + (45).to_bytes(2, "little") * 2 +
              bytes(8) + count.to_bytes(8, "little") * 2 + size.to_bytes(8, "little") +
              offset.to_bytes(8, "little"))
    locator = (b"PK\x06\x07" + bytes(4) + end.to_bytes(8, "little") + (1).to_bytes(4, "little"))
    tail = with_end_fields(data[end:], count=0xFFFF, count_here=0xFFFF, size=0xFFFFFFFF,
                           offset=0xFFFFFFFF)
    return data[:end] + record + locator + tail


def overlapping(data, copies):
    """The one central header of data listed copies times over: one stream
    named many times (every copy fits, all together they do not)."""
    end = end_record_at(data)
    start = int.from_bytes(data[end + 16:end + 20], "little")
    header = data[start:end]
    tail = with_end_fields(data[end:], count=copies, count_here=copies, size=len(header) * copies)
    return data[:start] + header * copies + tail


def with_method(data, method):
    """Every local and central header of data names the method."""
    data = bytearray(data)
    for signature, at in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
        found = data.find(signature)
        while found >= 0:
            data[found + at:found + at + 2] = method.to_bytes(2, "little")
            found = data.find(signature, found + 4)
    return bytes(data)


TWO = [("a.txt", TEXT), ("b.txt", TEXT[:500])]
# Address space for a run of -j 15 under RLIMIT_AS: 32 MiB and 16 MiB a
# worker, the most the verifier's run may take; workers that find no room
# for their workspace leave, and the rows stay the same.
LIMIT_OF_ADDRESS_SPACE = (32 + 15 * 16) << 20

# Files that do not open, each with the reason the look after the failure
# finds and its group in the summary.
REASON_CASES = [
    # name, bytes, status, reason, group
    ("empty.zip", b"", "108", "empty file", "other"),
    ("text.zip", b"plain text, no archive\n" * 20, "301", "no end record", "other"),
    ("nothing.zip", zip_bytes([]), "301", "no entries", "other"),
    # The end record lies further back than the reader searches.
    ("comment.zip", zip_bytes(TWO, comment=b"c" * 5000), "301", "long comment", "outside"),
    ("zip64.zip", zip64_marked(zip_bytes(TWO)), "301", "ZIP64", "outside"),
    # Offsets that count from the archive's own start, behind a stub.
    ("sfx.zip", b"MZ" + bytes(300) + zip_bytes(TWO), "301", "prefixed", "outside"),
    # The last volume of a split archive: its directory is on disk 1.
    ("spanned.zip", with_end_fields(zip_bytes(TWO), disk=1, directory_disk=1, offset=900000),
     "301", "spanned", "outside"),
    # One stream named three times over (an overlap bomb, 116).
    ("overlap.zip", overlapping(zip_bytes([("x.bin", TEXT)], method=zipfile.ZIP_STORED), 3),
     "301", "overlapping entries", "damaged"),
    # The end record counts three headers; the directory holds two.
    ("count.zip", with_end_fields(zip_bytes(TWO), count=3, count_here=3), "301",
     "directory mismatch", "damaged"),
    ("central.zip", zip_bytes(TWO).replace(b"PK\x01\x02", b"PK\x01\x07", 1), "301",
     "damaged directory", "damaged"),
]


class FailureDetailTest(unittest.TestCase):
    """-v lines, JSON failures, reasons and the summary's groups of the
    library sequence (--desktop)."""
    desktop = True

    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    run_cli = CliTest.run_cli

    def jar(self):
        """A jar whose second entry in name order is damaged."""
        jar = self.dir / "lib.jar"
        write_zip(jar, [("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"),
                        ("org/Example/NameFileFilter.class", TEXT),
                        ("README.txt", TEXT[:300])])
        damage_entry(jar, 1)
        return jar

    def test_one_damaged_entry_of_a_jar(self):
        self.jar()
        name = "org/Example/NameFileFilter.class"
        r = self.run_cli("-v", "lib.jar")
        self.assertEqual(r.status, 1)
        lines = r.out.splitlines()
        self.assertTrue(lines[1].startswith("110 damaged data "), lines)
        self.assertTrue(lines[1].endswith("3  lib.jar"), lines)
        # Position in name order, the name as the archive spells it.
        self.assertEqual(lines[2], "    entry 2: 110 damaged data (extraction) " + name)
        self.assertTrue(lines[3].startswith("Files tested:"), lines)
        # Without -v the rows alone.
        self.assertTrue(self.run_cli("lib.jar").out.splitlines()[2].startswith("Files tested:"))
        r = self.run_cli("--tsv", "-v", "lib.jar")
        self.assertEqual(r.out.splitlines()[1:],
                         ["110\t3\tlib.jar\t", "entry\t2\t110\textraction\t" + name])
        self.assertEqual(self.run_cli("--tsv", "lib.jar").rows_with_reasons(),
                         [("110", "3", "lib.jar", "")])
        for args in (["--json"], ["--json", "-v"]):
            row = json.loads(self.run_cli(*args, "lib.jar").out)
            self.assertEqual(row["failures"], [{"position": 2, "name": name, "code": 110,
                                                "message": "damaged data", "step": "extraction"}])

    def test_failures_in_catalogue_order(self):
        # Damaged data at b.txt, a spoiled local header at C.TXT (no name:
        # its open by position fails), two damaged copies of one folded name.
        members = [("d.txt", TEXT), ("B.txt", TEXT), ("a.txt", TEXT), ("C.TXT", TEXT),
                   ("E/f.txt", TEXT), ("e/F.txt", TEXT)]
        path = self.dir / "order.zip"
        write_zip(path, members)
        for index in (1, 4, 5):
            damage_entry(path, index)
        spoil_local_signature(path, 3)
        row = json.loads(self.run_cli("--json", "order.zip").out)
        self.assertEqual(row["status"], 110)  # the first failing position's code
        failures = row["failures"]
        self.assertEqual([(f["position"], f["code"], f["step"]) for f in failures],
                         [(2, 110, "extraction"), (3, 109, "local header"),
                          (5, 110, "extraction"), (6, 110, "extraction")])
        self.assertEqual(failures[0]["name"], "B.txt")
        self.assertIsNone(failures[1]["name"])
        self.assertEqual(sorted(f["name"] for f in failures[2:]), ["E/f.txt", "e/F.txt"])
        lines = self.run_cli("-v", "order.zip").out.splitlines()
        self.assertEqual(lines[3], "    entry 3: 109 bad header (local header)")

    def test_failures_of_an_archive_shared_by_workers(self):
        # Natively split over the workers in chunks: the failures merge
        # into the order a single worker gives.
        random = __import__("random").Random(11)
        members = [("e%03d.bin" % i, random.randbytes(20000)) for i in range(300)]
        big = self.dir / "big.zip"
        write_zip(big, members)
        for index in (250, 40):
            damage_entry(big, index)
        spoil_local_signature(big, 12)
        expected = [(13, None, 109), (41, "e040.bin", 110), (251, "e250.bin", 110)]
        for jobs in ("1", "8"):
            row = json.loads(self.run_cli("--json", "-j", jobs, "big.zip").out)
            self.assertEqual(row["status"], 109)
            self.assertEqual([(f["position"], f["name"], f["code"]) for f in row["failures"]],
                             expected, jobs)

    def reasons_tree(self):
        for name, data, _, _, _ in REASON_CASES:
            (self.dir / "r" / name).parent.mkdir(exist_ok=True)
            (self.dir / "r" / name).write_bytes(data)

    def test_reasons_of_files_that_did_not_open(self):
        self.reasons_tree()
        tsv = {row[2]: row for row in self.run_cli("--tsv", "r").rows_with_reasons()}
        json_rows = {}
        for line in self.run_cli("--json", "r").out.splitlines():
            row = json.loads(line)
            json_rows[row["path"]] = row
        aligned = self.run_cli("r").out.splitlines()
        width = aligned[0].index("Entries") + len("Entries")
        texts = {line[width + 2:]: line[:width - 7].rstrip() for line in aligned[1:]
                 if line[:1].isdigit()}
        for name, _, status, reason, _ in REASON_CASES:
            with self.subTest(name=name):
                path = p("r", name)
                self.assertEqual(tsv[path], (status, "", path, reason))
                self.assertEqual((json_rows[path]["status"], json_rows[path]["reason"],
                                  json_rows[path]["failures"]), (int(status), reason, []))
                meaning = {"108": "cannot be read", "301": "not an archive"}[status]
                self.assertEqual(texts[path], "%s %s: %s" % (status, meaning, reason))
        # A file that did not load for another cause has no reason.
        if NATIVE:
            (self.dir / "g").mkdir()
            os.symlink("nowhere.zip", self.dir / "g" / "gone.zip")
            self.assertEqual(self.run_cli("--tsv", "g").rows_with_reasons(),
                             [("108", "", "g/gone.zip", "")])
            row = json.loads(self.run_cli("--json", "g").out)
            self.assertIsNone(row["reason"])

    def test_summary_tells_damage_from_what_this_reader_does_not_support(self):
        self.reasons_tree()
        write_zip(self.dir / "r" / "crc.zip", [("x.txt", TEXT)])
        damage_entry(self.dir / "r" / "crc.zip", 0)
        (self.dir / "r" / "method.zip").write_bytes(
            with_method(zip_bytes([("x.txt", TEXT)], method=zipfile.ZIP_STORED), 14))
        r = self.run_cli("--tsv", "r")
        self.assertEqual(dict((row[2], row[0]) for row in r.rows())[p("r", "method.zip")], "107")
        failures = [line for line in r.err.splitlines() if line.startswith("Failures:")]
        damaged = [reason for _, _, _, reason, group in REASON_CASES if group == "damaged"]
        outside = [reason for _, _, _, reason, group in REASON_CASES if group == "outside"]
        self.assertEqual(failures, [
            "Failures:         12 (%d damaged: 1 x 110 damaged data, %s; "
            "%d outside this reader: 1 x 107 unsupported method, %s; "
            "3 other: 1 x 108 cannot be read, 2 x 301 not an archive)" % (
                1 + len(damaged), ", ".join("1 x 301 " + reason for reason in damaged),
                1 + len(outside),
                ", ".join("1 x 301 " + reason for reason in
                          ["long comment", "ZIP64", "spanned", "prefixed"]))])


class NamesInOutputTest(unittest.TestCase):
    """JSON that a strict parser takes, and escapes that cannot read like a
    separator or another name."""

    setUp = CliTest.setUp
    tearDown = CliTest.tearDown

    def run_bytes(self, *args):
        done = subprocess.run(COMMAND + mode_args(self) + list(args), cwd=self.dir, capture_output=True, timeout=120)
        return done.returncode, done.stdout

    def json_rows(self, *args):
        status, out = self.run_bytes("--json", *args)
        # Every line valid UTF-8, then valid JSON.
        return status, [json.loads(line.decode("utf-8", "strict")) for line in out.splitlines()]

    def damaged_zip(self, path, entry_name):
        """One damaged entry whose name has exactly entry_name's bytes."""
        stand_in = "n" * len(entry_name)
        data = zip_bytes([(stand_in, TEXT)])
        data = data.replace(stand_in.encode(), entry_name)
        data = bytearray(data)
        data[30 + len(entry_name) + 8] ^= 0x55
        path.write_bytes(bytes(data))

    @unittest.skipUnless(NATIVE, "names that are no UTF-8 are a native matter")
    @desktop
    def test_json_of_names_that_are_no_utf8(self):
        file_name = b"caf\xe9-\xff.zip"
        entry_name = b"na\xefve/\xc3\xa9t\xe9.txt"
        self.damaged_zip(Path(os.fsdecode(os.path.join(os.fsencode(self.dir), file_name))),
                         entry_name)
        write_zip(self.dir / "ünï.zip", [("x", TEXT)])
        status, rows = self.json_rows(".")
        self.assertEqual(status, 1)
        rows = {row["path"]: row for row in rows}
        self.assertNotIn("path_bytes", rows["./ünï.zip"])
        row = rows["./caf\ufffd-\ufffd.zip"]
        self.assertEqual(bytes.fromhex(row["path_bytes"]), b"./" + file_name)
        (failure,) = row["failures"]
        self.assertEqual(failure["name"], "na\ufffdve/ét\ufffd.txt")
        self.assertEqual(bytes.fromhex(failure["name_bytes"]), entry_name)

    @unittest.skipIf(NATIVE, "the ANSI code page is a Windows matter")
    @desktop
    def test_json_of_non_ascii_names_under_windows(self):
        name = "Ünïcödé-ß.zip"
        write_zip(self.dir / "d" / name, [("x", TEXT)])
        self.damaged_zip(self.dir / "d" / "bad.zip", "Grüße.txt".encode())
        status, rows = self.json_rows("d")
        self.assertEqual(status, 1)
        rows = {row["path"]: row for row in rows}
        self.assertEqual(rows[p("d", name)]["status"], 0)
        self.assertNotIn("path_bytes", rows[p("d", name)])
        self.assertEqual(rows[p("d", "bad.zip")]["failures"][0]["name"], "Grüße.txt")

    @desktop
    def test_json_of_entry_names_byte_by_byte(self):
        # Entry names are their archive's bytes on every platform.
        names = [
            b"euro-\xe2\x82\xac.txt",       # valid, 3 bytes
            b"smile-\xf0\x9f\x98\x80.txt",  # valid, 4 bytes
            b"overlong-\xc0\xaf.txt",       # "/" in two bytes
            b"surrogate-\xed\xa0\x80.txt",
            b"beyond-\xf4\x90\x80\x80.txt",  # past U+10FFFF
            b"cut-\xe2\x82.txt",            # a sequence cut short
            b"latin-\xe9.txt",
        ]
        stand_ins = [("s%d" % i).encode().ljust(len(name), b"_") for i, name in enumerate(names)]
        data = zip_bytes([(stand_in.decode(), TEXT) for stand_in in stand_ins])
        for stand_in, name in zip(stand_ins, names):
            data = data.replace(stand_in, name)
        path = self.dir / "names.zip"
        path.write_bytes(data)
        for index in range(len(names)):
            damage_entry(path, index)
        _, rows = self.json_rows("names.zip")
        failures = rows[0]["failures"]
        self.assertEqual(len(failures), len(names))
        for failure in failures:
            if "name_bytes" not in failure:
                name = failure["name"].encode("utf-8")
                self.assertIn(name, names)
                name.decode("utf-8", "strict")
                continue
            name = bytes.fromhex(failure["name_bytes"])
            self.assertIn(name, names)
            with self.assertRaises(UnicodeDecodeError, msg=name):
                name.decode("utf-8", "strict")
            self.assertIn("\ufffd", failure["name"])
        self.assertEqual(sum("name_bytes" in failure for failure in failures), 5)

    @desktop
    def test_escapes_read_like_no_separator_or_other_name(self):
        # A tab in a file's name (Wine lists it, but cannot open it: 108),
        # and a tab, a backslash and "<" in an entry's name.
        write_zip(self.dir / "d" / "a\tb.zip", [("x", TEXT)])
        self.damaged_zip(self.dir / "d" / "names.zip", b"x\\y\tz<1>.txt")
        if NATIVE:
            path, name = "a\\x09b.zip", "x\\\\y\\x09z<1>.txt"
        else:
            path, name = "a<09>b.zip", "x\\y<09>z<3c>1<3e>.txt"
        # The walk's order is the file system's: rows are found by path.
        status, out = self.run_bytes("--tsv", "-v", "d")
        lines = out.decode("latin-1").splitlines()
        self.assertEqual(len([l for l in lines if l.split("\t")[2:3] == [p("d", path)]]), 1)
        row = lines.index("110\t1\t%s\t" % p("d", "names.zip"))
        self.assertEqual(lines[row + 1], "entry\t1\t110\textraction\t" + name)
        status, out = self.run_bytes("-v", "d")
        lines = out.decode("latin-1").splitlines()
        self.assertEqual(len([l for l in lines if l.endswith("  " + p("d", path))]), 1)
        row = [i for i, l in enumerate(lines) if l.endswith("  " + p("d", "names.zip"))][0]
        self.assertEqual(lines[row + 1], "    entry 1: 110 damaged data (extraction) " + name)
        _, rows = self.json_rows("d")
        rows = {row["path"]: row for row in rows}
        self.assertIn(p("d", "a\tb.zip"), rows)
        self.assertEqual(rows[p("d", "names.zip")]["failures"][0]["name"], "x\\y\tz<1>.txt")



# Names holding every class of character that could act on a terminal,
# break a row or hide what follows, and what must read back exactly: each
# row names what it guards against.
HIDDEN_NAMES = [
    (b"tab-\t.txt", "a tab would split a TSV row"),
    (b"lines-\n\r.txt", "a line feed would start a false row"),
    (b"nul-\x00-cut.txt", "a NUL would end the name early"),
    (b"esc-\x1b[2J\x1b]0;title\x07.txt", "ESC and CSI or OSC sequences act on the terminal"),
    (b"del-\x7f.txt", "DEL"),
    (b"c1-utf8-\xc2\x9b2J\xc2\x85.txt", "C1 CSI and NEL as UTF-8"),
    (b"c1-raw-\x9b2J\x85.txt", "C1 CSI and NEL as raw bytes"),
    (b"bidi-\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad.txt", "embeddings and overrides"),
    (b"rlo-\xe2\x80\xaetxt.exe", "RLO would show txt.exe as exe.txt"),
    (b"iso-\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9.txt", "isolates"),
    (b"sep-\xe2\x80\xa8\xe2\x80\xa9.txt", "line and paragraph separators"),
    (b"bad-\xff\xc0\xaf\xed\xa0\x80\xe2\x82.txt", "bytes that are no UTF-8"),
    (b"back\\slash.txt", "a literal backslash would read as an escape"),
    (b"angle-<41>-<U+0041>.txt", "text that looks like an escape on Windows"),
    (b"esc-look-\\x41-\\u{41}.txt", "text that looks like an escape natively"),
    ("ok-é-中-😀.txt".encode(), "printable text of any script stays as it is"),
]


def is_hidden(code):
    return (code < 0x20 or 0x7F <= code <= 0x9F or 0x202A <= code <= 0x202E or
            0x2066 <= code <= 0x2069 or code in (0x2028, 0x2029))


def read_back(shown):
    """The bytes an escaped path or name stands for, by the platform's
    documented syntax; ValueError for a malformed one."""
    out = bytearray()
    i = 0
    if NATIVE:
        pattern = re.compile(rb"\\(?:(\\)|x([0-9a-f]{2})|u\{([0-9A-F]{4,6})\})")
        opener = b"\\"
    else:
        pattern = re.compile(rb"<(?:([0-9a-f]{2})|U\+([0-9A-F]{4,6}))>")
        opener = b"<"
    while i < len(shown):
        if shown[i:i + 1] == b">" and not NATIVE:
            raise ValueError("a raw > in %r" % shown)
        if shown[i:i + 1] != opener:
            out += shown[i:i + 1]
            i += 1
            continue
        m = pattern.match(shown, i)
        if m is None:
            raise ValueError("a malformed escape at %d in %r" % (i, shown))
        groups = m.groups() if NATIVE else (None,) + m.groups()
        if groups[0] is not None:
            out += b"\\"
        elif groups[1] is not None:
            out.append(int(groups[1], 16))
        else:
            out += chr(int(groups[2], 16)).encode("utf-8")
        i = m.end()
    return bytes(out)


class HiddenNamesTest(unittest.TestCase):
    """Entry names and paths holding controls, bidirectional controls,
    separators and bytes that are no UTF-8: the default and TSV forms give
    a terminal none of them raw, and every escape reads back to exactly the
    name; JSON is valid UTF-8 with the exact bytes."""
    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    run_bytes = NamesInOutputTest.run_bytes

    def assert_safe(self, out):
        """No raw control (but the rows' tabs and line feeds), no forbidden
        code point, nothing that is not UTF-8."""
        text = out.decode("utf-8", "strict")
        for line in text.split("\n"):
            bad = [c for c in line if c != "\t" and is_hidden(ord(c))]
            self.assertEqual(bad, [], line)

    def names_zip(self, path, names=None):
        """One archive whose every entry is a hidden name, each damaged so
        that its name is printed."""
        names = names or [name for name, _ in HIDDEN_NAMES]
        stand_ins = [("s%02d" % i).encode().ljust(len(name), b"_") for i, name in enumerate(names)]
        data = zip_bytes([(stand_in.decode(), TEXT) for stand_in in stand_ins])
        for stand_in, name in zip(stand_ins, names):
            self.assertEqual(data.count(stand_in), 2)
            data = data.replace(stand_in, name)
        path.write_bytes(data)
        for index in range(len(names)):
            damage_entry(path, index)
        return names

    def test_entry_names_in_every_form(self):
        names = self.names_zip(self.dir / "names.zip")
        status, out = self.run_bytes("--tsv", "-v", "names.zip")
        self.assertEqual(status, 1)
        self.assert_safe(out)
        found = {}
        for line in out.split(b"\n"):
            if line.startswith(b"entry\t"):
                fields = line.split(b"\t")
                self.assertEqual(len(fields), 5, line)
                found[int(fields[1])] = read_back(fields[4])
        self.assertEqual(found, {i + 1: name for i, name in enumerate(names)})

        status, out = self.run_bytes("-v", "names.zip")
        self.assert_safe(out)
        found = {}
        for line in out.split(b"\n"):
            m = re.match(rb"    entry (\d+): \d+ [a-z ]+ \([a-z-]+\) (.*)$", line)
            if m:
                found[int(m.group(1))] = read_back(m.group(2))
        self.assertEqual(found, {i + 1: name for i, name in enumerate(names)})
        for name, what in HIDDEN_NAMES:
            if what.startswith("printable"):
                self.assertIn(name, out)  # as it is, not escaped

        status, out = self.run_bytes("names.zip")
        self.assert_safe(out)

        status, out = self.run_bytes("--json", "names.zip")
        (line,) = out.splitlines()
        self.assertEqual([c for c in line.decode("utf-8", "strict") if is_hidden(ord(c))], [])
        found = {}
        for failure in json.loads(line)["failures"]:
            name = failure["name"].encode("utf-8")
            if "name_bytes" in failure:
                name = bytes.fromhex(failure["name_bytes"])
            found[failure["position"]] = name
        self.assertEqual(found, {i + 1: name for i, name in enumerate(names)})
        by_name = {name: failure for name, failure in zip(names, json.loads(line)["failures"])}
        self.assertIn("name_bytes", by_name[b"nul-\x00-cut.txt"])
        self.assertEqual(by_name[b"nul-\x00-cut.txt"]["name"], "nul-\x00-cut.txt")

    @desktop
    def test_entry_names_of_the_library_sequence(self):
        # Its names are the catalogue's, spelled again from the archive;
        # the catalogue's end at a NUL, so no such name here.  Positions are
        # in catalogue order: the names are compared as a set.
        names = self.names_zip(self.dir / "names.zip",
                               [name for name, _ in HIDDEN_NAMES if b"\x00" not in name])
        status, out = self.run_bytes("--tsv", "-v", "names.zip")
        self.assertEqual(status, 1)
        self.assert_safe(out)
        found = [read_back(line.split(b"\t")[4]) for line in out.split(b"\n")
                 if line.startswith(b"entry\t")]
        self.assertEqual(sorted(found), sorted(names))
        status, out = self.run_bytes("-v", "names.zip")
        self.assert_safe(out)
        found = [read_back(m.group(1)) for m in
                 (re.match(rb"    entry \d+: \d+ [a-z ]+ \([a-z ]+\) (.*)$", line)
                  for line in out.split(b"\n")) if m]
        self.assertEqual(sorted(found), sorted(names))
        status, out = self.run_bytes("--json", "names.zip")
        (line,) = out.splitlines()
        self.assertEqual([c for c in line.decode("utf-8", "strict") if is_hidden(ord(c))], [])
        found = [bytes.fromhex(f["name_bytes"]) if "name_bytes" in f else f["name"].encode()
                 for f in json.loads(line)["failures"]]
        self.assertEqual(sorted(found), sorted(names))

    def test_paths(self):
        # Natively a file name holds any byte but NUL and "/" (a backslash
        # is the walk's own matter: BackslashNameTest).  Under Wine most of
        # these names are listed as "?"; ESC, DEL, a tab and "<", ">" come
        # through, but a control or "<" is in no Windows name: reported, not
        # tested (WideNamesTest), so DEL alone makes a row.
        if NATIVE:
            names = [name for name, _ in HIDDEN_NAMES if b"\x00" not in name and b"\\" not in name]
        else:
            names = [b"tab-\t.txt", b"esc-\x1b[1m.txt", b"del-\x7f.txt", b"angle-<41>.txt"]
        folder = os.path.join(os.fsencode(self.dir), b"p")
        os.mkdir(folder)
        expected = set()
        for name in names:
            base = name + b".zip"
            with open(os.path.join(folder, base), "wb") as f:
                f.write(zip_bytes([("x", TEXT)]))
            if NATIVE or name.startswith(b"del-"):
                expected.add(b"p" + SEP.encode() + base)
        status, out = self.run_bytes("--tsv", "p")
        self.assert_safe(out)
        rows = [line.split(b"\t") for line in out.split(b"\n")[1:] if line]
        self.assertEqual({read_back(row[2]) for row in rows}, expected)
        status, out = self.run_bytes("p")
        self.assert_safe(out)
        rows = [re.match(rb"\d+ [a-z: -]+ +1?  (.*)$", line) for line in out.split(b"\n")]
        self.assertEqual({read_back(row.group(1)) for row in rows if row}, expected)
        status, out = self.run_bytes("--json", "p")
        found = set()
        for line in out.splitlines():
            self.assertEqual([c for c in line.decode("utf-8", "strict") if is_hidden(ord(c))], [])
            row = json.loads(line)
            found.add(bytes.fromhex(row["path_bytes"]) if "path_bytes" in row
                      else row["path"].encode("utf-8"))
        self.assertEqual(found, expected)

def zeros_zip(path, megabytes):
    """An archive of one deflated entry of megabytes MiB of zeros, written
    without compressing them all: one fully flushed block of 1 MiB of zeros
    is repeated (a full flush leaves nothing for the next block to refer
    to)."""
    mib = bytes(1 << 20)
    packer = zlib.compressobj(1, zlib.DEFLATED, -15)
    block = packer.compress(mib) + packer.flush(zlib.Z_FULL_FLUSH)
    data = block * megabytes + packer.flush()
    crc = 0
    for _ in range(megabytes):
        crc = zlib.crc32(mib, crc)
    name = b"zeros.bin"
    fields = struct.pack("<HHHHHIII", 20, 0, 8, 0, 0, crc, len(data), megabytes << 20)
    local = b"PK\x03\x04" + fields + struct.pack("<HH", len(name), 0) + name
    central = (b"PK\x01\x02" + struct.pack("<H", 20) + fields +
               struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, 0) + name)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central),
                                         len(local) + len(data), 0)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(local + data + central + end)


def sanitized():
    """Whether the program is a sanitizer build (which reserves more address
    space than any limit here leaves)."""
    data = Path(COMMAND[-1]).read_bytes()
    return b"__asan_init" in data or b"__tsan_init" in data


class ScriptTest(unittest.TestCase):
    """Exit statuses, standard error and walks a script can rely on."""
    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    run_cli = CliTest.run_cli

    def sound_tree(self, count=3):
        for i in range(count):
            write_zip(self.dir / "t" / ("a%d.zip" % i), [("x.txt", TEXT)])

    def popen(self, *args, **kwargs):
        return subprocess.Popen(COMMAND + mode_args(self) + list(args), cwd=self.dir,
                                stderr=subprocess.PIPE,
                                **kwargs)

    # ---- a failed write to standard output -------------------------------------

    @unittest.skipUnless(os.path.exists("/dev/full"), "no /dev/full")
    def test_full_disk_ends_the_run_with_one_message(self):
        self.sound_tree()
        for args in (["t"], ["--tsv", "t"], ["--json", "t"], ["--help"], ["--version"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                process = self.popen(*args, stdout=full)
                err = process.communicate(timeout=60)[1].decode("latin-1")
                self.assertEqual(process.returncode, 4, err)
                # No summary (with --tsv it would go to standard error).
                self.assertEqual(err, "vorpcheck-cli: cannot write to standard output\n")

    def test_closed_pipe(self):
        # Enough rows that the run is still writing when the pipe is gone.
        self.sound_tree(40)
        ignore = lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        cases = [("SIGPIPE ignored: a failed write", ignore, 4)]
        if NATIVE:
            # As for any program at the head of "| head": killed by SIGPIPE.
            cases.append(("SIGPIPE by default", None, -signal.SIGPIPE))
        for what, preexec, status in cases:
            with self.subTest(what):
                process = self.popen("--tsv", "-j", "2", "t", stdout=subprocess.PIPE,
                                     preexec_fn=preexec)
                process.stdout.close()
                err = process.communicate(timeout=60)[1].decode("latin-1")
                self.assertEqual(process.returncode, status, err)
                if status == 4:
                    self.assertEqual(err, "vorpcheck-cli: cannot write to standard output\n")

    # ---- patterns and runs that test nothing ------------------------------------

    def test_patterns_that_can_never_match_are_usage_errors(self):
        self.sound_tree(1)
        # Names are matched on their tail from the last dot, literally.
        for pattern in ("*.tar.gz", "*..zip", "*.z?p", "*.zi*", "*.?"):
            with self.subTest(pattern=pattern):
                r = self.run_cli("-p", pattern, "t")
                self.assertEqual(r.status, 2, r.err)
                self.assertEqual(r.out, "")
                self.assertIn("bad pattern", r.err.splitlines()[0])

    @desktop
    def test_a_run_that_tests_no_file_says_so(self):
        (self.dir / "empty").mkdir()
        (self.dir / "t").mkdir()
        (self.dir / "t" / "notes.txt").write_bytes(TEXT)
        write_zip(self.dir / "t" / ".hidden" / "a.zip", [("x", TEXT)])  # never entered
        for args in (["empty"], ["--tsv", "t"], ["-q", "empty", "t"]):
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.status, 0, r.err)
                self.assertIn("vorpcheck-cli: no file tested: none found matches *.zip\n", r.err)
                self.assertIn("Files tested:     0", r.out + r.err)
        # Tested but not printed (-q) is tested.
        write_zip(self.dir / "t" / "b.zip", [("x", TEXT)])
        r = self.run_cli("-q", "--tsv", "t")
        self.assertEqual(r.status, 0)
        self.assertNotIn("no file tested", r.err)

    # ---- places the walk cannot look at ----------------------------------------

    @unittest.skipUnless(NATIVE and (not IS_ROOT or shutil.which("setpriv")),
                         "permissions are a native matter here")
    def test_unlistable_subfolder(self):
        # Root lists any folder whatever its mode: the run drops to nobody.
        self.sound_tree(2)
        write_zip(self.dir / "t" / "locked" / "b.zip", [("x", TEXT)])
        (self.dir / "t" / "locked").chmod(0)
        user = "65534" if IS_ROOT else None
        r = self.run_cli("--tsv", "t", user=user)
        self.assertEqual(r.status, 3, r.err)
        self.assertIn("vorpcheck-cli: cannot list t/locked\n", r.err)
        self.assertEqual(sorted(r.rows()), [("0", "1", "t/a0.zip"), ("0", "1", "t/a1.zip")])
        # A failing file comes first.
        (self.dir / "t" / "bad.zip").write_bytes(b"no archive")
        self.assertEqual(self.run_cli("--tsv", "t", user=user).status, 1)

    def test_paths_too_long_to_test(self):
        # The walk holds paths of up to 263 characters (MAX_PATH + 4 with the
        # terminator); "t" + two 100-character folders take 204.
        deep = Path("t", "d" * 100, "e" * 100)
        room = 263 - len(str(deep)) - 1
        write_zip(self.dir / deep / ("f" * (room - 4) + ".zip"), [("x", TEXT)])  # fits
        write_zip(self.dir / deep / ("g" * (room - 3) + ".zip"), [("x", TEXT)])  # one over
        # A folder needs room for "\*.*" as well.
        write_zip(self.dir / deep / ("h" * (room - 3)) / "i.zip", [("x", TEXT)])
        (self.dir / deep / ("k" * (room - 3) + ".txt")).write_bytes(b"")  # not asked for
        r = self.run_cli("--tsv", "t")
        tested = p("t", "d" * 100, "e" * 100, "f" * (room - 4) + ".zip")
        # The file opens by UTF-16 and its "\\?\" form, which Windows does
        # not limit to MAX_PATH, wherever the current directory is.
        self.assertEqual(r.rows(), [("0", "1", tested)])
        self.assertEqual(r.status, 3, r.err)
        messages = sorted(r.err.splitlines()[:2])
        self.assertEqual(messages, [
            "vorpcheck-cli: path too long to list " + p(*deep.parts, "h" * (room - 3)),
            "vorpcheck-cli: path too long to test " + p(*deep.parts, "g" * (room - 3) + ".zip"),
        ])

    # ---- links --------------------------------------------------------------------

    def test_links_to_directories_only_with_follow(self):
        # Like /proc/self/task/N/root: links to an ancestor and to a tree
        # outside, which two links lead to.
        t = self.dir / "t"
        write_zip(t / "a.zip", [("x", TEXT)])
        write_zip(t / "sub" / "b.zip", [("x", TEXT)])
        write_zip(self.dir / "outside" / "c.zip", [("x", TEXT)])
        write_zip(self.dir / "outside" / "inner" / "d.zip", [("x", TEXT)])
        os.symlink("..", t / "sub" / "up")
        os.symlink(os.path.join("..", "outside"), t / "out1")
        os.symlink(os.path.join("..", "..", "outside"), t / "sub" / "out2")
        # A link to a file is a file asked for.
        os.symlink(os.path.join("..", "outside", "c.zip"), t / "e.zip")
        own = {p("t", "a.zip"), p("t", "sub", "b.zip"), p("t", "e.zip")}
        r = self.run_cli("--tsv", "t")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(sorted(path for _, _, path in r.rows()), sorted(own))
        for follow in ("-L", "--follow"):
            r = self.run_cli("--tsv", follow, "t")
            self.assertEqual(r.status, 0, r.err)
            paths = [path for _, _, path in r.rows()]
            outside = sorted(path.rsplit(SEP, 1)[-1] for path in paths if path not in own)
            # Every real directory once: the outside tree under one link.
            self.assertEqual(outside, ["c.zip", "d.zip"], paths)
            self.assertEqual(len(paths), len(own) + 2, paths)
            self.assertIn("Files tested:     5", r.err)

    # ---- out of memory under -j ---------------------------------------------------

    @desktop
    def test_out_of_memory_of_its_own_stays_after_the_retry(self):
        # An entry that claims 4 GiB - 1 bytes never finds room: tested again
        # alone it gives 105 again, and that is its row, whatever -j is.
        expected = {}
        for i in range(12):
            path = self.dir / "t" / ("a%02d.zip" % i)
            write_zip(path, [("x.txt", TEXT * (i + 1))])
            expected[p("t", path.name)] = "0"
            if i % 4 == 1:
                data = bytearray(path.read_bytes())
                central = data.index(b"PK\x01\x02")
                for at in (22, central + 24):  # the local and central sizes
                    data[at:at + 4] = b"\xff" * 4
                path.write_bytes(bytes(data))
                expected[p("t", path.name)] = "105"
        rows = {jobs: self.run_cli("--tsv", "-j", jobs, "t") for jobs in ("1", "4")}
        for jobs, r in rows.items():
            self.assertEqual(r.status, 1, r.err)
            self.assertEqual({path: status for status, _, path in r.rows()}, expected, jobs)
        self.assertEqual(rows["4"].rows(), rows["1"].rows())

    @unittest.skipUnless(NATIVE, "a limit of address space is a native matter here")
    @desktop
    def test_out_of_memory_beside_other_archives_is_tested_again_alone(self):
        if sanitized():
            self.skipTest("a sanitizer reserves more address space than the limit")
        import resource
        # One 400 MiB entry fits under the limit, with the workers' own
        # reservations; two at once do not: without the retry -j 3 gave 105
        # for two of the three archives.
        limit = 850 << 20
        for name in ("a.zip", "b.zip", "c.zip"):
            zeros_zip(self.dir / "big" / name, 400)
        zeros_zip(self.dir / "huge" / "h.zip", 800)

        def run(*args):
            process = self.popen("--tsv", *args, stdout=subprocess.PIPE, preexec_fn=lambda:
                                 resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
            out, err = process.communicate(timeout=120)
            return Result(process.returncode, out.decode(), err.decode())

        # The limit bites: one archive that needs what two at once would.
        self.assertEqual(run("-j", "3", "huge").rows(), [("105", "1", p("huge", "h.zip"))])
        alone = run("-j", "1", "big")
        self.assertEqual(alone.status, 0, alone.err)
        self.assertEqual(len(alone.rows()), 3)
        together = run("-j", "3", "big")
        self.assertEqual(together.rows(), alone.rows(), together.err)
        self.assertEqual(together.status, 0)

    # ---- the terminal -------------------------------------------------------------

    @desktop
    def test_counting_line_erased_before_the_rows(self):
        # Both outputs on one terminal: the header starts a line of its own.
        self.sound_tree(3)
        master, slave = pty.openpty()
        process = subprocess.Popen(COMMAND + mode_args(self) + ["t"], cwd=self.dir, stdout=slave,
                                   stderr=slave,
                                   stdin=subprocess.DEVNULL)
        os.close(slave)
        screen = bytearray()
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            screen.extend(chunk)
        os.close(master)
        self.assertEqual(process.wait(timeout=60), 0)
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen.decode("latin-1"))
        self.assertIn("Counting files... 3", text)
        pieces = [piece.lstrip("\n") for piece in text.split("\r")]
        headers = [piece for piece in pieces if "Entries  Filespec" in piece]
        self.assertEqual(len(headers), 1, text)
        self.assertTrue(headers[0].startswith("Status"), repr(text))


# ---- The default walk: what it takes, passes over and counts ----------------

# One tree: dot folders, a hidden file, several extensions, ZIP archives
# under other names, excluded paths and a link to a folder.  Each row: the
# options, the rows expected in this order (names sorted by their bytes in
# every folder), the summary's "Passed over" line (None: none), and the
# fault it guards against.
WALK_CASES = [
    ([], [".dot/b.zip", "Z.zip", "a.zip", "hidden.zip", "keep/k.zip", "skip/c.zip"],
     "1 (1 link)", "dot folders or hidden files passed over; rows in listing order"),
    (["-a"], [".dot/b.zip", "Z.zip", "a.zip", "doc.docx", "hidden.zip", "keep/k.zip", "lib.JAR",
              "skip/c.zip"], "1 (1 link)", "the ZIP family missed, or matched with case"),
    (["--sniff"], [".dot/b.zip", "Z.zip", "a.zip", "disguised.dat", "doc.docx", "hidden.zip",
                   "keep/k.zip", "lib.JAR", "skip/c.zip"], "2 (1 link, 1 not ZIP)",
     "an archive under another name missed, or a text file given a row"),
    (["-x", "skip", "-x", "t/keep/*.zip"], [".dot/b.zip", "Z.zip", "a.zip", "hidden.zip"],
     "3 (2 excluded, 1 link)", "a name or a path left in, or left out uncounted"),
    (["-x", "*.zip", "-x", "t/.dot"], [], "7 (6 excluded, 1 link)",
     "a glob on the name that does not take every match"),
    (["-p", "*.jar", "-p", "*.dat"], ["disguised.dat", "lib.JAR"], "1 (1 link)",
     "only the first of several patterns taken"),
    (["-x", "t/l?nk"], [".dot/b.zip", "Z.zip", "a.zip", "hidden.zip", "keep/k.zip", "skip/c.zip"],
     "1 (1 excluded)", "a link's path not matched, or counted twice"),
    (["-L"], [".dot/b.zip", "Z.zip", "a.zip", "hidden.zip", "keep/k.zip", "skip/c.zip"], None,
     "a folder listed twice through a link"),
]


class WalkTest(unittest.TestCase):
    """The default walk over one tree of every kind of name, and the
    command line's PATHs."""
    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    run_cli = CliTest.run_cli
    start_on_terminal = CliTest.start_on_terminal

    def tree(self):
        t = self.dir / "t"
        for name in (".dot/b.zip", "Z.zip", "a.zip", "hidden.zip", "keep/k.zip", "skip/c.zip",
                     "doc.docx", "lib.JAR"):
            write_zip(t / name, [("x.txt", TEXT)])
        (t / "disguised.dat").write_bytes(zip_bytes(TWO))
        (t / "notes.txt").write_bytes(TEXT)
        os.setxattr(t / "hidden.zip", "user.DOSATTRIB", b"0x2")
        os.symlink("keep", t / "link")

    def test_what_the_walk_takes_and_passes_over(self):
        self.tree()
        for args, rows, passed, fault in WALK_CASES:
            with self.subTest(args=args, fault=fault):
                r = self.run_cli("--tsv", *args, "t")
                self.assertEqual([path for _, _, path in r.rows()],
                                 [p("t", *row.split("/")) for row in rows], r.err)
                self.assertEqual(r.status, 0, r.err)
                line = re.findall(r"^Passed over: +(.*)$", r.err, re.M)
                self.assertEqual(line, [passed] if passed else [], r.err)
                self.assertIn("Files tested:     %d\n" % len(rows), r.err)

    def test_the_desktop_walk_counts_what_its_rules_pass_over(self):
        self.tree()
        r = self.run_cli("--tsv", "--desktop", "t")
        self.assertEqual(sorted(path for _, _, path in r.rows()),
                         sorted(p("t", *row.split("/")) for row in
                                ("Z.zip", "a.zip", "keep/k.zip", "skip/c.zip")))
        self.assertIn("Passed over:      3 (1 link, 2 hidden)\n", r.err)
        # Its walk takes one pattern and nothing else.
        for args in (["-a"], ["--sniff"], ["-x", "skip"], ["-p", "*.zip", "-p", "*.jar"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_cli("--desktop", *args, "t").status, 2)

    def test_paths_named_are_tested_whatever_they_are(self):
        self.tree()
        # Hidden, not matching, excluded, or not ZIP under --sniff: asked for
        # by name, so tested.
        for args in ([], ["-x", "*.txt", "-x", "hidden.zip"], ["--sniff"], ["--desktop"]):
            with self.subTest(args=args):
                r = self.run_cli("--tsv", *args, p("t", "hidden.zip"), p("t", "notes.txt"))
                self.assertEqual([(s, path) for s, _, path in r.rows()],
                                 [("0", p("t", "hidden.zip")), ("301", p("t", "notes.txt"))])
                self.assertNotIn("Passed over", r.err)

    def test_paths_of_the_command_line(self):
        self.tree()
        # Missing: said so, the rest tested, exit status 2.
        r = self.run_cli("--tsv", "missing", p("t", "a.zip"))
        self.assertEqual(r.status, 2)
        self.assertIn("vorpcheck-cli: no such file or folder missing\n", r.err)
        self.assertEqual(r.rows(), [("0", "1", p("t", "a.zip"))])
        # Given twice (with a separator at its end too): tested once.
        r = self.run_cli("--tsv", "t", "t" + SEP, p("t", "a.zip"), p("t", "a.zip"))
        paths = [path for _, _, path in r.rows()]
        self.assertEqual(len(paths), 7, paths)
        self.assertEqual(paths.count(p("t", "a.zip")), 2, paths)  # once in t, once by name
        # An empty PATH is a mistake, not the current folder.
        r = self.run_cli("t", "")
        self.assertEqual((r.status, r.out), (2, ""))
        self.assertIn("empty PATH", r.err)
        # -h prints the help whatever follows it.
        for args in (["-h", "--bogus"], ["t", "--help", "-j", "0"], ["-qh", "-x"]):
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.status, 0, r.err)
                self.assertIn("Usage: vorpcheck-cli", r.out)

    def test_names_of_devices_are_files(self):
        # Windows opens a device for nul.zip, CON.zip, aux.zip or com1.zip
        # named as they are (NUL read as empty: "not an archive"; the
        # console waits for input); the verifier and --sniff open the file
        # by its full "\\?\" path.  Natively they are names like any.
        names = ["CON.zip", "aux.zip", "com1.zip", "nul.zip"]
        for name in names:
            write_zip(self.dir / "d" / name, [("x.txt", TEXT)])
        for args in (["d"], ["--sniff", "-p", "*.none", "d"], [p("d", "nul.zip"), p("d", "CON.zip")]):
            with self.subTest(args=args):
                r = self.run_cli("--tsv", *args, timeout=60)
                self.assertEqual(r.verdicts(), [("0", "1", p("d", name), "", "sound") for name in
                                                (names if len(args) != 2 else ["nul.zip", "CON.zip"])])
                self.assertEqual(r.status, 0, r.err)

    def test_progress_counts_up_while_the_walk_goes_on(self):
        self.tree()
        process, seen, finish = self.start_on_terminal("--tsv", "t")
        out = finish(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(len(out.splitlines()) - 1, 6, out)
        screen = seen()
        self.assertRegex(screen, r"Found \d+\.\.\.")
        self.assertNotIn("Counting files", screen)
        # Once the walk is over, the bar with the total found.
        self.assertEqual(set(re.findall(r"\] \d+ of (\d+)", screen)), {"6"}, screen)


class BackslashNameTest(unittest.TestCase):
    """A Linux name holding a backslash never has another file tested in
    its place: natively it is listed as U+F05C and tested for what it is;
    under Wine, which lists it raw, it is reported and not opened."""
    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    run_cli = CliTest.run_cli

    def test_a_name_that_reads_like_a_path(self):
        write_zip(self.dir / "d" / "evil" / "x.zip", [("a.txt", TEXT)])
        (self.dir / "d" / "evil\\x.zip").write_bytes(b"PK\x03\x04 truncated")
        result = self.run_cli("--tsv", "d")
        if NATIVE:
            self.assertEqual(sorted(result.rows()),
                             [("0", "1", p("d", "evil", "x.zip")),
                              ("301", "", p("d", "evil\uf05cx.zip".encode().decode("latin-1")))])
            self.assertEqual(result.status, 1)
        else:
            self.assertEqual(result.rows(), [("0", "1", p("d", "evil", "x.zip"))])
            self.assertIn("cannot test (a backslash in its name)", result.err)
            self.assertEqual(result.status, 3)


# A name of each kind, and whether some Windows name is it (natively every
# one is a name like any).
WIDE_NAMES = [
    ("cjk-\u4e2d\u6587.zip", True, "beyond the ANSI code page: listed and opened by UTF-16"),
    ("emoji-\U0001f600.zip", True, "a surrogate pair kept whole from listing to row"),
    ("latin-\u00e9\u00df.zip", True, "Latin-1 letters as UTF-8, not as the ANSI bytes"),
    ("nul.zip", True, "a device's name opened as the file, by its full form"),
    ("CON.zip", True, "the console's name opened as the file, never waited on"),
    ("ask-?.zip", False, "a wildcard Windows forbids: it would match another file"),
    ("star-*.zip", False, "a wildcard Windows forbids: it would match another file"),
    ("tab-\t.zip", False, "a control Windows forbids in a name"),
    ("pua-\uf03f.zip", False, "U+F03F: a compatibility layer's stand-in for a forbidden character"),
]


class WideNamesTest(unittest.TestCase):
    """Names the ANSI code page cannot spell are walked, opened and shown
    as UTF-8; names no Windows name can be are reported and never opened."""
    setUp = CliTest.setUp
    tearDown = CliTest.tearDown

    def run_utf8(self, *args):
        # The locale in which Wine reads Linux names and arguments as UTF-8.
        env = dict(os.environ, LC_ALL="C.UTF-8")
        done = subprocess.run(COMMAND + list(args), cwd=self.dir, capture_output=True,
                              timeout=120, env=env)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def test_names_in_the_walk(self):
        for name, _, _ in WIDE_NAMES:
            write_zip(self.dir / "w" / name, [("x.txt", TEXT)])
        representable = {name for name, ok, _ in WIDE_NAMES if ok or NATIVE}
        for args in (["--json", "w"], ["--json", "--sniff", "-p", "*.none", "w"]):
            status, out, err = self.run_utf8(*args)
            rows = [json.loads(line) for line in out.splitlines()]
            self.assertEqual({(row["path"], row["verdict"]) for row in rows},
                             {(p("w", name), "sound") for name in representable}, err)
            for name, ok, fault in WIDE_NAMES:
                with self.subTest(args=args, name=name, fault=fault):
                    # Each name's own first word: the rest may be shown escaped.
                    reported = "vorpcheck-cli: not tested: name " + p("w", name.split("-")[0] + "-")
                    self.assertEqual(reported in err, not ok and not NATIVE, err)
            self.assertEqual(status, 0 if NATIVE else 3, err)

    def test_names_on_the_command_line(self):
        # A PATH the ANSI code page cannot spell arrives whole.
        names = [name for name, ok, _ in WIDE_NAMES if ok]
        for name in names:
            write_zip(self.dir / "w" / name, [("x.txt", TEXT)])
        status, out, err = self.run_utf8("--json", *[p("w", name) for name in names])
        self.assertEqual([json.loads(line)["path"] for line in out.splitlines()],
                         [p("w", name) for name in names], err)
        self.assertEqual(status, 0, err)

    @unittest.skipIf(NATIVE, "a listing that maps names is a Windows matter")
    def test_names_listed_alike(self):
        # Wine lists both as "a-\ufffd.zip": opening that name would test one
        # file twice (here the broken one, so the sound one would read as
        # damaged) and the other never.  Neither is opened.
        write_zip(self.dir / "w" / os.fsdecode(b"a-\xfe.zip"), [("x.txt", TEXT)])
        (self.dir / "w" / os.fsdecode(b"a-\xff.zip")).write_bytes(b"PK\x03\x04 truncated")
        write_zip(self.dir / "w" / "b.zip", [("x.txt", TEXT)])
        status, out, err = self.run_utf8("--json", "w")
        self.assertEqual([(json.loads(row)["path"], json.loads(row)["verdict"])
                          for row in out.splitlines()], [(p("w", "b.zip"), "sound")], err)
        self.assertEqual(err.count("vorpcheck-cli: not tested: name " + p("w", "a-")), 2, err)
        self.assertEqual(status, 3, err)

    @unittest.skipIf(NATIVE, "a UTF-16 command line is a Windows matter")
    def test_a_lone_surrogate_on_the_command_line(self):
        # Wine lists no Linux name with a lone surrogate (bytes that are no
        # UTF-8 come as U+FFFD) and makes no file of one, but its cmd cuts
        # a pair in two: the PATH arrives with its high half alone, kept
        # (not U+FFFD) and shown as its code point.  A pair cut so is no
        # file here; the whole pair is.
        write_zip(self.dir / "w" / "a\U0001f600.zip", [("x.txt", TEXT)])
        program = "Z:" + os.path.abspath(COMMAND[-1]).replace("/", "\\")
        line = ("set X=\U0001f600&& %s --json w\\a%%X:~0,1%%.zip w\\a%%X:~0,2%%.zip"
                % program)
        done = subprocess.run(COMMAND[:-1] + ["cmd", "/c", line], cwd=self.dir,
                              capture_output=True, timeout=120,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))
        out, err = done.stdout.decode("utf-8"), done.stderr.decode("utf-8")
        self.assertEqual([json.loads(row)["path"] for row in out.splitlines()],
                         [p("w", "a\U0001f600.zip")], err)
        self.assertIn("vorpcheck-cli: no such file or folder w\\a<U+D83D>.zip\n", err)
        self.assertEqual(done.returncode, 2, err)  # a PATH named that is not there

    def test_a_link_of_such_a_name_is_followed(self):
        # -L enters a link by its identity, read by UTF-16 too: else the
        # link would be taken for one that cannot be looked at.
        write_zip(self.dir / "outside" / "a.zip", [("x.txt", TEXT)])
        (self.dir / "w").mkdir()
        os.symlink("../outside", self.dir / "w" / "\u94fe")
        status, out, err = self.run_utf8("--json", "-L", "w")
        self.assertEqual([json.loads(line)["path"] for line in out.splitlines()],
                         [p("w", "\u94fe", "a.zip")], err)
        self.assertEqual(status, 0, err)


class ConsoleTest(unittest.TestCase):
    """Rows on a terminal show every name as its characters.  Under Wine
    standard output on a pseudo-terminal is a console: the text goes by
    WriteConsoleW as UTF-16 (as UTF-8 bytes it would be read in the
    console's code page, every CJK character as two or three others), and
    Wine's console writes it to the terminal as UTF-8, tabs as spaces.
    Natively the terminal has the bytes, as a pipe would."""
    setUp = CliTest.setUp
    tearDown = CliTest.tearDown

    def run_on_terminal(self, *args):
        """Standard output on a pseudo-terminal: its lines, the terminal's
        escapes and carriage returns left out."""
        master, slave = pty.openpty()
        env = dict(os.environ, LC_ALL="C.UTF-8")
        process = subprocess.Popen(COMMAND + list(args), cwd=self.dir, stdout=slave,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
        os.close(slave)
        screen = bytearray()
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            screen.extend(chunk)
        process.communicate(timeout=120)
        os.close(master)
        # Wine's console may move the cursor forward over a tab's room:
        # a blank, as the tab.
        text = re.sub(rb"\x1b\[[0-9]*C", b" ", bytes(screen))
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text).replace(b"\r", b"")
        return process.returncode, text.decode("utf-8").splitlines()

    def test_names_as_their_characters_across_the_buffers_end(self):
        # One damaged archive whose 500 failing entries, all with CJK
        # names, are more than one buffer of rows (16 KiB): the archive's
        # name is padded until the buffer's end falls inside a character,
        # which must wait for its last bytes rather than show as two
        # halves.
        names = ["\u4e2d\u6587\u5b57%03d-\u540d\u524d.txt" % i for i in range(500)]
        data = zip_bytes([(name, TEXT[:64]) for name in names], method=zipfile.ZIP_STORED)
        for pad in range(8):
            archive = "\u4e2d\u6587-%s.zip" % ("p" * pad)
            path = self.dir / archive
            path.write_bytes(data)
            for index in range(len(names)):
                damage_entry(path, index)
            done = subprocess.run(COMMAND + ["--tsv", "-v", archive], cwd=self.dir,
                                  capture_output=True, timeout=120,
                                  env=dict(os.environ, LC_ALL="C.UTF-8"))
            rows = done.stdout[done.stdout.index(b"\n") + 1:]  # after the header's flush
            if len(rows) > 16384 and rows[16384] & 0xC0 == 0x80:
                break
            path.unlink()
        else:
            self.fail("no padding puts the buffer's end inside a character")
        status, lines = self.run_on_terminal("--tsv", "-v", archive)
        self.assertEqual(status, 1)
        fields = [line.split() for line in lines]
        self.assertEqual(fields[0], ["status", "entries", "path", "reason", "verdict"])
        self.assertEqual(fields[1], ["110", "500", archive, "damaged"])
        self.assertEqual([f[-1] for f in fields[2:]], names)


# ---- The verifier's verdicts (the default) ----------------------------------

def with_flags(data, flags):
    """Every local and central header of data with general purpose flags
    set (bit 0: encrypted)."""
    data = bytearray(data)
    for signature, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        found = data.find(signature)
        while found >= 0:
            old = int.from_bytes(data[found + at:found + at + 2], "little")
            data[found + at:found + at + 2] = (old | flags).to_bytes(2, "little")
            found = data.find(signature, found + 4)
    return bytes(data)


def zip64_bytes(members):
    import io
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            with z.open(name, "w", force_zip64=True) as entry:
                entry.write(data)
    return buffer.getvalue()


def damaged_bytes(members, index, method=zipfile.ZIP_DEFLATED):
    """An archive of members whose index-th entry has a flipped data byte."""
    import io
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "x.zip"
        write_zip(path, members, method)
        damage_entry(path, index)
        return path.read_bytes()


# One file of each verdict: name, bytes, verdict, status, exit status of a
# run over it alone.
VERDICT_CASES = [
    ("sound.zip", zip_bytes(TWO), "sound", "0", 0),
    ("stored.zip", zip_bytes(TWO, method=zipfile.ZIP_STORED), "sound", "0", 0),
    # A flipped byte in the second entry's deflated data.
    ("damaged.zip", damaged_bytes(TWO, 1), "damaged", None, 1),
    # A stored entry's CRC-32 is checked too: the library's sequence
    # passes this one.
    ("stored-crc.zip", damaged_bytes(TWO, 0, zipfile.ZIP_STORED), "damaged", "110", 1),
    ("text.zip", b"plain text, no archive\n" * 20, "damaged", "301", 1),
    # Untested is neither sound nor damaged: exit status 3.
    ("encrypted.zip", with_flags(zip_bytes(TWO, method=zipfile.ZIP_STORED), 1), "untested",
     "112", 3),
    ("method12.zip", with_method(zip_bytes(TWO, method=zipfile.ZIP_STORED), 12), "untested",
     "107", 3),
]


class VerifierTest(unittest.TestCase):
    """The default mode: the verifier's verdicts, failures, notes and exit
    statuses, and rows that do not depend on -j or on memory."""
    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    run_cli = CliTest.run_cli

    def write(self, folder, cases):
        for name, data, *_ in cases:
            (self.dir / folder).mkdir(exist_ok=True)
            (self.dir / folder / name).write_bytes(data)

    def json_rows(self, *args):
        r = self.run_cli("--json", *args)
        lines = r.out.encode("latin-1").decode("utf-8", "strict").splitlines()
        return r, {row["path"]: row for row in map(json.loads, lines)}

    def test_verdicts_and_exit_statuses(self):
        self.write("v", VERDICT_CASES)
        r = self.run_cli("--tsv", "v")
        self.assertEqual(r.status, 1, r.err)
        rows = {row[2]: row for row in r.verdicts()}
        for name, _, verdict, status, exit_status in VERDICT_CASES:
            with self.subTest(name=name):
                row = rows[p("v", name)]
                self.assertEqual(row[4], verdict, row)
                if status is not None:
                    self.assertEqual(row[0], status, row)
                self.assertEqual(row[0] == "0", verdict == "sound", row)
                alone = self.run_cli("--tsv", p("v", name))
                self.assertEqual(alone.status, exit_status, alone.out)
        self.assertEqual(rows[p("v", "text.zip")][1], "")  # no entries: not opened
        summary = r.err.splitlines()
        self.assertIn("Sound:            2", summary)
        damaged = [line for line in summary if line.startswith("Damaged:")]
        self.assertEqual(len(damaged), 1, summary)
        self.assertTrue(damaged[0].startswith("Damaged:          3 ("), damaged)
        self.assertIn("1 x end-record", damaged[0])
        self.assertIn("Untested:         2 (1 x encrypted, 1 x method)", summary)
        self.assertIn("Unreadable:       0", summary)
        # Bytes produced: the sound archives' entries, and what the damaged
        # and untested ones gave before they failed (none for the untested).
        produced = int(re.search(r"Bytes extracted:  (\d+)", r.err).group(1))
        self.assertGreaterEqual(produced, 2 * len(TWO[0][1] + TWO[1][1]))
        # Sound and untested together: untested, not sound.
        self.assertEqual(self.run_cli("v" + SEP + "sound.zip", p("v", "encrypted.zip")).status, 3)

    @unittest.skipUnless(NATIVE, "a link to nowhere is a native matter here")
    def test_unreadable_file(self):
        (self.dir / "u").mkdir()
        os.symlink("nowhere.zip", self.dir / "u" / "gone.zip")
        (self.dir / "u" / "sound.zip").write_bytes(zip_bytes(TWO))
        r, rows = self.json_rows("u")
        self.assertEqual(r.status, 1, r.err)
        row = rows["u/gone.zip"]
        self.assertEqual((row["verdict"], row["status"], row["entries"]),
                         ("unreadable", 108, None))
        self.assertEqual(row["failures"], [{"position": 0, "name": None, "code": 108,
                                            "message": "cannot be read", "check": "read"}])
        self.assertIn("Unreadable:       1 (1 x read)", r.err)

    def test_json_failures_name_the_entry_that_failed(self):
        # Four names that fold alike; the third in directory order is
        # damaged: the failure names it, not a namesake, by its position.
        members = [("A.TXT", TEXT), ("a.txt", TEXT), ("a.TXT", TEXT[:-1]), ("b.txt", TEXT)]
        (self.dir / "f").mkdir()
        (self.dir / "f" / "fold.zip").write_bytes(damaged_bytes(members, 2))
        (self.dir / "f" / "method.zip").write_bytes(
            with_method(zip_bytes([("m.bin", TEXT)], method=zipfile.ZIP_STORED), 12))
        r, rows = self.json_rows("f")
        row = rows[p("f", "fold.zip")]
        self.assertEqual((row["verdict"], row["entries"]), ("damaged", 4))
        (failure,) = row["failures"]
        self.assertEqual((failure["position"], failure["name"]), (3, "a.TXT"))
        self.assertIn(failure["check"], ("crc", "data"))
        self.assertEqual(failure["code"], row["status"])
        self.assertEqual(set(failure), {"position", "name", "code", "message", "check"})
        (failure,) = rows[p("f", "method.zip")]["failures"]
        self.assertEqual(failure, {"position": 1, "name": "m.bin", "code": 107,
                                   "message": "unsupported method", "check": "method",
                                   "method": 12})
        # The same facts in the default and TSV forms with -v.
        lines = self.run_cli("-v", p("f", "fold.zip")).out.splitlines()
        check = row["failures"][0]["check"]
        self.assertRegex(lines[1], r"^%d damaged: %s +4  %s$" % (
            row["status"], check, re.escape(p("f", "fold.zip"))))
        self.assertEqual(lines[2], "    entry 3: %d %s (%s) a.TXT" % (
            row["status"], row["message"], check))
        lines = self.run_cli("--tsv", "-v", p("f", "fold.zip")).out.splitlines()
        self.assertEqual(lines[2], "entry\t3\t%d\t%s\ta.TXT" % (row["status"], check))

    def test_names_with_a_nul_and_bytes_that_are_no_utf8(self):
        # Names are the archive's exact bytes: a NUL does not cut them.
        name = b"a\x00b-\xff.txt"
        stand_in = b"s" * len(name)
        data = zip_bytes([(stand_in.decode(), TEXT)]).replace(stand_in, name)
        data = bytearray(data)
        data[30 + len(name) + 8] ^= 0x55
        (self.dir / "n.zip").write_bytes(bytes(data))
        r, rows = self.json_rows("n.zip")
        (failure,) = rows["n.zip"]["failures"]
        self.assertEqual(failure["position"], 1)
        self.assertEqual(bytes.fromhex(failure["name_bytes"]), name)
        self.assertEqual(failure["name"], "a\x00b-\ufffd.txt")

    def test_notes_of_prefixed_and_zip64_archives(self):
        (self.dir / "sfx.zip").write_bytes(b"MZ" + bytes(300) + zip_bytes(TWO))
        (self.dir / "z64.zip").write_bytes(zip64_bytes(TWO))
        r, rows = self.json_rows("sfx.zip", "z64.zip")
        self.assertEqual(r.status, 0, r.out)
        self.assertEqual((rows["sfx.zip"]["verdict"], rows["sfx.zip"]["prefix"]), ("sound", 302))
        self.assertNotIn("zip64", rows["sfx.zip"])
        self.assertEqual(rows["z64.zip"]["verdict"], "sound")
        aligned = self.run_cli("sfx.zip").out.splitlines()[1]
        self.assertTrue(aligned.startswith("0 sound (prefix 302) "), aligned)
        lines = self.run_cli("--tsv", "-v", "sfx.zip").out.splitlines()
        self.assertEqual(lines[1:], ["0\t2\tsfx.zip\t\tsound", "note\tprefix\t302"])

    def big_tree(self):
        """Small archives around one large enough to be split across the
        workers, with damaged entries in several chunks."""
        random = __import__("random").Random(5)
        members = [("e%03d.bin" % i, random.randbytes(20000)) for i in range(400)]
        members[77] = ("E077.BIN", members[77][1])  # folds like no other, still exact
        big = self.dir / "t" / "m" / "big.zip"
        write_zip(big, members)
        for index in (390, 5, 200, 77):
            damage_entry(big, index)
        spoil_local_signature(big, 150)
        self.assertGreater(big.stat().st_size, 5 << 20)
        for i in range(12):
            path = self.dir / "t" / ("s%02d.zip" % i)
            write_zip(path, [("x%d.txt" % i, TEXT * (i + 1))])
            if i % 5 == 2:
                damage_entry(path, 0)
        (self.dir / "t" / "z").mkdir()
        (self.dir / "t" / "z" / "enc.zip").write_bytes(
            with_flags(zip_bytes(TWO, method=zipfile.ZIP_STORED), 1))

    def outputs(self, *jobs, preexec=None):
        found = {}
        for j in jobs:
            runs = []
            for form in (["--tsv", "-v"], ["--json"], ["-v"]):
                process = subprocess.Popen(COMMAND + form + ["-j", j, "t"], cwd=self.dir,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           preexec_fn=preexec)
                out, err = process.communicate(timeout=120)
                kept = [line for line in out.decode("latin-1").splitlines()
                        if not line.startswith("Elapsed")]
                runs.append((process.returncode, kept, err.decode("latin-1").split("Elapsed")[0]))
            found[j] = runs
        return found

    def test_same_rows_at_one_job_and_fifteen(self):
        self.big_tree()
        found = self.outputs("1", "15")
        self.assertEqual(found["1"], found["15"])
        status, lines, _ = found["1"][0]
        self.assertEqual(status, 1)
        rows = {row.split("\t")[2]: row.split("\t") for row in lines[1:]
                if not row.startswith("entry\t")}
        self.assertEqual(rows[p("t", "m", "big.zip")][4], "damaged")
        self.assertEqual(rows[p("t", "z", "enc.zip")][4], "untested")
        big = json.loads([line for line in found["1"][1][1] if "big.zip" in line][0])
        # In directory order, each the entry itself.
        self.assertEqual([(f["position"], f["name"]) for f in big["failures"]],
                         [(6, "e005.bin"), (78, "E077.BIN"), (151, "e150.bin"),
                          (201, "e200.bin"), (391, "e390.bin")])
        self.assertEqual(big["failures"][2]["check"], "local-header")
        self.assertEqual(big["status"], big["failures"][0]["code"])

    @unittest.skipUnless(NATIVE, "a limit of address space is a native matter here")
    def test_same_rows_under_a_limit_of_address_space(self):
        if sanitized():
            self.skipTest("a sanitizer reserves more address space than the limit")
        import resource
        self.big_tree()
        limit = LIMIT_OF_ADDRESS_SPACE
        found = self.outputs("1", "15", preexec=lambda: resource.setrlimit(
            resource.RLIMIT_AS, (limit, limit)))
        self.assertEqual(found["1"], found["15"])
        self.assertEqual(found["1"], self.outputs("1")["1"])


class NestedTest(unittest.TestCase):
    """Archives inside archives: failures named by their path through the
    archives in every form, the limits untested, and --no-nested."""

    setUp = CliTest.setUp
    tearDown = CliTest.tearDown
    run_cli = CliTest.run_cli

    def ear(self):
        """A stored jar with one class byte changed, in a deflated war, in an ear."""
        jar = bytearray(zip_bytes([("com/a/B.class", TEXT), ("META-INF/MANIFEST.MF", b"m")],
                                  method=zipfile.ZIP_STORED))
        jar[jar.find(b"quick") + 2] ^= 0x20
        war = zip_bytes([("index.html", b"<p>"), ("WEB-INF/lib/x.jar", bytes(jar))])
        (self.dir / "app.ear").write_bytes(zip_bytes([("app.war", war)]))

    def test_a_damaged_jar_named_through_the_chain(self):
        self.ear()
        result = self.run_cli("-v", "-p", "*.ear", "--no-progress", ".")
        self.assertEqual(result.status, 1)
        self.assertIn("110 damaged", result.out)
        lines = [line.strip() for line in result.out.splitlines() if line.startswith("    entry")]
        self.assertEqual(lines, [
            "entry 1: 110 damaged data (nested) app.war",
            "entry 1: 110 damaged data (nested) app.war!WEB-INF/lib/x.jar",
            "entry 1: 110 damaged data (crc) app.war!WEB-INF/lib/x.jar!com/a/B.class"])
        tsv = self.run_cli("-v", "--tsv", "-p", "*.ear", ".")
        self.assertIn("entry\t1\t110\tcrc\tapp.war!WEB-INF/lib/x.jar!com/a/B.class",
                      tsv.out.splitlines())
        row = json.loads(self.run_cli("--json", "-p", "*.ear", ".").out.splitlines()[0])
        failures = row["failures"]
        # Top-level failures keep name as it was; nested ones add their path.
        self.assertEqual(failures[0]["name"], "app.war")
        self.assertNotIn("path_in_archive", failures[0])
        self.assertEqual([f["check"] for f in failures], ["nested", "nested", "crc"])
        self.assertEqual([part["name"] for part in failures[2]["path_in_archive"]],
                         ["app.war", "WEB-INF/lib/x.jar", "com/a/B.class"])
        self.assertEqual(failures[2]["name"], "com/a/B.class")

    def test_no_nested_gives_the_verdicts_of_before(self):
        self.ear()
        result = self.run_cli("--no-nested", "-p", "*.ear", ".")
        self.assertEqual(result.status, 0)
        self.assertIn("0 sound", result.out)

    def test_a_limit_is_untested(self):
        inner = zip_bytes([("c.zip", zip_bytes([("c.txt", TEXT)]))])
        (self.dir / "deep.zip").write_bytes(zip_bytes([("b.zip", inner)]))
        self.assertEqual(self.run_cli(".").status, 0)
        result = self.run_cli("-v", "--max-depth", "1", ".")
        self.assertEqual(result.status, 3)
        self.assertIn("107 untested: limit", result.out)
        self.assertIn("(limit depth) b.zip!c.zip", result.out)
        row = json.loads(self.run_cli("--json", "--max-depth=1", ".").out.splitlines()[0])
        self.assertEqual((row["failures"][0]["check"], row["failures"][0]["limit"]),
                         ("limit", "depth"))
        for bad in (["--max-depth", "0"], ["--max-depth", "65"], ["--max-nested-bytes", "x"]):
            self.assertEqual(self.run_cli(*bad, ".").status, 2, bad)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
