"""The real program driven through WebKitWebDriver: the driver starts the binary with its
automation server, and the program hands its own web views to the session."""
import concurrent.futures
import json
import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request


class WebDriverError(AssertionError):
    pass


class Session:
    """One driver process and one session with the program, in a Program's folders."""

    def __init__(self, program, args=()):
        self.driver_binary = shutil.which("WebKitWebDriver")
        if self.driver_binary is None:
            raise FileNotFoundError("WebKitWebDriver")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        # The program inherits the driver's environment: the Program's private folders.
        self.driver = subprocess.Popen([self.driver_binary, f"--port={self.port}"], env=program.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.id = None
        try:
            self._wait_for_driver()
            capabilities = {"webkitgtk:browserOptions": {"binary": os.environ["CORVANTIS_BIN"], "args": list(args)}}
            self.id = self._call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}},
                                 timeout=90)["sessionId"]
        except BaseException:
            self.close()
            raise

    def _wait_for_driver(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                if self.driver.poll() is not None:
                    raise WebDriverError(f"WebKitWebDriver ended ({self.driver.returncode})")
                time.sleep(0.05)
        raise WebDriverError("WebKitWebDriver does not listen")

    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.read().decode(errors='replace')}") from None

    def navigate(self, url):
        """Returns once the page's load event has fired."""
        self._call("POST", f"/session/{self.id}/url", {"url": url})

    def url(self):
        return self._call("GET", f"/session/{self.id}/url")

    def run(self, body):
        """Runs an async function body in the page (not under the page's policy, as automation
        never is) and answers what it returns."""
        script = ("const done = arguments[arguments.length - 1];"
                  f"(async () => {{ {body} }})().then(done, (e) => done({{ thrown: String(e) }}));")
        return self._call("POST", f"/session/{self.id}/execute/async", {"script": script, "args": []})

    def run_later(self, body):
        """Starts run(body) on a thread of its own and answers a future of its result, for a
        script that waits on something the test does next."""
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
        future = pool.submit(self.run, body)
        pool.shutdown(wait=False)
        return future

    def new_window(self):
        """The program answers each new window with the next of its own views, in creation order."""
        return self._call("POST", f"/session/{self.id}/window/new", {"type": "window"})["handle"]

    def handles(self):
        return self._call("GET", f"/session/{self.id}/window/handles")

    def switch_to(self, handle):
        self._call("POST", f"/session/{self.id}/window", {"handle": handle})

    def close(self):
        try:
            if self.id is not None:
                self._call("DELETE", f"/session/{self.id}", timeout=30)
        except (OSError, WebDriverError):
            pass
        finally:
            self.id = None
            if self.driver.poll() is None:
                self.driver.terminate()
            try:
                self.driver.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
