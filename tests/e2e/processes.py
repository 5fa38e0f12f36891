"""What the tests read of processes from /proc: who descends from whom, and what a process that stopped
answering was doing."""
import pathlib
import re
import shutil
import subprocess


def stat_fields(entry):
    """The fields of a process's or thread's stat file (/proc/PID or /proc/PID/task/TID) after its name,
    which may hold anything: state, parent, process group…"""
    return (entry / "stat").read_text().rsplit(")", 1)[1].split()


def threads_report(pids):
    """Each process with where its threads wait in the kernel (threads alike counted as one line), and its
    main thread's stack where gdb is there to read it: what a program that stopped answering was doing."""
    lines = []
    for pid in pids:
        entry = pathlib.Path(f"/proc/{pid}")
        try:
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            threads = {}
            for thread in (entry / "task").iterdir():
                name = re.sub(r"[-\d]+$", "", (thread / "comm").read_text().strip())
                state = stat_fields(thread)[0]
                waits = (thread / "wchan").read_text() or "-"
                threads[(name, state, waits)] = threads.get((name, state, waits), 0) + 1
        except (OSError, IndexError):  # gone meanwhile
            continue
        lines.append(f"{pid} {command}")
        lines.extend(f"  {count} × {name} {state} {waits}" for (name, state, waits), count in sorted(threads.items()))
        if shutil.which("gdb"):
            try:
                stack = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "bt 40"],
                                       capture_output=True, text=True, timeout=60).stdout
            except subprocess.TimeoutExpired:
                stack = "gdb did not answer within 60 s\n"
            lines.extend("  " + line[:240] for line in stack.splitlines() if line.startswith("#"))
    return "\n".join(lines)


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for proc in pathlib.Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            parent = int(stat_fields(proc)[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(proc.name))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found
