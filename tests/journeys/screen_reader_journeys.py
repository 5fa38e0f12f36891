"""Journeys heard as a screen reader hears them: the program runs with its accessibility bridge on the
private session bus's accessibility bus, and the journey reads the AT-SPI events and tree that Orca
reads, while every key is real X input. A window shown by its hotkey names its focused field last,
after the desktop's own focus on the bare web view; the clipboard popup is a combobox whose arrows move
an active descendant that is selected; the notes and clipboard lists and the popup name every row,
those out of sight too, and say how many they hold; an open note's body holds every paragraph, those out of sight too."""
import os
import time

# The bridge reads this as the program starts: the tests' runner turns it off for every other test.
os.environ.pop("NO_AT_BRIDGE", None)

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    raise SystemExit("screen-reader journey cannot run: python3-pyatspi is not installed for this Python "
                     "(scripts/setup installs it; run the journey with Debian's /usr/bin/python3)")

from journey import WAIT_S, Journey, main, press, wait_for_window  # noqa: E402
from program import wait_until, xclip_copy  # noqa: E402

FOCUS = "object:state-changed:focused"
ACTIVE_DESCENDANT = "object:active-descendant-changed"


def described(node):
    """An accessible as a screen reader names it: role, name and the states that matter here."""
    if node is None:
        return None
    states = {pyatspi.stateToString(s) for s in node.getState().getStates()}
    return (node.getRoleName(), node.name, sorted(states & {"enabled", "focused", "selected", "editable"}))


class ScreenReaderJourney(Journey):
    def setUp(self):
        self.heard = []
        pyatspi.Registry.registerEventListener(self.hear, FOCUS, ACTIVE_DESCENDANT, "window:activate")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, self.hear, FOCUS, ACTIVE_DESCENDANT,
                        "window:activate")
        super().setUp()

    def hear(self, event):
        try:
            if event.type.startswith(FOCUS) and event.detail1 != 1:
                return
            what = event.any_data if event.type.startswith(ACTIVE_DESCENDANT) else event.source
            self.heard.append((event.type, described(what)))
        except Exception as failed:  # an object gone before it was read is heard as that
            self.heard.append((event.type, repr(failed)))

    def listen(self, seconds):
        """Takes the events that arrive for this long."""
        context = GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.01)

    def heard_after(self, keys, settle=1.5):
        """The events heard after the keys were pressed, once nothing more came for a while."""
        self.listen(0.2)
        self.heard.clear()
        press(keys)
        seen, quiet_since = 0, time.monotonic()
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() - quiet_since < settle and time.monotonic() < deadline:
            self.listen(0.1)
            if len(self.heard) != seen:
                seen, quiet_since = len(self.heard), time.monotonic()
        return list(self.heard)

    def find(self, role, name):
        """The first accessible of the program with this role and name."""
        for index in range(pyatspi.Registry.getDesktop(0).childCount):
            app = pyatspi.Registry.getDesktop(0).getChildAtIndex(index)
            if app is not None and app.name == "corvantis":
                found = pyatspi.findDescendant(app, lambda n: n.getRoleName() == role and n.name == name)
                if found is not None:
                    return found
        raise AssertionError(f"no {role} named {name!r} in the program's accessibility tree")

    def last_focus(self, events):
        focused = [what for kind, what in events if kind.startswith(FOCUS)]
        return focused[-1] if focused else None


