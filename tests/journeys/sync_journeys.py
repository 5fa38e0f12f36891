"""Journeys of one person's two computers whose notes sync: a note left open in the editor on one while the other
changes it, an edit kept as a draft over a quit and a restart while the other changes it, the other version taken
instead, and the note deleted on the other while it is edited. What was written on each is kept on both. Each
computer is the release program in folders of its own, with a session bus and an unlocked keyring of its own
(sync keeps its token and data key there), on the one X screen; they sync through the stand-in of the sync
service, a program of the test build. Sync is turned on in Settings on the first and joined there on the second
with its sync code, typed as a person types it. And one computer in Russian whose service refuses what it is
asked: turning sync on and a pass read in Russian, the service's English in the log."""
import http.client
import http.server
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import threading

from journey import TITLES, WAIT_S, Driving, JourneyCase, active_window, main, press, type_text
from notes_journeys import EDITOR, FOCUS_IN_BODY, TITLE, NoteSteps
from program import DBUSMENU, OutputLines, Program, command_names, descendants, wait_until, xdotool
from webdriver import open_session

STAND_IN = os.environ.get("CV_SYNC_STAND_IN", "")
SESSION_TOOLS = ("dbus-daemon", "gnome-keyring-daemon", "gdbus")
PASSPHRASE = "correct horse battery"
FIRST = "milk"
# What the other computer adds to the note, and what this one adds.
THEIRS = " and eggs"
MINE = " and tea"

# A journey that cannot run fails with what is missing; it never passes by skipping.
_missing = [f"{tool} is not installed (scripts/setup installs it)" for tool in SESSION_TOOLS
            if shutil.which(tool) is None]
if not STAND_IN or not os.access(STAND_IN, os.X_OK):
    _missing.append(f"the sync service stand-in {STAND_IN!r} is missing: ctest's journey_helpers builds it")
if _missing:
    sys.exit("journey cannot run:\n  " + "\n  ".join(_missing))

SYNC_FORM = "return document.querySelector('.settings')?.innerText.slice(0, 400) ?? null;"
NOTES_SHOWN = "return document.getElementById('root')?.innerText.slice(0, 300) ?? null;"
ARRIVED = "return document.querySelector('.note-dialog .note-arrived') !== null;"
# The notes list's rows as their previews, a conflict copy's marked.
LISTED = """
    return [...document.querySelectorAll('.note')].map((row) => row.querySelector('.note-preview')?.textContent
        + (row.querySelector('.badge.warn') ? ' (conflict)' : ''));"""
EDITOR_AND_NOTICE = f"""
    const e = (() => {{ {EDITOR} }})();
    return {{ ...e, notice: document.querySelector('.note-dialog .note-arrived')?.innerText ?? null }};"""


def wait_seen(look, good, what):
    """Waits until what `look` answers is `good`; a wait that gives up says what it saw last."""
    seen = [None]

    def holds():
        seen[0] = look()
        return good(seen[0])
    try:
        wait_until(holds, what, WAIT_S)
    except AssertionError as failed:
        raise AssertionError(f"{failed}; saw {seen[0]!r}") from None
    return seen[0]


class PrivateSession:
    """A computer's own session bus, with its keyring daemon running there and unlocked, as at a log-in: two
    programs on one bus would share one keyring, where sync keeps one token and one data key."""

    def __init__(self, program):
        env = program.env
        self.keyring = None
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                     f"--address=unix:path={program.root / 'run' / 'bus'}"],
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
            if not env["DBUS_SESSION_BUS_ADDRESS"]:
                raise AssertionError(f"dbus-daemon ended ({self.bus.wait()}) without an address")
            # The keyring's password on its standard input, whose end tells it there is no more.
            self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                             "--components=secrets"], env=env, stdin=subprocess.PIPE,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
            self.keyring.stdin.write("journey")
            self.keyring.stdin.close()
            wait_until(lambda: self.keyring.poll() is not None or self.owns_secrets(env),
                       "the keyring daemon serves the Secret Service", WAIT_S)
            if self.keyring.poll() is not None:
                raise AssertionError(f"gnome-keyring-daemon ended ({self.keyring.returncode})")
        except BaseException:
            self.close()
            raise

    @staticmethod
    def owns_secrets(env):
        asked = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                "org.freedesktop.secrets"], env=env, capture_output=True, text=True, timeout=WAIT_S)
        return asked.stdout.strip() == "(true,)"

    def close(self):
        # The keyring daemon leaves once its bus has gone.
        for child in (self.bus, self.keyring):
            if child is None:
                continue
            if child is self.bus:
                child.terminate()
            try:
                child.wait(timeout=WAIT_S)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        self.bus.stdout.close()


