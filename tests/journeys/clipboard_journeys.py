"""Daily journeys through the clipboard popup: a few copies made in other programs, then Super+Alt+V
and Enter over the window being worked in, three times in one run; each time the newest entry must be
what that window receives. The pointer rests where the popup appears, as it does for anyone whose
pointer was left in the middle of the screen."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import urllib.parse

from journey import (PASTE_TARGET, WAIT_S, Journey, main, move_pointer, press, screen_centre, wait_for_window,
                     wait_hidden, window_origin)
from program import holds_for, wait_until, xclip_copy, xclip_paste

COPIES = ["first copy", "second copy", "third copy"]
# Text selected earlier in another program: what PRIMARY holds while the copies are made.
SELECTED_EARLIER = "selected earlier"
SHOWINGS = 3


def popup_rows(point):
    """A script answering the popup's rows: ids top to bottom, the selected one's index and the index of
    the one at this point of the view (-1 for none)."""
    return f"""
        const rows = [...document.querySelectorAll('.clip-list > li')];
        const under = document.elementFromPoint({point[0]}, {point[1]})?.closest('.clip-list > li') ?? null;
        return {{ visible: document.visibilityState === 'visible', ids: rows.map((r) => Number(r.dataset.id)),
                  selected: rows.findIndex((r) => r.classList.contains('selected')), under: rows.indexOf(under) }};"""


class GtkField:
    """The paste target: a GTK window with one text field, which reports the field's whole text."""
    title = "Paste target"

    def __init__(self, journey):
        self.process, self.lines = journey.start_helper_process(PASTE_TARGET)
        self.seen = len(self.lines.seen())

    def received(self):
        """The field's text once a paste changed it."""
        wait_until(lambda: len(self.lines.seen()) > self.seen, "the paste target's field changes", WAIT_S)
        line = self.lines.seen()[self.seen]
        self.seen += 1
        return line.removeprefix("received: ")

    def close(self):
        """The field's window closed by its program's end, as a person closes the window."""
        self.process.terminate()
        self.process.wait()
        wait_hidden(self.title)

    def clear(self):
        """The field emptied with the keys, for the next paste to be all it holds."""
        press("ctrl+a", "BackSpace")
        wait_until(lambda: self.lines.seen()[-1:] == ["received: "], "the paste target's field is empty", WAIT_S)
        self.seen = len(self.lines.seen())


class Terminal:
    """A real xterm whose shell hands every byte it is given to a file at once (no line editing, no echo)."""
    title = "Terminal journey"

    def __init__(self, journey):
        self.output = pathlib.Path(tempfile.mkdtemp(dir=journey.program.root)) / "typed"
        # The file is made once the terminal is set; what is typed before cat starts waits in the terminal.
        script = f"stty -icanon -echo min 1 time 0 && exec cat > '{self.output}'"
        journey.start_other_program("xterm", "-title", self.title, "-geometry", "60x8+0+0", "-e", "sh", "-c", script)
        wait_until(self.output.exists, "the terminal's shell is set to hand on every byte", WAIT_S)
        self.taken = 0

    def typed(self):
        return self.output.read_bytes()[self.taken:].decode(errors="replace")

    def control_characters(self):
        """The control characters it was given but for line ends (Ctrl+V types 0x16)."""
        return [hex(b) for b in self.output.read_bytes() if b < 0x20 and b not in (0x0a, 0x0d)]

    def received(self):
        """What a paste typed into the terminal: once its first bytes arrive, Return ends the line, and
        the terminal hands that over after all of the paste."""
        wait_until(lambda: self.typed() != "", "the terminal receives a paste", WAIT_S)
        press("Return")
        wait_until(lambda: "\n" in self.typed(), "the terminal receives the Return after the paste", WAIT_S)
        line = self.typed().split("\n")[0]
        self.taken += len(line.encode()) + 1
        return line

    def clear(self):
        pass


