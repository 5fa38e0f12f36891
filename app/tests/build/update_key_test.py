"""Configuring a build with an update key: one made by minisign is taken as it is, and one the
program could not read stops the configure step with a message saying what is wrong.

usage: update_key_test.py SOURCE_DIR"""

import base64
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = ""


def configure(build, key):
    """Configures the program alone (no tests, no benchmarks) into `build` with `key`."""
    return subprocess.run(
        ["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCV_BUILD_TESTS=OFF", "-DCV_BUILD_BENCH=OFF",
         "-DCV_UPDATE_PUBKEY=" + key],
        capture_output=True, text=True, timeout=240)


class UpdateKeyTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.dir = self.scratch.name

    def made_by_minisign(self):
        public = os.path.join(self.dir, "minisign.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", os.path.join(self.dir, "minisign.key")],
                       check=True, capture_output=True, timeout=60)
        with open(public, "rb") as f:
            return f.read()

    def test_a_key_made_by_minisign_configures_the_build_and_is_built_in(self):
        file = self.made_by_minisign()
        self.assertTrue(file.startswith(b"untrusted comment: minisign public key "), file)
        key = base64.b64encode(file).decode()
        build = os.path.join(self.dir, "build")
        done = configure(build, key)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(build, "generated", "config", "update_settings.hpp")) as f:
            self.assertIn('kPubkey = "' + key + '";', f.read())

    def test_a_key_the_program_could_not_read_stops_configuring_and_says_why(self):
        file = self.made_by_minisign()
        comment, key_line = file.decode().splitlines()
        cases = [
            ("the key line cut short", base64.b64encode((comment + "\n" + key_line[:52] + "\n").encode()).decode(),
             "the key line is not the base64 of 42 bytes"),
            ("the key line alone", key_line,
             "it decodes to bytes that are not the text of a key file (the key line alone is not enough)"),
            ("no base64", "not base64!", "it is not standard base64"),
            ("no comment line", base64.b64encode((key_line + "\n").encode()).decode(),
             "the file has 1 lines, not a comment line and a key line"),
        ]
        for name, key, problem in cases:
            with self.subTest(name):
                done = configure(os.path.join(self.dir, "build-" + name.replace(" ", "-")), key)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                message = " ".join(done.stderr.split())
                self.assertIn("CV_UPDATE_PUBKEY is not a minisign public key: " + problem + ".", message)
                self.assertIn("-DCV_UPDATE_PUBKEY=$(base64 -w0 minisign.pub)", message)


if __name__ == "__main__":
    SOURCE = sys.argv.pop(1)
    unittest.main()
