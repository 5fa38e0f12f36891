"""What the program costs the user's desktop, measured on the real binary alone on its X
server: time from process start until the tray icon is up and the hotkeys are live, the
memory of its whole process tree at rest with all three pages loaded, the first show of the
clipboard popup by its hotkey, and the memory again after a spell of use (shows and commands), and
the anonymous memory after ordinary use (each window shown, then copies and quick notes while they
are hidden).

Memory is the proportional set size (PSS) and the private pages from
/proc/<pid>/smaps_rollup, summed over the program and every process below it (WebKit's web
and network processes), and for ordinary use its anonymous pages."""
import datetime
import pathlib
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from program import BINARY, ChordKeys, Program, descendants, wait_until, xclip_copy, xdotool  # noqa: E402
from webdriver import desktop_session  # noqa: E402

RUNS = 5
SETTLE_S = 4
# Start-up logs this right after the tray icon is built; the hotkeys were registered before it.
TRAY_UP = "clipboard watcher started"
WINDOWS = ("main", "quick-note", "clipboard")
COMMANDS = 1000
SPELL_COPIES = 200
SPELL_NOTES = 50


def rollup_kib(pid):
    """PSS and private pages of one process, in KiB (zeros once it is gone)."""
    pss = private = 0
    try:
        lines = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
    except OSError:
        return 0, 0
    for line in lines:
        name, _, rest = line.partition(":")
        if name == "Pss":
            pss = int(rest.split()[0])
        elif name in ("Private_Clean", "Private_Dirty"):
            private += int(rest.split()[0])
    return pss, private


def anonymous_mib(pid):
    """The anonymous memory of the program's whole tree, in MiB: what its heaps hold, which the
    shared pages of the web views do not blur."""
    total = 0
    for p in descendants(pid):
        try:
            lines = pathlib.Path(f"/proc/{p}/smaps_rollup").read_text().splitlines()
        except OSError:
            continue
        total += sum(int(line.split()[1]) for line in lines if line.startswith("Anonymous:"))
    return total / 1024


def tree_mib(pid):
    """(whole-tree PSS, native private, per-process PSS by command name), in MiB."""
    parts = {}
    total = 0
    for p in descendants(pid):
        pss, private = rollup_kib(p)
        total += pss
        try:
            name = pathlib.Path(f"/proc/{p}/comm").read_text().strip()
        except OSError:
            name = str(p)
        parts[name] = parts.get(name, 0) + pss / 1024
    return total / 1024, rollup_kib(pid)[1] / 1024, parts


def settled(pid, timeout=60):
    """Waits SETTLE_S, then until the tree holds no process of a start-up task (the runtimes'
    warm-up runs the machine's tools a little after start-up): only the program and WebKit's."""
    time.sleep(SETTLE_S)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        others = 0
        for p in descendants(pid)[1:]:
            try:
                others += not pathlib.Path(f"/proc/{p}/comm").read_text().startswith("WebKit")
            except OSError:
                pass
        if others == 0:
            return
        time.sleep(0.1)