class PasteJourney(Journey):
    def copy_in_another_program(self):
        """A selection made earlier, then the copies, each waited for in the history."""
        xclip_copy(SELECTED_EARLIER, selection="primary")
        for count, text in enumerate(COPIES, start=1):
            xclip_copy(text)
            wait_until(lambda: [t for _, t in self.history()] == COPIES[count - 1::-1],
                       f"{text!r} is the newest of {count} entries in the history", WAIT_S)

    def show_the_popup_with_the_hotkey(self, showing, history, resting):
        """Super+Alt+V over the window worked in; answers the popup's rows once it lists the history,
        with the row under the resting pointer."""
        press("super+alt+v")
        origin = window_origin(wait_for_window("Clipboard"))
        rows = popup_rows((resting[0] - origin[0], resting[1] - origin[1]))
        order = ",".join(str(entry) for entry, _ in history)
        self.wait_in("clip-popup", f"const s = (() => {{ {rows} }})(); return s.visible && s.ids.join() === '{order}';",
                     f"showing {showing}: the popup lists the history newest first",
                     state=f"return (() => {{ {rows} }})();")
        return self.read("clip-popup", rows)

    def pick_the_newest_with_the_hotkey_into(self, target_kind):
        self.copy_in_another_program()
        target = target_kind(self)
        window = wait_for_window(target.title)
        resting = screen_centre()
        move_pointer(*resting)
        for showing in range(1, SHOWINGS + 1):
            history = self.history()
            newest = history[0][1]
            rows = self.show_the_popup_with_the_hotkey(showing, history, resting)
            press("Return")
            got = target.received()

            def row(index):
                return f"{dict(history)[rows['ids'][index]]!r} (row {index + 1})" if index >= 0 else "no row"
            self.check(got, newest, f"showing {showing}: Enter pasted {got!r}, not the newest entry {newest!r}; "
                                    f"just before Enter the popup had {row(rows['selected'])} selected, and the "
                                    f"pointer rested at {resting[0]},{resting[1]} over {row(rows['under'])}")
            wait_hidden("Clipboard")
            wait_until(lambda: self.history()[0][1] == newest, f"showing {showing}: the pasted entry is the newest",
                       WAIT_S)
            self.assertEqual(wait_for_window(target.title), window)
            target.clear()


class PasteIntoGtkField(PasteJourney):
    def test_enter_pastes_the_newest_copy_into_the_field_at_every_showing(self):
        self.pick_the_newest_with_the_hotkey_into(GtkField)


class PinThenPaste(PasteJourney):
    def test_the_entry_pinned_with_ctrl_p_stays_selected_and_enter_pastes_it(self):
        """The oldest copy picked with the arrows and pinned moves to the top; Enter then pastes it, not
        the entry that took its old place."""
        self.copy_in_another_program()
        target = GtkField(self)
        wait_for_window(target.title)
        move_pointer(*screen_centre())
        history = self.history()
        oldest_id, oldest = history[-1]
        self.show_the_popup_with_the_hotkey(1, history, screen_centre())
        press("Down", "Down", "ctrl+p")
        self.wait_in("clip-popup", f"return document.querySelector('.clip-list > li')?.dataset.id === '{oldest_id}';",
                     f"the pinned entry {oldest!r} is the popup's first row")
        press("Return")
        got = target.received()
        self.check(got, oldest, f"Enter after pinning pasted {got!r}, not the pinned entry {oldest!r}")


class PopupGoesAndTells(PasteJourney):
    def banner(self):
        return self.read("clip-popup", "return document.querySelector('.clip-banner')?.textContent ?? null;")

    def test_copy_and_escape_hide_the_popup_and_a_failed_paste_says_so_until_the_next_key(self):
        """Ctrl+Enter copies and hides, Escape hides; Enter over a window that closed meanwhile leaves the
        entry on the clipboard and shows the popup again with why it was not pasted, through the reload its
        own copy causes and long after, until the next key."""
        self.copy_in_another_program()
        target = GtkField(self)
        wait_for_window(target.title)
        move_pointer(*screen_centre())
        history = self.history()
        self.show_the_popup_with_the_hotkey(1, history, screen_centre())
        press("Down", "ctrl+Return")
        wait_hidden("Clipboard")
        wait_until(lambda: xclip_paste() == COPIES[1], "the copy-only pick is on the clipboard", WAIT_S)

        self.show_the_popup_with_the_hotkey(2, self.history(), screen_centre())
        press("Escape")
        wait_hidden("Clipboard")

        history = self.history()
        self.show_the_popup_with_the_hotkey(3, history, screen_centre())
        target.close()
        press("Return")
        message = ("Copied, but auto-paste failed (the window to paste into is gone). "
                   "Press Ctrl+V / Ctrl+Shift+V.")
        wait_for_window("Clipboard")
        self.wait_in("clip-popup", f"return document.querySelector('.clip-banner')?.textContent === {message!r};",
                     "the popup tells why the pick was not pasted",
                     state="return document.querySelector('.clip-banner')?.textContent ?? null;")
        self.check(xclip_paste(), history[0][1], "the entry picked is on the clipboard")
        # Longer than a message of the popup stays by itself.
        holds_for(lambda: self.banner() == message, "the failure message", 9)
        press("Down")
        self.wait_in("clip-popup", "return document.querySelector('.clip-banner') === null;",
                     "the next key takes the message away")