class Device(NoteSteps, Driving):
    """One of the person's computers: the release program started as at log-in, in folders and a session of
    its own, with the sync service's address. Its windows are told from the other's by the program's pid."""

    def __init__(self, name, service, lang=None):
        self.name = name
        self.program = Program()
        if lang is not None:
            self.program.use_language(lang)
        self.session = self.desktop = None
        try:
            self.desktop = PrivateSession(self.program)
            self.program.env["CV_SYNC_URL"] = service
            self.session = open_session(self.program, ["--background"], self.program_ready)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.session is not None:
            self.session.close()
        if self.desktop is not None:
            self.desktop.close()
        print(f"--- {self.name}", file=sys.stderr)
        self.program.close()

    def pid(self):
        """The program's process, which the session's driver started."""
        for pid in descendants(self.session.driver.pid)[1:]:
            if command_names([pid]) == ["corvantis"]:
                return pid
        return None

    def shown_windows(self, title):
        """This program's mapped windows of this title."""
        pid = self.pid()
        if pid is None:
            return []
        found = xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", f"^{title}$").stdout.split()
        return [window for window in found if xdotool("getwindowname", window).stdout.rstrip("\n") == title]

    def window(self, view, focused=True):
        """The view's window, once it is shown and has the focus: with two programs on the screen, a click
        on one not in front may land on the other's, whatever the caller asks."""
        title = TITLES[view]
        shown = []

        def one_shown():
            shown[:] = self.shown_windows(title)
            return len(shown) == 1
        try:
            wait_until(one_shown, f"{self.name}'s {title!r} window is shown", WAIT_S)
        except AssertionError as missing:
            raise AssertionError(f"{missing}; {len(shown)} are") from None
        [window] = shown
        wait_seen(active_window, lambda active: active == window, f"{self.name}'s {title!r} window has the focus")
        return window

    def show_notes(self):
        """The main window brought up on its notes, as from a launcher: the program's command line hands it
        to the running program."""
        shown = self.program.run("show", "notes")
        if shown.returncode != 0:
            raise AssertionError(f"{self.name}: show notes: {shown.stderr}")
        self.window("main")
        self.wait_in("main", "return document.visibilityState === 'visible' && "
                     "document.querySelector('.notes') !== null;", f"{self.name}'s notes show", state=NOTES_SHOWN)

    def put_away(self):
        """The main window closed with Alt+F4, which hides it; what its page holds stays."""
        self.window("main")
        press("alt+F4")
        wait_until(lambda: self.shown_windows(TITLES["main"]) == [], f"{self.name}'s main window is hidden", WAIT_S)

    def quit_from_the_tray(self):
        quit = subprocess.run([DBUSMENU, "click", "/org/ayatana/NotificationItem/corvantis/Menu", "Quit Corvantis"],
                              env=self.program.env, capture_output=True, text=True, timeout=WAIT_S)
        if quit.returncode != 0:
            raise AssertionError(f"{self.name}: the tray's Quit: {quit.stderr}")
        self.program.wait_for_log("corvantis_lib: stopped", timeout=WAIT_S)

    def to_settings(self):
        self.click("main", '.tab[data-tab="settings"]')
        self.wait_in("main", "return document.querySelector('.sync-form [data-step=\"enable\"]') !== null;",
                     f"{self.name}'s sync start view shows", state=SYNC_FORM)

    def to_notes(self):
        self.click("main", '.tab[data-tab="notes"]')
        self.wait_in("main", "return document.querySelector('.notes .search') !== null;", f"{self.name}'s notes show",
                     state=NOTES_SHOWN)

    def fill_sync_form(self, step, first, second):
        """Settings' sync form of `step` ("enable" or "join") opened with a click, its two fields typed into
        and sent with Enter."""
        self.to_settings()
        self.click("main", f'.sync-form [data-step="{step}"]')
        self.wait_in("main", "return document.activeElement?.matches('.sync-form input') === true;",
                     f"{self.name}'s {step} form has the focus")
        type_text(first)
        press("Tab")
        type_text(second)
        press("Return")

    def turn_sync_on(self):
        """Sync turned on with a new passphrase; answers the sync code the set-up shows."""
        self.fill_sync_form("enable", PASSPHRASE, PASSPHRASE)
        self.wait_in("main", "return document.querySelector('.sync-form .sync-code') !== null;",
                     f"{self.name}'s set-up shows its sync code", state=SYNC_FORM)
        return self.read("main", "return document.querySelector('.sync-form .sync-code').textContent;")

    def join_sync(self, code):
        """The account joined with the sync code and the passphrase."""
        self.fill_sync_form("join", code, PASSPHRASE)
        self.wait_in("main", "return document.querySelector('.sync-panel') !== null;",
                     f"{self.name} shows the sync status after joining", state=SYNC_FORM)

    def open_note(self):
        self.wait_in("main", f"return document.querySelector('.note .note-heading')?.textContent === {TITLE!r};",
                     f"{self.name} lists the note", state=NOTES_SHOWN)
        self.click("main", ".note .note-open")
        self.wait_in("main", FOCUS_IN_BODY, f"{self.name}'s opened note has the focus in its body", state=EDITOR)

    def editor_shows(self, body, what):
        self.editor_is({"title": TITLE, "body": body}, f"{self.name}'s editor {what}", state=EDITOR_AND_NOTICE)

    def is_told_of_another_version(self):
        self.wait_in("main", ARRIVED, f"{self.name}'s editor tells of the version from the other computer",
                     state=EDITOR_AND_NOTICE)
        self.wait_in("main", FOCUS_IN_BODY, f"{self.name}'s body has the focus", state=EDITOR)

    def save(self):
        press("ctrl+s")
        self.wait_in("main", "return document.querySelector('.note-dialog') === null;",
                     f"{self.name}'s editor closes on saving", state=EDITOR_AND_NOTICE)

    def held(self):
        """The live notes as (title, body, the title and body of the note it is a conflict copy of), in order."""
        with self.database() as db:
            rows = db.execute("SELECT n.title, n.body, o.title, o.body FROM notes n LEFT JOIN notes o "
                              "ON o.id = n.conflict_of WHERE n.deleted_at IS NULL").fetchall()
        return sorted((title, body, None if of_title is None else (of_title, of_body))
                      for title, body, of_title, of_body in rows)

    def unsent(self):
        """The notes changed here that have not gone up, as (title, body)."""
        with self.database() as db:
            return db.execute("SELECT title, body FROM notes WHERE dirty = 1").fetchall()

    def database(self):
        return sqlite3.connect(self.program.data_dir / "corvantis.db")

    def status(self):
        return self.read("main", "return await window.__CV__.invoke('sync_status');")

    def sent_everything(self, what):
        wait_seen(lambda: (self.unsent(), self.status()), lambda seen: seen[0] == [],
                  f"{self.name} has sent {what}")

    def holds(self, notes, what):
        wait_seen(self.held, lambda held: held == notes, f"{self.name} holds {what}")


