"""An update as a user meets it, with no build folder anywhere: the installed release (a copy of the
program alone in a folder the build never knew) checks the test's HTTPS server, downloads the next
release, verifies it, installs it and restarts into it; the restarted program shows its main window
and reports the new version. A damaged package and one cut in the middle leave the installed program
as it was, running.

It runs in a network and mount namespace of its own (in-private-network.sh): the server's fixed port,
which both releases were built to ask, is always free there; the build folder is hidden under an empty
one; and the test's own CA joins the system's bundle for the program alone."""
import hashlib
import http.server
import json
import os
import pathlib
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

from processes import descendants, threads_report
from program import Program, WithWindowManager, shown_window, wait_until
from webdriver import Session, WebDriverError

INSTALLED = pathlib.Path(os.environ["CV_UPDATE_INSTALLED"])
NEXT = pathlib.Path(os.environ["CV_UPDATE_NEXT"])
KEY = pathlib.Path(os.environ["CV_UPDATE_KEY"])
ENDPOINT_PORT = int(os.environ["CV_UPDATE_PORT"])
NEXT_VERSION = os.environ["CV_UPDATE_NEXT_VERSION"]
SOURCE = pathlib.Path(__file__).resolve().parents[2]
SYSTEM_BUNDLE = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")


def run(*command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{command[0]} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Releases(http.server.BaseHTTPRequestHandler):
    """The update endpoint and its package: `served` says what GET /package answers."""
    manifest = b""
    package = b""
    served = "whole"  # "whole", "damaged" (one byte changed) or "cut" (half, then the connection ends)

    def do_GET(self):
        if self.path == "/update.json":
            body = Releases.manifest
        elif self.path == "/package":
            body = Releases.package
            if Releases.served == "damaged":
                middle = len(body) // 2
                body = body[:middle] + bytes([body[middle] ^ 0xFF]) + body[middle + 1:]
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json" if self.path == "/update.json" else
                         "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.path == "/package" and Releases.served == "cut":
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class UpdateTest(WithWindowManager, unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("hiding the build folder needs a mount namespace of the test's own")
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="cv-update-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)
        # What the test needs of the build, taken before the build folder goes out of sight.
        self.next = self.scratch / "next" / "corvantis"
        self.next.parent.mkdir()
        shutil.copy2(NEXT, self.next)
        key = self.scratch / "minisign.key"
        shutil.copy2(KEY, key)
        # The installed release: the executable alone, in a folder of its own.
        self.bin = self.scratch / "opt" / "corvantis" / "bin"
        self.bin.mkdir(parents=True)
        self.installed = self.bin / "corvantis"
        shutil.copy2(INSTALLED, self.installed)
        self.installed_digest = digest(self.installed)

        self.hide(SOURCE / "build")
        self.serve(key)

    def hide(self, folder):
        """An empty folder over `folder`, for this namespace alone."""
        empty = self.scratch / "empty"
        empty.mkdir()
        run("mount", "--bind", str(empty), str(folder))
        self.addCleanup(run, "umount", str(folder))
        self.assertEqual(list(folder.iterdir()), [])

    def serve(self, key):
        """The test CA in the system's bundle (this namespace only), and the endpoint on its fixed port."""
        tls = self.scratch / "tls"
        tls.mkdir()
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run("openssl", "req", "-x509", *ec, "-keyout", str(tls / "ca.key"), "-out", str(tls / "ca.pem"), "-days", "2",
            "-subj", "/CN=Corvantis update test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
        run("openssl", "req", *ec, "-keyout", str(tls / "server.key"), "-out", str(tls / "server.csr"),
            "-subj", "/CN=127.0.0.1")
        (tls / "ext").write_text("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        run("openssl", "x509", "-req", "-in", str(tls / "server.csr"), "-CA", str(tls / "ca.pem"), "-CAkey",
            str(tls / "ca.key"), "-CAcreateserial", "-out", str(tls / "server.pem"), "-days", "2",
            "-extfile", str(tls / "ext"))
        bundle = tls / "bundle.crt"
        bundle.write_bytes(SYSTEM_BUNDLE.read_bytes() + (tls / "ca.pem").read_bytes())
        run("mount", "--bind", str(bundle), str(SYSTEM_BUNDLE))
        self.addCleanup(run, "umount", str(SYSTEM_BUNDLE))

        # The next release as its maker publishes it: signed for its version with the release key.
        signature = self.scratch / "corvantis.minisig"
        run("minisign", "-S", "-s", str(key), "-m", str(self.next), "-x", str(signature),
            "-t", f"file:corvantis\tversion:{NEXT_VERSION}")
        import base64
        Releases.package = self.next.read_bytes()
        Releases.manifest = json.dumps({
            "version": NEXT_VERSION, "notes": "The next one", "pub_date": "2026-12-01T00:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"https://127.0.0.1:{ENDPOINT_PORT}/package",
                                           "signature": base64.b64encode(signature.read_bytes()).decode()}},
        }).encode()
        server = http.server.ThreadingHTTPServer(("127.0.0.1", ENDPOINT_PORT), Releases)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls / "server.pem", tls / "server.key")
        server.socket = context.wrap_socket(server.socket, server_side=True)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(server.shutdown)

    def attach(self, program):
        """A WebDriver session with the running program, through its inspector server."""
        session = Session(program, target=self.inspector)
        # The program's own first load may still be under way when the driver attaches, and a
        # navigation that met it failed with the driver's bare "unknown error" (once, on a busy
        # machine): the page is asked for once that load is done.
        try:
            session.wait_for_load("return document.readyState;", lambda held: held == "complete",
                                  "the program's own first load is done")
        except AssertionError as failed:
            raise AssertionError(f"{failed}\nwhat the program and its web processes were doing:\n"
                                 f"{threads_report(descendants(program.process.pid))}") from None
        session.navigate("app://localhost/")
        session.wait_for("return performance.getEntriesByName('cv:root-rendered').length > 0;", "the page rendered")
        return session

    def status(self, session):
        return session.run("return (await window.__CV__.invoke('update_status')).status;")

    def test_the_installed_program_updates_itself_and_restarts_into_the_next_release(self):
        program = Program(binary=str(self.installed))
        self.addCleanup(program.close)
        self.inspector = f"127.0.0.1:{free_port()}"
        program.env["WEBKIT_INSPECTOR_SERVER"] = self.inspector
        program.start("--background")
        pid = program.process.pid
        session = self.attach(program)
        self.addCleanup(lambda: session.close())
        info = session.run("return await window.__CV__.invoke('app_info');")
        self.assertEqual(info["version"], "0.9.0")
        # The background check 30 s after start would make an install started meanwhile busy.
        session.run("await window.__CV__.invoke('update_set_auto', { enabled: false }); return null;")

        checked = session.run("return await window.__CV__.invoke('update_check');")
        self.assertEqual(checked["status"]["state"], "available", checked)
        self.assertEqual(checked["status"]["version"], NEXT_VERSION)

        # A package that does not match its signature, then one cut in the middle: each is refused,
        # and the installed program stays as it was and goes on running.
        for served, says in (("damaged", "The signature verification failed"), ("cut", "")):
            with self.subTest(served):
                Releases.served = served
                failed = session.run("try { await window.__CV__.invoke('update_install'); return null; }"
                                     " catch (e) { return e; }")
                self.assertIsNotNone(failed, "the install answered success")
                self.assertEqual(failed.get("code"), "update_failed", failed)
                self.assertIn(says, failed.get("message", ""))
                self.assertEqual(self.status(session)["state"], "error")
                self.assertEqual(digest(self.installed), self.installed_digest)
                self.assertEqual(sorted(p.name for p in self.bin.iterdir()), ["corvantis"])
                self.assertIsNone(program.process.poll())

        # The whole package: the program replaces itself and becomes the next release in place.
        Releases.served = "whole"
        session.run_later("await window.__CV__.invoke('update_install'); return null;")
        program.wait_for_log("INFO corvantis_lib::updater: update installed; restarting", timeout=180)
        def runs_the_next_release():
            if program.process.poll() is not None:
                raise AssertionError(f"the program ended ({program.process.returncode}) instead of restarting:\n"
                                     + program.process.stderr.read())
            try:
                return digest(f"/proc/{pid}/exe") == digest(self.next)
            except FileNotFoundError:
                # The exec comes from the updater's thread: while the kernel retires the other
                # threads, the process has no program to show for a moment.
                return False
        wait_until(runs_the_next_release, "the process runs the next release", 120)
        self.assertEqual(digest(self.installed), digest(self.next))
        self.assertEqual(digest(self.bin / "corvantis.old"), self.installed_digest)
        session.close()

        # The restarted program has its web views (the build folder is still out of sight) and
        # reports its own version.
        wait_until(lambda: self.inspector_listens(), "the restarted program's inspector server listens", 60)
        session = self.attach(program)
        info = session.run("return await window.__CV__.invoke('app_info');")
        self.assertEqual(info["version"], NEXT_VERSION)
        session.show_main()
        shown_window("Corvantis")
        self.assertEqual(self.status(session)["state"], "idle")
        self.assertFalse(program.crash_file.exists())

    def inspector_listens(self):
        host, port = self.inspector.split(":")
        try:
            socket.create_connection((host, int(port)), timeout=0.5).close()
            return True
        except OSError:
            return False


if __name__ == "__main__":
    unittest.main()
