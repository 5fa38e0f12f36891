"""make install as a user meets it: the install rules of the build folder put the program into a
temporary prefix, whose menu entry and metainfo pass their validators; the installed program,
started from there with the build folder out of sight (an empty folder mounted over it, in the
mount namespace of the test's own that in-private-network.sh makes), repoints the autostart entry
at itself and shows its window; the menu entry's Exec, launched as a menu launches it (gio), hands
over to the running instance; and uninstall, with what the program and an update left beside it,
leaves the prefix as it was before."""
import hashlib
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest

from program import DESKTOP_ID, IDENTIFIER, Program, WithWindowManager, shown_window, visible_windows, wait_until

BUILD = pathlib.Path(os.environ["CV_BUILD_DIR"])
# Every build folder of the checkout: the installed program may know none of them.
BUILDS = pathlib.Path(__file__).resolve().parents[2] / "build"
ICON_SIZES = (16, 22, 24, 32, 48, 64)


def tree(root):
    """Every path below root with its kind and, for files, the hash of its bytes."""
    out = {}
    for folder, names, files in os.walk(root):
        for name in names:
            out[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
    return out


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


def png_size(path):
    head = path.read_bytes()[:24]
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
    return struct.unpack(">II", head[16:24])


def installed_programs(binary):
    """The pids of processes running the installed executable."""
    pids = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if os.readlink(entry / "exe") == str(binary):
                    pids.append(int(entry.name))
            except OSError:
                pass
    return pids


class InstallTest(WithWindowManager, unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("hiding the build folder needs a mount namespace of the test's own")
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="cv-install-"))
        # A prefix that is in use: another program's menu entry and an empty folder of the user's. A
        # desktop entry doubles % and a menu looks the program up as Exec writes it, so one is in the
        # name too.
        self.prefix = self.scratch / "my 100% prefix"
        (self.prefix / "share" / "applications").mkdir(parents=True)
        (self.prefix / "share" / "applications" / "other.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n")
        (self.prefix / "lib").mkdir()
        self.program = None

    def tearDown(self):
        if self.program is not None:
            self.program.close()
        self.show_builds()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def hide_builds(self):
        empty = self.scratch / "empty"
        empty.mkdir()
        hidden = run("mount", "--bind", str(empty), str(BUILDS))
        self.assertEqual(hidden.returncode, 0, hidden.stderr)
        self.assertEqual(list(BUILDS.iterdir()), [])

    def show_builds(self):
        if (self.scratch / "empty").exists() and not any(BUILDS.iterdir()):
            run("umount", str(BUILDS))

    def test_install_validate_start_hand_over_and_uninstall(self):
        before = tree(self.prefix)
        installed = run("cmake", "--install", str(BUILD), "--prefix", str(self.prefix))
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)

        entry = pathlib.Path("share/applications") / f"{DESKTOP_ID}.desktop"
        metainfo = pathlib.Path("share/metainfo") / f"{DESKTOP_ID}.metainfo.xml"
        icons = [pathlib.Path(f"share/icons/hicolor/{n}x{n}/apps/{DESKTOP_ID}.png") for n in ICON_SIZES]
        ours = {"bin/corvantis", str(entry), str(metainfo), *map(str, icons)}
        added = {path for path, kind in tree(self.prefix).items() if path not in before and kind != "folder"}
        self.assertEqual(added, ours)

        binary = self.prefix / "bin" / "corvantis"
        self.assertTrue(os.access(binary, os.X_OK))
        for size, icon in zip(ICON_SIZES, icons):
            self.assertEqual(png_size(self.prefix / icon), (size, size), icon)
        checked = run("desktop-file-validate", str(self.prefix / entry))
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        for command in (["validate", "--no-net", str(self.prefix / metainfo)],
                        ["validate-tree", "--no-net", str(self.prefix)]):
            checked = run("appstreamcli", *command)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        lines = (self.prefix / entry).read_text().splitlines()
        self.assertIn(f'Exec=env "{str(binary).replace("%", "%%")}"', lines)
        self.assertIn(f"Icon={DESKTOP_ID}", lines)

        self.hide_builds()
        # An autostart entry an earlier build wrote, under the name it had then.
        self.program = Program(binary=str(binary))
        autostart = self.program.root / "config" / "autostart"
        autostart.mkdir()
        former = autostart / f"{IDENTIFIER}.desktop"
        former.write_text('[Desktop Entry]\nType=Application\nExec="/src/build/release/app/corvantis" "--background"\n')
        self.program.start("--background")
        current = autostart / f"{DESKTOP_ID}.desktop"
        self.assertTrue(current.exists())
        self.assertFalse(former.exists())
        self.assertIn(f'Exec=env "{str(binary).replace("%", "%%")}" "--background"', current.read_text().splitlines())
        checked = run("desktop-file-validate", str(current))
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        self.assertEqual(visible_windows("Corvantis"), [])

        # The menu launches the entry; the launch hands over, and the running instance shows its window.
        env = dict(self.program.env, XDG_DATA_DIRS=f"{self.prefix / 'share'}:/usr/share")
        launched = run("gio", "launch", str(self.prefix / entry), env=env)
        self.assertEqual(launched.returncode, 0, launched.stdout + launched.stderr)
        # The window has its page: the web views came from the program itself.
        shown_window("Corvantis")
        wait_until(lambda: installed_programs(binary) == [self.program.process.pid],
                   "the second launch handed over and ended")
        self.program.wait_for_log("DEBUG corvantis_lib: command cmd=Launch")

        quit = self.program.run("quit")
        self.assertEqual(quit.returncode, 0, quit.stderr)
        self.assertEqual(self.program.wait_for_exit()[0], 0)
        self.assertFalse(self.program.crash_file.exists())
        self.show_builds()

        # What an update leaves beside the program (the one it replaced, one cut short) goes with it,
        # and so does the autostart entry that starts it; one that starts another copy of the program stays.
        (self.prefix / "bin" / "corvantis.old").write_bytes(binary.read_bytes())
        (self.prefix / "bin" / ".corvantis.update").write_bytes(b"\x7fELF cut short")
        self.assertTrue(current.exists())
        elsewhere = former
        elsewhere.write_text('[Desktop Entry]\nType=Application\nExec="/opt/corvantis/bin/corvantis" "--background"\n')
        env = dict(os.environ, XDG_CONFIG_HOME=str(self.program.root / "config"))
        removed = run("cmake", "--build", str(BUILD), "--target", "uninstall", env=env)
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertEqual(tree(self.prefix), before)
        self.assertEqual(list(autostart.iterdir()), [elsewhere])


if __name__ == "__main__":
    unittest.main()