def start_stand_in(case):
    """The stand-in of the sync service, which serves until its standard input closes. Answers its URL."""
    service = subprocess.Popen([STAND_IN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    lines = OutputLines(service)

    def stop():
        service.stdin.close()
        try:
            service.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            service.kill()
            service.wait()
        lines.reader.join(timeout=WAIT_S)
        service.stdout.close()
    case.addCleanup(stop)
    wait_seen(lambda: (service.poll(), lines.seen()), lambda seen: seen[0] is not None or "ready" in seen[1],
              "the sync service stand-in is ready")
    if service.poll() is not None:
        raise AssertionError(f"the sync service stand-in ended ({service.returncode}) before it was ready")
    return lines.seen()[0]


class RefusingService:
    """A loopback server in front of the stand-in that, while `refusing`, answers every request with 400 and
    the service's own JSON error record, as a service that refuses what it is asked; else it passes each
    request on."""

    REFUSAL = "the service refuses this request"

    def __init__(self, upstream):
        self.refusing = True
        host, port = upstream.split("//", 1)[1].rstrip("/").split(":")
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, status, headers, body):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def any_method(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                if outer.refusing:
                    self.answer(400, [("Content-Type", "application/json")],
                                json.dumps({"error": RefusingService.REFUSAL}).encode())
                    return
                upstream = http.client.HTTPConnection(host, int(port), timeout=WAIT_S)
                try:
                    upstream.request(self.command, self.path, body=body, headers={
                        name: value for name, value in self.headers.items()
                        if name.lower() not in ("host", "connection")})
                    got = upstream.getresponse()
                    self.answer(got.status, [(name, value) for name, value in got.getheaders()
                                             if name.lower() not in ("transfer-encoding", "connection",
                                                                     "content-length")], got.read())
                finally:
                    upstream.close()

            do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = any_method

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, name="refusing-service")
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"

    def close(self):
        self.server.shutdown()
        self.thread.join()
        self.server.server_close()


# The sentence of a service that refused a request, in Russian.
REFUSED_RU = ("Служба синхронизации отклонила запрос или дала ответ, который Corvantis не может прочитать. "
              "Подробности — в журнале.")
FOOTER = "return document.querySelector('.sync-footer')?.textContent ?? null;"


class RefusedInRussian(JourneyCase):
    """One computer in Russian whose sync service refuses what it is asked, at turning sync on and later in
    a pass in the background: both read in Russian, and the service's own English is in the log."""

    def test_a_refusing_service_reads_in_the_users_language_with_the_detail_in_the_log(self):
        service = RefusingService(start_stand_in(self))
        self.addCleanup(service.close)
        device = Device("A", service.url, lang="ru_RU.UTF-8")
        self.addCleanup(device.close)
        device.reading_in("main")
        device.session.finish_onboarding()
        device.show_notes()

        device.fill_sync_form("enable", PASSPHRASE, PASSPHRASE)
        device.wait_in("main", "return document.querySelector('.sync-form .banner.error') !== null;",
                       "turning on shows its failure", state=SYNC_FORM)
        self.check(device.read("main", "return document.querySelector('.sync-form .banner.error').textContent;"),
                   REFUSED_RU, "turning on with a refusing service")
        device.program.wait_for_log("command failed reason=sync_service_failed detail=storage error: "
                                    + RefusingService.REFUSAL, timeout=WAIT_S)

        # The service answers again: Enter in the form turns sync on, and the first pass syncs.
        service.refusing = False
        press("Return")
        device.wait_in("main", "return document.querySelector('.sync-form .sync-code') !== null;",
                       "the set-up shows its sync code", state=SYNC_FORM)
        device.wait_in("main", "return /^Синхронизировано/.test(document.querySelector('.sync-footer .sync-text')"
                       "?.textContent ?? '');", "the footer says it synced", state=FOOTER)

        # Refusing again: the next pass, a minute later while the window shows, fails.
        service.refusing = True
        device.reading_in("main")
        device.session.wait_for("return document.querySelector('.sync-footer .sync-dot.warn') !== null;",
                                "the footer shows the refused pass", 60 + WAIT_S, FOOTER)
        self.check(device.read("main", "return document.querySelector('.sync-footer .sync-text').textContent;"),
                   f"Нет сети: будет новая попытка ({REFUSED_RU})", "the footer after a refused pass")
        device.program.wait_for_log("sync failed transient=true error=storage error: " + RefusingService.REFUSAL,
                                    timeout=WAIT_S)


class TwoDevices(JourneyCase):
    """Two computers of one person, A and B, each with sync on for the same account through the stand-in of
    the service; the note "Shopping" ("milk") written on A and arrived on B."""

    def setUp(self):
        super().setUp()
        url = self.start_service()
        devices = {}

        def start(name):
            try:
                devices[name] = Device(name, url)
            except BaseException as failed:
                devices[name] = failed
        starting = [threading.Thread(target=start, args=(name,)) for name in ("A", "B")]
        for thread in starting:
            thread.start()
        for thread in starting:
            thread.join()
        for device in devices.values():
            if isinstance(device, Device):
                self.addCleanup(device.close)
        for device in devices.values():
            if not isinstance(device, Device):
                raise device
        self.a, self.b = devices["A"], devices["B"]

        for device in (self.a, self.b):
            device.reading_in("main")
            device.session.finish_onboarding()
        a, b = self.a, self.b
        a.show_notes()
        a.write_new_note(FIRST)
        a.save()
        code = a.turn_sync_on()
        a.sent_everything("the note it had before sync was on")
        a.put_away()

        b.show_notes()
        b.join_sync(code)
        b.holds([(TITLE, FIRST, None)], "the note written on A")
        b.to_notes()

    def start_service(self):
        return start_stand_in(self)

    def a_changes_the_note(self):
        """On A, the note opened, THEIRS typed at its end, saved and sent; A then put away."""
        a = self.a
        a.show_notes()
        a.open_note()
        type_text(THEIRS)
        a.editor_shows(FIRST + THEIRS, "shows what was typed on A")
        a.save()
        a.sent_everything("its change")
        a.put_away()

    def both_hold(self, notes, what):
        """B's notes gone up, A brought up (which syncs it), and both holding `notes`, which A's notes list
        shows."""
        self.b.sent_everything(what)
        self.b.put_away()
        self.a.show_notes()
        self.a.holds(notes, what)
        self.b.holds(notes, what)
        listed = sorted(body + (" (conflict)" if of is not None else "") for _, body, of in notes)
        wait_seen(lambda: sorted(self.a.read("main", LISTED)), lambda seen: seen == listed,
                  f"A's notes list shows {what}")


BOTH_KEPT = sorted([(TITLE, FIRST + THEIRS, None), (TITLE, FIRST + MINE, (TITLE, FIRST + THEIRS))])


class OpenEditorConflict(TwoDevices):
    def test_a_note_open_on_b_while_a_changes_it_keeps_both_versions(self):
        b = self.b
        b.open_note()
        b.put_away()
        self.a_changes_the_note()

        # Brought up again, B syncs; the open editor says at once that another version came, and keeps
        # its own text until told otherwise.
        b.show_notes()
        b.is_told_of_another_version()
        self.check(b.read("main", EDITOR)["body"], FIRST, "B's editor kept its own text")
        type_text(MINE)
        b.editor_shows(FIRST + MINE, "shows what was typed on B")
        b.save()
        b.holds(BOTH_KEPT, "A's version and its own as a conflict copy")
        self.both_hold(BOTH_KEPT, "both versions")


class EditedOnB(TwoDevices):
    def b_types_and_leaves_while_a_changes_the_note(self, leave, change=None):
        """On B, the note opened, MINE typed and B left by `leave`; then A changes the note (or does `change`
        to it)."""
        self.b.open_note()
        type_text(MINE)
        self.b.editor_shows(FIRST + MINE, "shows what was typed on B")
        leave()
        (change or self.a_changes_the_note)()


class DraftOverRestart(EditedOnB):
    def test_a_draft_kept_over_bs_restart_while_a_changes_the_note_keeps_both_versions(self):
        b = self.b
        self.b_types_and_leaves_while_a_changes_the_note(b.quit_from_the_tray)
        self.check(b.held(), [(TITLE, FIRST, None)], "B saved nothing on its way out")

        # Started again, B opens the editor on the draft and syncs: it tells of A's version.
        b.start_again()
        b.show_notes()
        b.editor_shows(FIRST + MINE, "shows the draft")
        b.is_told_of_another_version()
        b.save()
        b.holds(BOTH_KEPT, "A's version and its draft as a conflict copy")
        self.both_hold(BOTH_KEPT, "both versions")


class DeletedOnA(EditedOnB):
    def a_deletes_the_note(self):
        a = self.a
        a.show_notes()
        a.wait_in("main", "return document.querySelector('.note .delete') !== null;", "A lists the note",
                  state=NOTES_SHOWN)
        a.click("main", ".note .delete")
        a.wait_in("main", "return document.querySelector('.confirm-dialog') !== null;", "A asks before deleting")
        a.click("main", ".confirm-dialog .btn.danger-solid")
        a.holds([], "no note once it is deleted")
        a.sent_everything("the deletion")
        a.put_away()

    def test_a_note_deleted_on_a_while_b_edits_it_is_kept_with_bs_text(self):
        b = self.b
        self.b_types_and_leaves_while_a_changes_the_note(b.put_away, self.a_deletes_the_note)

        b.show_notes()
        b.is_told_of_another_version()
        self.check(b.read("main", "return document.querySelector('.note-arrived')?.innerText.trim();"),
                   "This note was deleted on another device. Saving keeps it with your changes.",
                   "B's editor tells of the deletion")
        b.save()
        kept = [(TITLE, FIRST + MINE, None)]
        b.holds(kept, "the note with its text")
        self.both_hold(kept, "the note kept with B's text")


class TakeTheOtherVersion(EditedOnB):
    def test_taking_the_other_version_gives_b_as_text_and_no_conflict_copy(self):
        b = self.b
        self.b_types_and_leaves_while_a_changes_the_note(b.put_away)
        b.show_notes()
        b.is_told_of_another_version()
        b.click("main", ".note-dialog .note-arrived .btn")
        b.editor_shows(FIRST + THEIRS, "shows A's version once taken")
        b.wait_in("main", f"return !(() => {{ {ARRIVED} }})();", "B's notice goes once A's version is taken",
                  state=EDITOR_AND_NOTICE)
        b.wait_in("main", FOCUS_IN_BODY, "B's body has the focus after taking A's version", state=EDITOR)
        type_text(" and jam")
        b.editor_shows(FIRST + THEIRS + " and jam", "shows what was typed after taking A's version")
        b.save()
        one = [(TITLE, FIRST + THEIRS + " and jam", None)]
        b.holds(one, "the one note, changed over A's version")
        self.both_hold(one, "the one note and no conflict copy")


if __name__ == "__main__":
    main()
