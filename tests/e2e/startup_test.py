"""The process entry and start-up of the real program."""
import json
import os
import pathlib
import re
import signal
import sqlite3
import stat
import subprocess
import time
import unittest

from program import BINARY, IDENTIFIER, Program, command_names, descendants, shown_window, wait_until, xdotool
from webdriver import needs_webdriver, open_session

# Connects to the instance socket COUNT times, as fast as it can, and holds every connection open without
# sending anything; prints how many it made.
BURST = """
import resource, socket, sys
path, count = sys.argv[1], int(sys.argv[2])
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
want = count + 64 if hard == resource.RLIM_INFINITY else min(count + 64, hard)
resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
held = []
for _ in range(count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    held.append(s)
print(len(held))
"""

USAGE = ("\nusage: corvantis [toggle|show] <notes|quick-note|clipboard|ports|versions|ai|system|main>"
         " | --background | quit\n")


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.program = Program()

    def tearDown(self):
        self.program.close()

    def test_malformed_command_lines_print_the_usage_and_exit_2(self):
        for args, placeholder in ((["toggle", "Clipboard"], "Clipboard"), (["show"], "show"),
                                  (["show", "notes", "extra"], "show notes extra"), (["Quit"], "Quit")):
            result = self.program.run(*args)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stderr, "unrecognized arguments: " + placeholder + USAGE)
        self.assertFalse(self.program.data_dir.exists())

    def test_quit_without_a_running_instance_starts_nothing(self):
        result = self.program.run("quit")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(self.program.data_dir.exists())
        # It only tried to connect: no runtime folder, no socket.
        self.assertEqual(list((self.program.root / "run").iterdir()), [])

    def test_the_three_windows_pages_share_one_web_process(self):
        # Each web process costs tens of MiB; the windows' views are related so WebKit keeps one.
        p = self.program
        p.start("--background")
        web = lambda: command_names(descendants(p.process.pid)).count("WebKitWebProces")
        wait_until(lambda: web() > 0, "a web process runs")
        p.wait_for_log("clipboard watcher started")
        time.sleep(2)  # the later windows' pages have begun to load by now
        self.assertEqual(web(), 1)

    @needs_webdriver
    def test_the_web_process_ends_with_the_program_while_a_page_is_busy(self):
        p = self.program
        # The page's first load is done before the script below: a script met by that load fails in the
        # driver with no cause given.
        session = open_session(p, ["--background"])
        self.addCleanup(session.close)
        p.wait_for_log("clipboard watcher started")
        web = lambda: [pid for pid in descendants(session.driver.pid)
                       if command_names([pid]) == ["WebKitWebProces"]]
        wait_until(lambda: len(web()) == 1, "the web process runs")
        [busy] = web()
        def cpu_ticks():
            fields = pathlib.Path(f"/proc/{busy}/stat").read_text().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        # A page task that would run for ten minutes, started and left running. It starts a moment
        # after the script has answered: started at once, it can hold the page before the answer
        # leaves it, and the driver then waits for ever.
        session.run("setTimeout(() => { const end = Date.now() + 600000; while (Date.now() < end); }, 300);"
                    "return null;")
        before = cpu_ticks()
        wait_until(lambda: cpu_ticks() - before >= 30, "the page's task keeps the web process busy", timeout=30)
        self.assertEqual(p.run("quit").returncode, 0)
        p.wait_for_log("INFO corvantis_lib: stopped")
        def running():
            try:
                stat = pathlib.Path(f"/proc/{busy}/stat").read_text()
            except OSError:
                return False
            return stat[stat.rindex(")") + 2] != "Z"
        # WebKit's own watch would end it after about ten seconds.
        wait_until(lambda: not running(), "the web process has ended", timeout=3)

    def test_first_start_second_launch_and_quit(self):
        p = self.program
        p.start("--background")
        self.assertEqual(stat.S_IMODE(os.stat(p.data_dir).st_mode), 0o700)
        self.assertTrue((p.data_dir / "corvantis.db").is_file())
        device_id = json.loads(p.setting("device_id"))
        self.assertRegex(device_id, r"^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertIn('INFO corvantis_lib: starting session=Session { os: "linux", wayland: false, desktop: "" } '
                      f'strategy=Plugin data_dir={p.data_dir}', p.log_text())
        self.assertIn("DEBUG corvantis_lib: command cmd=Background", p.log_text())

        later = p.run("show", "clipboard")
        self.assertEqual(later.returncode, 0, later.stderr)
        p.wait_for_log("command cmd=Show(Clipboard)")
        # A malformed later launch ends by itself; the running instance learns nothing.
        self.assertEqual(p.run("toggle", "Clip").returncode, 2)

        self.assertEqual(p.run("quit").returncode, 0)
        code, _ = p.wait_for_exit()
        self.assertEqual(code, 0)
        lines = p.log_text().splitlines()
        self.assertTrue(lines[-1].endswith("INFO corvantis_lib: stopped"), lines[-1])

        # The same device on the next start, and no migrations applied again.
        p.start("--background")
        self.assertEqual(json.loads(p.setting("device_id")), device_id)
        self.assertEqual(p.log_text().count("applied migration"), 5)
        p.run("quit")
        p.wait_for_exit()

    def test_the_session_end_signals_end_the_program_as_quit_does(self):
        p = self.program
        run_dir = p.instance_socket.parent
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            p.start("--background")
            wait_until(lambda: list(run_dir.glob("tray-*.png")), "the tray's picture is written")
            p.process.send_signal(sig)
            code, _ = p.wait_for_exit()
            self.assertEqual(code, 0, sig.name)
            lines = p.log_text().splitlines()
            self.assertTrue(lines[-1].endswith("INFO corvantis_lib: stopped"), (sig.name, lines[-1]))
            self.assertEqual(p.log_text().count(f"ending on a signal signal={sig.name}"), 1, sig.name)
            self.assertFalse(p.instance_socket.exists(), sig.name)
            self.assertEqual(list(run_dir.glob("tray-*.png")), [], sig.name)

        # A second signal while the first one's exit is under way ends the program at once.
        p.start("--background")
        p.process.send_signal(signal.SIGTERM)
        p.process.send_signal(signal.SIGINT)
        code, _ = p.wait_for_exit()
        self.assertIn(code, (-signal.SIGTERM, -signal.SIGINT))

    def test_a_damaged_database_is_moved_aside_and_the_start_goes_on_afresh(self):
        p = self.program
        p.start("--background")
        p.run("quit")
        p.wait_for_exit()
        # 100 KB of random bytes where the database was, as the trial left it.
        path = p.data_dir / "corvantis.db"
        damaged = os.urandom(100 * 1024)
        path.write_bytes(damaged)
        for suffix in ("-wal", "-shm"):
            pathlib.Path(str(path) + suffix).unlink(missing_ok=True)

        p.start("--background")
        moved = sorted(p.data_dir.glob("corvantis.db.damaged-*"))
        self.assertEqual(len(moved), 1, list(p.data_dir.iterdir()))
        self.assertRegex(moved[0].name, r"^corvantis\.db\.damaged-\d{8}-\d{6}$")
        self.assertEqual(moved[0].read_bytes(), damaged, "the damaged file is kept as it was")
        self.assertIn("the database was damaged; started afresh", p.log_text())
        told = json.loads(p.setting("app.database_recovered"))
        self.assertEqual(told, {"file": str(moved[0]), "notes": 0, "clips": 0, "clipboardOnly": False})
        p.run("quit")
        code, _ = p.wait_for_exit()
        self.assertEqual(code, 0)

    def test_a_burst_of_connections_under_a_low_process_limit_leaves_the_program_running(self):
        # 1,000 connections that send nothing, each of which a reader waits for; the user may start 250
        # threads in all, the program's and its web processes' included.
        p = self.program
        p.confine(nproc=250)
        p.start("--background")
        # The system's Python: the user of its own may not reach the one running this test.
        burst = subprocess.run(["/usr/bin/python3", "-c", BURST, str(p.instance_socket), "1000"], env=p.env,
                               capture_output=True, text=True, timeout=120, preexec_fn=p.as_user())
        self.assertEqual(burst.returncode, 0, burst.stderr)
        self.assertEqual(burst.stdout, "1000\n")
        self.assertIsNone(p.process.poll(), p.process.stderr.read() if p.process.poll() is not None else "")
        later = p.run("show", "clipboard", timeout=30)
        self.assertEqual(later.returncode, 0, later.stderr)
        p.wait_for_log("command cmd=Show(Clipboard)")
        self.assertEqual(p.run("quit").returncode, 0)
        self.assertEqual(p.wait_for_exit()[0], 0)

    def test_a_missing_runtime_folder_gives_the_temporary_folder_with_one_warning(self):
        p = self.program
        missing = p.root / "run-gone"
        p.env["XDG_RUNTIME_DIR"] = str(missing)
        p.start("--background")
        later = p.run("show", "clipboard")
        self.assertEqual(later.returncode, 0, later.stderr)
        p.wait_for_log("command cmd=Show(Clipboard)")
        warning = f"XDG_RUNTIME_DIR ({missing}) names no folder; using {p.root / 'tmp'} instead\n"
        self.assertEqual(later.stderr, warning)
        self.assertTrue(stat.S_ISSOCK(os.lstat(p.root / "tmp" / f"{IDENTIFIER}-{os.getuid()}" / "instance.sock").st_mode))
        self.assertFalse(missing.exists())
        self.assertEqual(p.run("quit").returncode, 0)
        code, err = p.wait_for_exit()
        self.assertEqual(code, 0)
        self.assertEqual(err.count("XDG_RUNTIME_DIR"), 1, err)

    def test_a_runtime_folder_that_cannot_be_made_ends_the_start_with_one_line(self):
        p = self.program
        p.env["XDG_RUNTIME_DIR"] = str(p.root / "run-gone")
        taken = p.root / "tmp" / f"{IDENTIFIER}-{os.getuid()}"
        taken.write_text("not a folder")
        result = p.run("--background")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         f"XDG_RUNTIME_DIR ({p.root / 'run-gone'}) names no folder; using {p.root / 'tmp'} instead\n"
                         f"Corvantis cannot start: {taken} is not a private folder of this user\n")
        self.assertFalse(p.crash_file.exists())
        self.assertFalse(p.data_dir.exists())

    def test_launches_handed_to_an_instance_that_failed_to_start_get_its_failure(self):
        # A link in the data folder's place is not followed, so start-up fails and says so in its box.
        p = self.program
        elsewhere = p.root / "elsewhere"
        elsewhere.mkdir()
        p.data_dir.symlink_to(elsewhere)
        p.process = subprocess.Popen([BINARY, "--background"], env=p.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        shown_window("Corvantis could not start")
        failure = (f"Corvantis cannot start: the instance already running failed to start: cannot create the data "
                   f"folder {p.data_dir}: a link is in its place, which is not followed\n")
        for args in (["show", "main"], ["quit"]):
            later = p.run(*args)
            self.assertEqual((later.returncode, later.stderr), (1, failure), args)
        self.assertIsNone(p.process.poll())
        self.assertEqual(list(elsewhere.iterdir()), [])

    def test_a_machine_whose_webkit_does_not_load_is_told_why_with_no_crash_report(self):
        # What a removed or broken WebKit package leaves: the library the web views need is no library.
        p = self.program
        libraries = p.root / "libraries"
        libraries.mkdir()
        (libraries / "libwebkit2gtk-4.1.so.0").write_text("not a shared object\n")
        p.env["LD_LIBRARY_PATH"] = str(libraries)
        p.process = subprocess.Popen([BINARY, "--background"], env=p.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        box = shown_window("Corvantis could not start")
        xdotool("windowfocus", "--sync", box)
        xdotool("key", "Return")
        _, err = p.process.communicate(timeout=60)
        self.assertEqual(p.process.returncode, 1)
        self.assertEqual(err.splitlines()[-1],
                         f"Corvantis cannot start: cannot load the web view module ({BINARY} (its web view module): "
                         f"{libraries / 'libwebkit2gtk-4.1.so.0'}: file too short)")
        self.assertFalse(p.crash_file.exists())

    def test_unreadable_language_setting_is_logged_and_ignored(self):
        p = self.program
        p.start("--background")
        p.run("quit")
        p.wait_for_exit()
        p.put_setting("ui.language", '"EN"')
        p.start("--background")
        self.assertRegex(p.log_text(), r'WARN corvantis_lib: ignored unreadable setting key=ui.language '
                                       r'error=json error: invalid value: string "EN", expected one of .* at line 1 column 4')
        self.assertEqual(p.setting("ui.language"), '"EN"')
        p.run("quit")
        self.assertEqual(p.wait_for_exit()[0], 0)

    def test_crash_on_a_worker_thread_writes_a_private_crash_file(self):
        p = self.program
        p.start("--background")
        p.signal_thread("cv-log", signal.SIGSEGV)
        code, err = p.wait_for_exit()
        self.assertEqual(code, -signal.SIGSEGV)
        report = p.crash_file.read_text()
        self.assertTrue(report.startswith("Corvantis 0.9.0 crashed: fatal signal SIGSEGV\n\n"), report[:200])
        self.assertIn("Corvantis 0.9.0 crashed: fatal signal SIGSEGV", err)
        self.assertEqual(stat.S_IMODE(os.lstat(p.crash_file).st_mode), 0o600)

    def test_crash_file_behind_a_planted_link_is_not_written(self):
        p = self.program
        victim = p.root / "victim"
        victim.write_text("untouched")
        p.crash_file.symlink_to(victim)
        p.start("--background")
        p.signal_thread("cv-log", signal.SIGSEGV)
        code, err = p.wait_for_exit()
        self.assertEqual(code, -signal.SIGSEGV)
        self.assertIn("crashed: fatal signal SIGSEGV", err)  # standard error still has it
        self.assertEqual(victim.read_text(), "untouched")
        self.assertTrue(p.crash_file.is_symlink())


if __name__ == "__main__":
    unittest.main(verbosity=2)
