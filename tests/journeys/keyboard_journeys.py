"""Journeys made with the keyboard alone, as a person without a pointer makes them: a new hotkey recorded
and saved in Settings → Hotkeys, Tab and Enter leaving the recording for its buttons; and a note deleted
from its row, the confirmation holding the focus, the next row taking it and Ctrl+Z taking the delete back."""
from journey import Journey, main, press

FOCUSED = """
    const e = document.activeElement;
    return e === null ? null : `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} ${e.textContent ?? ''}`
        .trim().slice(0, 80);"""


class KeyboardJourney(Journey):
    def focus_is(self, view, wanted, after):
        """Waits until the focused element, as tag.classes text, starts with `wanted`."""
        self.wait_in(view, f"return ((() => {{ {FOCUSED} }})() ?? '').startsWith({wanted!r});",
                     f"after {after} the focus is on {wanted!r}", state=FOCUSED)

    def tab_to(self, view, selector, most=60):
        """Presses Tab until the element the selector finds has the focus."""
        for presses in range(most):
            if self.read(view, f"return document.activeElement?.matches({selector!r}) === true;"):
                return
            press("Tab")
        self.focus_is(view, selector, f"{most} presses of Tab")


class HotkeyByKeyboard(KeyboardJourney):
    def test_a_hotkey_is_recorded_and_saved_without_a_pointer(self):
        self.open_notes_past_the_welcome()
        # Back to the tab bar, then along it to Settings.
        for _ in range(6):
            if self.read("main", "return document.activeElement?.getAttribute('role') === 'tab';"):
                break
            press("shift+Tab")
        press("End")
        self.wait_in("main", "return document.querySelector('.hotkey-table') !== null;", "the hotkeys show")
        self.tab_to("main", 'tr[data-target="ports"] .hk-change')
        press("Return")
        self.focus_is("main", "div.hk-capture", "Enter on Change")
        press("ctrl+alt+k")
        self.wait_in("main", "return document.querySelector('tr.recording .hk-check kbd')?.textContent === 'Ctrl+Alt+K';",
                     "Ctrl+Alt+K was checked")
        press("Tab")
        self.focus_is("main", "button.btn.primary Save", "Tab in the recording")
        press("Return")
        self.wait_in("main", "return document.querySelector('.hk-flash')?.textContent === 'Saved Ctrl+Alt+K';",
                     "the new hotkey was saved")
        self.focus_is("main", "button.btn.hk-change Change", "the save")
        self.check(self.read("main", "return document.querySelector('tr[data-target=\"ports\"] .hk-value')"
                                     "?.textContent;"), "Ctrl+Alt+K", "the ports row shows its new hotkey")
        # The new binding is the system's: pressed over the main window it brings the Ports tab.
        press("ctrl+alt+k")
        self.wait_in("main", "return document.querySelector('.tab[aria-selected=\"true\"]')?.dataset.tab === 'ports';",
                     "the new hotkey brought the Ports tab")


class DeleteByKeyboard(KeyboardJourney):
    def test_a_note_deleted_from_the_keyboard_leaves_the_focus_on_the_next_row_and_ctrl_z_undoes(self):
        self.open_notes_past_the_welcome()
        for title in ("Oldest", "Middle", "Newest"):
            self.read("main", f"await window.__CV__.invoke('notes_create', {{ title: {title!r}, body: 'x' }}); "
                              "return null;")
        self.wait_in("main", "return [...document.querySelectorAll('.note .note-heading')].map((h) => h.textContent)"
                     ".join() === 'Newest,Middle,Oldest';", "the three notes are listed")
        self.tab_to("main", ".note:nth-child(2) .icon.delete")
        press("Return")
        self.focus_is("main", "button.btn Cancel", "Enter on the row's delete button")
        for key, wanted in (("Tab", "button.btn.danger-solid Delete"), ("Tab", "button.btn Cancel"),
                            ("shift+Tab", "button.btn.danger-solid Delete")):
            press(key)
            self.focus_is("main", wanted, f"{key} in the confirmation")
        press("Return")
        self.wait_in("main", "return [...document.querySelectorAll('.note .note-heading')].map((h) => h.textContent)"
                     ".join() === 'Newest,Oldest';", "the middle note is gone")
        self.focus_is("main", "button.note-main.note-open Oldest", "the delete")
        self.check([title for _, title, _ in self.notes()], ["Oldest", "Newest"], "the middle note was deleted")
        press("ctrl+z")
        self.wait_in("main", "return document.querySelectorAll('.note').length === 3;", "the note came back")
        self.check(sorted(title for _, title, _ in self.notes()), ["Middle", "Newest", "Oldest"],
                   "Ctrl+Z brought the note back")


if __name__ == "__main__":
    main()