class ShownByHotkey(ScreenReaderJourney):
    def test_a_window_shown_by_its_hotkey_names_its_focused_field_last(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        for showing in range(1, 4):
            events = self.heard_after("super+alt+n")
            wait_for_window("Corvantis")
            self.check(self.last_focus(events), ("entry", "Search notes…", ["editable", "enabled", "focused"]),
                       f"showing {showing} of the main window ends on its search; heard {events}")
            press("super+alt+n")
            self.wait_in("main", "return document.visibilityState === 'hidden';", "the main window is hidden")
            events = self.heard_after("super+alt+v")
            wait_for_window("Clipboard")
            self.check(self.last_focus(events), ("combo box", "Search clipboard…", ["editable", "enabled", "focused"]),
                       f"showing {showing} of the clipboard popup ends on its search; heard {events}")
            press("Escape")
            self.wait_in("clip-popup", "return document.visibilityState === 'hidden';", "the popup is hidden")


class PopupSelection(ScreenReaderJourney):
    def test_the_arrows_in_the_popup_move_a_selected_active_descendant(self):
        for count, text in enumerate(("oldest copy", "middle copy", "newest copy"), 1):
            xclip_copy(text)
            wait_until(lambda: len(self.history()) == count, f"{text!r} is in the history", WAIT_S)
        self.heard_after("super+alt+v")
        wait_for_window("Clipboard")
        self.wait_in("clip-popup", "return document.querySelectorAll('.clip-list > li').length === 3;",
                     "the popup lists the three copies")
        for key, wanted in (("Down", "middle copy"), ("Down", "oldest copy"), ("Up", "middle copy")):
            events = self.heard_after(key, settle=0.8)
            moved = [what for kind, what in events if kind.startswith(ACTIVE_DESCENDANT)]
            self.check(len(moved), 1, f"{key} moved the active descendant once; heard {events}")
            role, name, states = moved[0]
            self.check((role, name.startswith(wanted), "selected" in states), ("list item", True, True),
                       f"after {key} the active descendant is the selected {wanted!r} row; heard {moved[0]}")
        listbox = self.find("list box", "Clipboard")
        self.check(listbox.childCount, 3, "the popup's list box holds its three rows")



class ListsOutOfSight(ScreenReaderJourney):
    def row_names(self, list_name, button):
        """The list's items, each as the name of its button that `button` picks from the item's buttons."""
        found = self.find("list", list_name)
        return [button([item.getChildAtIndex(i).name for i in range(item.childCount)])
                for item in (found.getChildAtIndex(i) for i in range(found.childCount))]

    def test_every_row_of_a_long_list_has_its_name_and_the_list_its_count(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        for number in range(60):
            self.read("main", f"await window.__CV__.invoke('notes_create', {{ title: 'Note {number}', "
                              f"body: 'Body {number}' }}); return null;")
        for number in range(20):
            xclip_copy(f"copy {number}")
            wait_until(lambda: len(self.history()) == number + 1, f"copy {number} is in the history", WAIT_S)
        press("super+alt+n")
        wait_for_window("Corvantis")
        self.wait_in("main", "return document.querySelectorAll('.note').length === 60;", "the 60 notes are listed")
        names = self.row_names("Notes", lambda buttons: buttons[1])
        self.check(len(names), 60, "the notes list says it holds 60 items")
        wrong = [(at, name) for at, name in enumerate(names) if not name.startswith(f"Note {59 - at} Body {59 - at}")]
        self.check(wrong, [], "every note row is named by its note, those out of sight too")
        for _ in range(6):
            if self.read("main", "return document.activeElement?.getAttribute('role') === 'tab';"):
                break
            press("shift+Tab")
        press("Right")
        self.wait_in("main", "return document.querySelectorAll('.clip-history > li').length === 20;",
                     "the clipboard tab lists the 20 copies",
                     state="return [document.querySelector('.tab[aria-selected=\"true\"]')?.dataset.tab, "
                           "document.querySelectorAll('.clip-history > li').length];")
        names = self.row_names("Clipboard", lambda buttons: buttons[1])
        wrong = [(at, name) for at, name in enumerate(names) if not name.startswith(f"copy {19 - at} ")]
        self.check((len(names), wrong), (20, []), "every clipboard row is named by its text")
        press("super+alt+v")
        wait_for_window("Clipboard")
        self.wait_in("clip-popup", "return document.querySelectorAll('.clip-list > li').length === 20;",
                     "the popup lists the 20 copies")
        found = self.find("list box", "Clipboard")
        names = [found.getChildAtIndex(i).name for i in range(found.childCount)]
        wrong = [(at, name) for at, name in enumerate(names) if not name.startswith(f"copy {19 - at} ")]
        self.check((len(names), wrong), (20, []), "every popup row is named by its text, those out of sight too")


PARAGRAPHS = 80


class OpenNoteHeard(ScreenReaderJourney):
    def body_heard(self):
        """The lines of the program's editable text that holds the note, as a screen reader reads them; none
        when there is no such text."""
        for index in range(pyatspi.Registry.getDesktop(0).childCount):
            app = pyatspi.Registry.getDesktop(0).getChildAtIndex(index)
            if app is None or app.name != "corvantis":
                continue
            body = pyatspi.findDescendant(app, lambda n: n.getRoleName() == "entry" and "editable" in {
                pyatspi.stateToString(s) for s in n.getState().getStates()} and "Paragraph " in n.queryText().getText(0, -1))
            if body is not None:
                return [line for line in body.queryText().getText(0, -1).split("\n") if line]
        return []

    def test_an_open_note_gives_the_screen_reader_every_paragraph(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        body = "\n\n".join(f"Paragraph {n} of a long note, read out to the end." for n in range(PARAGRAPHS))
        self.read("main", f"await window.__CV__.invoke('notes_create', {{ title: 'Long', body: {body!r} }}); "
                          "return null;")
        press("super+alt+n")
        wait_for_window("Corvantis")
        self.wait_in("main", "return document.activeElement?.matches('.notes .search') === true && "
                     "document.querySelector('.note') !== null;", "the notes search has the focus beside the note")
        # Enter in the search opens the first row.
        press("Return")
        self.wait_in("main", "return document.activeElement?.matches('.note-dialog .note-rich') === true;",
                     "the note's body has the focus")
        # The tree follows the page a moment later: read it until it holds them all, for a while.
        wanted = [f"Paragraph {n} of a long note, read out to the end." for n in range(PARAGRAPHS)]
        deadline = time.monotonic() + 10
        heard = self.body_heard()
        while heard != wanted and time.monotonic() < deadline:
            self.listen(0.2)
            heard = self.body_heard()
        self.check((len(heard), heard[:1], heard[-1:]), (PARAGRAPHS, wanted[:1], wanted[-1:]),
                   f"the open note's body reads all its {PARAGRAPHS} paragraphs, from the first to the last")
        self.check(heard, wanted, "the open note's body reads its paragraphs in order")


if __name__ == "__main__":
    main()
