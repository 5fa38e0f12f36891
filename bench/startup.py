"""Start-up figures of the real program: time from process start until start-up
has created its windows and carried out the command line, and the native
process's resident memory right after (WebKit's own processes counted apart)."""
import os
import pathlib
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from program import Program  # noqa: E402


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def private_kib(pid):
    """The process's own pages: RSS without the shared pages of the desktop libraries."""
    total = 0
    for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            total += int(line.split()[1])
    return total


def children_rss_kib(pid):
    total = 0
    for proc in pathlib.Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                if f"PPid:\t{pid}\n" in (proc / "status").read_text():
                    total += rss_kib(int(proc.name))
            except OSError:
                pass
    return total


times, rss, private, web = [], [], [], []
for _ in range(5):
    p = Program()
    try:
        began = time.monotonic()
        p.start("--background")
        times.append((time.monotonic() - began) * 1000)
        time.sleep(0.5)
        rss.append(rss_kib(p.process.pid) / 1024)
        private.append(private_kib(p.process.pid) / 1024)
        web.append(children_rss_kib(p.process.pid) / 1024)
        p.run("quit")
        p.wait_for_exit()
    finally:
        p.close()
print(f"start-up to windows created: median {statistics.median(times):.0f} ms (runs: "
      + ", ".join(f"{t:.0f}" for t in times) + ")")
print(f"native process after start: RSS median {statistics.median(rss):.1f} MiB, of it private "
      f"{statistics.median(private):.1f} MiB; WebKit child processes: RSS {statistics.median(web):.1f} MiB")