class FirstKeyAfterHotkeyClose(PasteJourney):
    """On a busy machine: the popup shown and closed again with its hotkey, a copy made, the popup
    shown once more and Enter pressed as soon as it is there. The stress runs on two processors of
    the machine, and the journey with the program it starts is kept to the same two, so the rest of
    the suite is not slowed."""
    ROUNDS = 3

    def setUp(self):
        cpus = sorted(os.sched_getaffinity(0))[-2:]
        os.sched_setaffinity(0, cpus)
        stress = shutil.which("stress-ng")
        if stress is None:
            raise AssertionError("stress-ng is not installed (scripts/setup installs it)")
        # Three busy workers for each processor, as on a machine at a load of 20-30 on eight.
        load = subprocess.Popen([stress, "--cpu", str(3 * len(cpus)), "--taskset", ",".join(map(str, cpus)),
                                 "--timeout", "600", "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(load.wait)
        self.addCleanup(load.terminate)
        super().setUp()

    def test_enter_pressed_as_the_popup_shows_after_a_hotkey_close_pastes_the_new_copy(self):
        target = GtkField(self)
        window = wait_for_window(target.title)
        move_pointer(*screen_centre())
        for round in range(1, self.ROUNDS + 1):
            press("super+alt+v")
            wait_for_window("Clipboard")
            self.wait_in("clip-popup", "return document.visibilityState === 'visible' && document.hasFocus() && "
                                       "document.activeElement?.classList.contains('popup-search') === true;",
                         f"round {round}: the popup has the keyboard")
            press("super+alt+v")
            wait_hidden("Clipboard")
            self.assertEqual(wait_for_window(target.title), window)
            copied = f"copy of round {round}"
            xclip_copy(copied)
            wait_until(lambda: self.history()[:1] and self.history()[0][1] == copied,
                       f"round {round}: the copy is the newest in the history", WAIT_S)
            press("super+alt+v")
            wait_for_window("Clipboard")
            press("Return")
            got = target.received()
            self.check(got, copied, f"round {round}: Enter pressed as the popup showed after a hotkey close pasted "
                                    f"{got!r}, not the new copy {copied!r}")
            wait_hidden("Clipboard")
            target.clear()


class PasteIntoTerminal(PasteJourney):
    def test_enter_pastes_the_newest_copy_into_xterm_at_every_showing(self):
        self.pick_the_newest_with_the_hotkey_into(Terminal)

    def test_a_copied_file_picked_over_xterm_types_its_path_and_no_control_character(self):
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.program.root))
        copied = folder / "My Notes.txt"
        copied.write_text("x")
        xclip_copy(f"file://{urllib.parse.quote(str(copied))}\r\n", target="text/uri-list")
        wait_until(lambda: [t for _, t in self.history()][:1] == [str(copied)], "the copied file is in the history",
                   WAIT_S)
        target = Terminal(self)
        wait_for_window(target.title)
        move_pointer(*screen_centre())
        self.show_the_popup_with_the_hotkey(1, self.history(), screen_centre())
        press("Return")
        got = target.received()
        self.check(got, str(copied.resolve()), f"the file pick typed {got!r} into the terminal, not its path")
        self.check(target.control_characters(), [], "the file pick typed control characters into the terminal")


if __name__ == "__main__":
    main()
