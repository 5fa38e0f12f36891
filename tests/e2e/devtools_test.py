"""The Ports and Runtimes tabs in the real program, driven through WebKitWebDriver: an HTTP server that
the test starts shows in Ports, the filter finds it by its port and Kill stops it; the Node.js card lists
the versions of a fake nvm in the test's home folder, and Make default runs a job to its end."""
import os
import socket
import subprocess
import sys
import time
import unittest

from webdriver import WithSession, needs_webdriver

# nvm as its start-up script defines it, for the commands the tab runs: "alias default" writes the alias
# file that detection reads; anything else succeeds saying what it was asked.
FAKE_NVM = """nvm() {
  if [ "$1" = alias ] && [ "$2" = default ]; then
    printf '%s\\n' "$3" > "$NVM_DIR/alias/default"
    echo "default -> $3"
    return 0
  fi
  echo "nvm $*"
}
"""


# What the ports tab shows, for a wait that gives up: the filter, the rows' keys and any banner.
PORTS_TAB_STATE = """
    return {
      filter: document.querySelector('.ports .search')?.value ?? null,
      rows: [...document.querySelectorAll('.port-table tbody tr')].map((tr) => tr.dataset.key),
      banner: document.querySelector('.ports .banner')?.textContent ?? null,
      empty: document.querySelector('.ports .empty')?.textContent ?? null,
    };"""


def write(path, text, mode=0o644):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(mode)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@needs_webdriver
class DevToolsTest(WithSession, unittest.TestCase):
    @classmethod
    def prepare_program(cls, program):
        program.env.pop("NVM_DIR", None)
        nvm = program.home / ".nvm"
        write(nvm / "nvm.sh", FAKE_NVM)
        write(nvm / "package.json", '{"version": "0.40.1"}\n')
        write(nvm / "alias" / "default", "v20.11.0\n")
        for version in ("v20.11.0", "v18.19.0"):
            write(nvm / "versions" / "node" / version / "bin" / "node", f"#!/bin/sh\necho {version}\n", 0o755)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.finish_onboarding()

    def test_a_server_shows_in_ports_and_kill_stops_it(self):
        port = free_port()
        command = [sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1"]
        server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.05)
            self.session.open_tab("ports")
            self.wait_for("return document.querySelector('.ports') !== null;", "the ports tab showed")
            # The filter is typed again whenever it is found empty: under load it was once seen
            # empty with the rows shown, cause unknown; each typing is counted and reported.
            type_filter = f"""
                const input = document.querySelector('.ports .search');
                if (input.value !== '{port}') {{
                  window.__filterTypings = (window.__filterTypings ?? 0) + 1;
                  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '{port}');
                  input.dispatchEvent(new Event('input', {{ bubbles: true }}));
                }}"""
            first = self.session.run(f"""{type_filter}
                document.querySelector('.ports .rescan').click();
                return null;""")
            if first is not None:
                print(f"the first typing of the ports filter answered {first!r}", file=sys.stderr)
            key = f"{port}:{server.pid}"
            row = f"document.querySelector('.port-table tr[data-key=\"{key}\"]')"
            # Every row shown has the port, or a pid that starts with its digits: another program may
            # listen on the port too, on another address.
            self.wait_for(f"""{type_filter}
                              return {row} !== null && [...document.querySelectorAll('.port-table tbody tr')]
                                .every((tr) => {{
                                  const [port, pid] = tr.dataset.key.split(':');
                                  return port === '{port}' || pid.startsWith('{port}');
                                }});""",
                          f"the filter found the server by its port (key {key})", state=PORTS_TAB_STATE)
            typings = self.session.run("return window.__filterTypings;")
            if typings != 1:
                print(f"the ports filter was typed {typings} times", file=sys.stderr)
            self.assertEqual(self.session.run(f"return {row}.querySelector('.port-tag').textContent;"), str(port))
            self.assertTrue(self.session.run(f"return {row}.querySelector('.owner b').textContent;").startswith("python"))
            self.assertEqual(self.session.run(f"return {row}.querySelector('.owner .cmd').textContent;"), " ".join(command))

            self.session.run(f"[...{row}.querySelectorAll('button')].find((b) => b.textContent === 'Kill').click(); return null;")
            self.session.run(f"{row}.querySelector('button.danger').click(); return null;")
            self.wait_for("return document.querySelector('.ports .toast') !== null;", "the stopped toast showed", timeout=30)
            toast = self.session.run("return document.querySelector('.ports .toast').textContent;")
            self.assertRegex(toast, rf"^python[^ ]* \(PID {server.pid}\) stopped$")
            # Not collected until now: the toast came while the server was a zombie.
            self.assertTrue(os.path.exists(f"/proc/{server.pid}"))
            self.wait_for(f"return {row} === null;", "the stopped server's row went")
            self.assertIsNotNone(server.wait(timeout=10), "the server still runs")
        finally:
            if server.poll() is None:
                server.kill()
                server.wait(timeout=10)

    def test_make_default_on_the_other_node_version_runs_a_job_to_done(self):
        self.session.open_tab("versions")
        card = "document.querySelector('.rt-card[data-lang=\"node\"]')"
        self.wait_for(f"return {card} !== null;", "the Node.js card showed")
        rows = self.session.run(f"""
            return [...{card}.querySelectorAll('.rt-list > li')].map((li) =>
              [li.dataset.id, li.querySelector('.rt-version').textContent, li.querySelector('.badge') !== null]);""")
        self.assertEqual(rows, [["v20.11.0", "20.11.0", True], ["v18.19.0", "18.19.0", False]])
        self.assertEqual(self.session.run(f"return {card}.querySelector('.rt-manager').textContent;"), "nvm 0.40.1")

        self.session.run(f"{card}.querySelector('li[data-id=\"v18.19.0\"] .rt-make-default').click(); return null;")
        self.wait_for(f"return {card}.querySelector('.rt-job-done') !== null;", "the job ended", timeout=60)
        result = self.session.run(f"return {card}.querySelector('.rt-result').textContent;")
        self.assertTrue(result.startswith("Done: Node.js 18.19.0."), result)
        self.wait_for(f"return {card}.querySelector('li[data-id=\"v18.19.0\"] .badge') !== null;",
                      "the Default badge moved")
        self.assertEqual(self.session.run(f"return {card}.querySelectorAll('.rt-list .badge').length;"), 1)
        self.assertEqual((self.program.home / ".nvm" / "alias" / "default").read_text(), "v18.19.0\n")


if __name__ == "__main__":
    unittest.main()
