"""Golden copies: for every <case>.eml under messages/, the first copy the
program writes for it must equal <case>.want byte for byte. The folder is the
table: a new .eml is a new case, and one without its .want fails.

Each case runs in a fresh spool with the standard test configuration and the
recipients Ann@Example.com, <bob@example.net>, Ann@Example.com on the rule
line. A case may bring a recipe of its own:
    <case>.cfg       lines added to the configuration; {here} stands for the
                     messages folder as the program is told paths (templates
                     lie there as <case>.footer.txt and .html)
    <case>.envelope  the server's envelope lines: the program then reads a
                     queue file of these and the .eml, and takes the
                     recipients from its R lines
An empty .want says that the run writes no copy at all.

The files are bytes (no line-end conversion in git or here), so the same
.want holds for the Linux program and for the .exe under Wine. After a
deliberate change of the copies' bytes, write the .want files anew with
    QS_UPDATE_GOLDEN=1 QS_PROGRAM=<built program> python3 -m unittest test_golden
then read each changed one before committing it.
"""

import os
import shutil
import unittest

from qs import MESSAGES, PROGRAM, Sandbox, native

RECIPIENT_ARGS = ["Ann@Example.com", "<bob@example.net>", "Ann@Example.com"]
UPDATE = os.environ.get("QS_UPDATE_GOLDEN") == "1"


def cases():
    return sorted(n[:-len(".eml")] for n in os.listdir(MESSAGES) if n.endswith(".eml"))


def recipe(case, ext):
    """The bytes of <case><ext>, or None when the case has none."""
    try:
        with open(os.path.join(MESSAGES, case + ext), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class GoldenCopies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM:
            raise unittest.SkipTest("QS_PROGRAM is not set")
        cls.box = Sandbox()

    @classmethod
    def tearDownClass(cls):
        cls.box.close()

    def first_copy(self, case):
        """The first copy the run writes for the case, b"" when it writes none."""
        box = self.box
        for path in (box.spool, box.log_path):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        extra = (recipe(case, ".cfg") or b"").decode("utf-8")
        box.standard_config(extra=extra.replace("{here}", native(MESSAGES)))
        message = os.path.join(MESSAGES, case + ".eml")
        envelope = recipe(case, ".envelope")
        if envelope is None:
            args = ["-r", *RECIPIENT_ARGS, "-f", native(message)]
        else:
            queue = os.path.join(box.root, case + ".msg")
            with open(queue, "wb") as f, open(message, "rb") as m:
                f.write(envelope + m.read())
            args = ["-f", native(queue)]
        proc = box.run(args)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))
        subs = box.subs()
        # Named quill-<time>-<sequence>.sub: the sequence orders them as written.
        subs.sort(key=lambda p: int(os.path.basename(p).rsplit("-", 1)[1].split(".")[0]))
        if not subs:
            return b""
        with open(subs[0], "rb") as f:
            return f.read()

    def test_each_case_gives_its_want_byte_for_byte(self):
        found = cases()
        self.assertIn("plain-7bit", found)  # the folder is the one meant
        for case in found:
            with self.subTest(case=case):
                copy = self.first_copy(case)
                want_path = os.path.join(MESSAGES, case + ".want")
                if UPDATE:
                    with open(want_path, "wb") as f:
                        f.write(copy)
                want = recipe(case, ".want")
                if want is None:
                    self.fail(f"no {want_path}: write it with QS_UPDATE_GOLDEN=1 (see this"
                              " file's header), read it, and commit it")
                self.assertEqual(copy, want)


if __name__ == "__main__":
    unittest.main()