def log_stamps_s(program, text):
    """The wall-clock times of the log lines holding text."""
    return [datetime.datetime.strptime(line.split()[0], "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc).timestamp() for line in program.log_text().splitlines() if text in line]


def start_up_and_rest():
    """Starts as the user's log-in has them: the first start, which creates the database, is
    left out."""
    times, pss, private, parts = [], [], [], []
    p = Program()
    try:
        p.start("--background")
        p.run("quit")
        p.wait_for_exit()
        for i in range(RUNS):
            began = time.time()
            p.start("--background")
            p.wait_for_log(TRAY_UP, count=i + 2)
            times.append((log_stamps_s(p, TRAY_UP)[i + 1] - began) * 1000)
            settled(p.process.pid)
            total, native, each = tree_mib(p.process.pid)
            pss.append(total)
            private.append(native)
            parts.append(each)
            p.run("quit")
            p.wait_for_exit()
    finally:
        p.close()
    middle = sorted(range(RUNS), key=lambda i: pss[i])[RUNS // 2]
    return times, pss, private, parts[middle]


def bare_floor():
    """The same figures for a program that holds nothing but three hidden windows with related
    web views and a one-line page: what the platform's web view costs by itself."""
    bare = pathlib.Path(BINARY).resolve().parent.parent / "bench" / "cv_bare_webview"
    if not bare.exists():
        return None
    process = subprocess.Popen([str(bare)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE_S)
        total, native, _ = tree_mib(process.pid)
        return total, native
    finally:
        process.kill()
        process.wait()


def program_pid(session):
    """The program the driver started: the driver's child running our binary."""
    for pid in descendants(session.driver.pid):
        try:
            if pathlib.Path(f"/proc/{pid}/exe").resolve() == pathlib.Path(BINARY).resolve():
                return pid
        except OSError:
            pass
    raise AssertionError("the driver started no program")


# Resolves, in the clipboard popup's page, with the wall-clock time of the first frame drawn
# after the page became visible with rows in its list.
SHOWN_WITH_ROWS = """
  const rows = () => document.querySelectorAll('.clip-list > li').length > 0;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  while (document.visibilityState !== 'visible' || !rows()) await new Promise((r) => setTimeout(r, 1));
  await frame();
  return performance.timeOrigin + performance.now();
"""

COMMAND_ROUNDS = f"""
  const names = [['app_info', {{}}], ['clip_list', {{ search: null, kind: null }}], ['notes_list', {{}}]];
  for (let i = 0; i < {COMMANDS}; i++) {{
    const [cmd, args] = names[i % names.length];
    try {{ await window.__CV__.invoke(cmd, args); }} catch (e) {{}}
  }}
  return {COMMANDS};
"""


def popup_and_use():
    """First popup show by hotkey, then PSS at rest, after ten shows and hides of each window
    and after the commands. The driver starts the program, so its windows can be read; it is
    not taken past the welcome."""
    with desktop_session(onboard=False) as (program, session):
        pid = program_pid(session)
        for i in range(2):  # the quick-note view, then the clipboard popup's
            session.switch_to(session.new_window())
        # Some history for the rows, through the program's own capture.
        for i in range(20):
            subprocess.run(["xclip", "-selection", "clipboard"], input=f"entry {i}", text=True, timeout=10)
            time.sleep(0.05)
        settled(pid)
        rest = tree_mib(pid)[0]

        waiting = session.run_later(SHOWN_WITH_ROWS)
        time.sleep(0.1)  # the driver's script is waiting in the page before the key goes down
        keys = ChordKeys()
        try:
            pressed = keys.press("Super_L", "Alt_L", "v")
        finally:
            keys.close()
        first_show_ms = waiting.result() * 1.0 - pressed
        xdotool("key", "Escape")

        for _ in range(10):
            for target in WINDOWS:
                program.run("show", target)
                time.sleep(0.1)
                program.run("toggle", target)
        session.switch_to(session.handles()[0])
        session.run(COMMAND_ROUNDS)
        settled(pid)
        used = tree_mib(pid)[0]

        # The spell of ordinary use: each window shown, then 200 copies and 50 quick notes while
        # all of them are hidden.
        spell_rest = anonymous_mib(pid)
        for target in WINDOWS:
            program.run("show", target)
            time.sleep(0.3)
            program.run("toggle", target)
        def entries():
            with sqlite3.connect(program.data_dir / "corvantis.db") as db:
                return db.execute("SELECT COUNT(*) FROM clip_entries").fetchone()[0]
        before = entries()
        # Each copy waited for: copies quicker than the capture are one change to it, and the
        # spell would then cost the hidden windows fewer changes than it names.
        for i in range(SPELL_COPIES):
            xclip_copy(f"copy {i} of the spell")
            wait_until(lambda: entries() == before + i + 1, f"copy {i + 1} of the spell is in the history")
        for i in range(SPELL_NOTES):
            session.run(f"await window.__CV__.invoke('notes_create', {{ title: '', body: 'quick note {i}' }});"
                        "return null;")
        settled(pid)
        spell = anonymous_mib(pid) - spell_rest
        return first_show_ms, rest, used, (spell_rest, spell)


def main():
    times, pss, private, parts = start_up_and_rest()
    first_show_ms, rest, used, (spell_rest, spell) = popup_and_use()
    # The floor, measured in the same run: what the platform's web view costs by itself.
    floor = bare_floor()
    tree, native = statistics.median(pss), statistics.median(private)
    rows = [
        ("start-up to tray icon and hotkeys live", f"median {statistics.median(times):.0f} ms (runs: "
         + ", ".join(f"{t:.0f}" for t in times) + ")", "under 300 ms", statistics.median(times) < 300),
        ("first clipboard popup show, hotkey to rows drawn", f"{first_show_ms:.0f} ms", "under 100 ms",
         first_show_ms < 100),
        ("after 10 shows and hides of each window and 1,000 commands",
         f"{used:.1f} MiB PSS against {rest:.1f} at rest ({used - rest:+.1f})", "within 5 MiB of it at rest",
         abs(used - rest) <= 5),
        (f"each window shown, {SPELL_COPIES} copies and {SPELL_NOTES} quick notes (before: +14.2 MiB)",
         f"{spell:+.1f} MiB anonymous against {spell_rest:.1f} before the spell", "within 5 MiB of it", spell <= 5),
    ]
    parts_text = ", ".join(f"{name} {mib:.1f}" for name, mib in sorted(parts.items()))
    if floor is None:
        rows += [("whole tree at rest, pages loaded", f"median {tree:.1f} MiB PSS ({parts_text})",
                  "within 25 MiB of the bare program's, which is not built", False),
                 ("native process private", f"median {native:.1f} MiB",
                  "within 6 MiB of the bare program's, which is not built", False)]
    else:
        rows += [("whole tree at rest, pages loaded", f"median {tree:.1f} MiB PSS ({parts_text}) against "
                  f"{floor[0]:.1f} for the bare program ({tree - floor[0]:+.1f})",
                  "within 25 MiB of the bare program's", tree - floor[0] <= 25),
                 ("native process private", f"median {native:.1f} MiB against {floor[1]:.1f} for the bare "
                  f"program ({native - floor[1]:+.1f})", "within 6 MiB of the bare program's",
                  native - floor[1] <= 6)]
    for name, figure, goal, met in rows:
        print(f"{name}: {figure} (goal {goal}){'' if met else ' -- goal missed'}")
    if floor is not None:
        print("the bare program holds three hidden web views with a one-line page on this display")
    return 0


if __name__ == "__main__":
    sys.exit(main())
