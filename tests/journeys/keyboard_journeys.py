"""Journeys made with the keyboard alone, as a person without a pointer makes them: a new hotkey recorded
and saved in Settings → Hotkeys, Tab and Enter leaving the recording for its buttons; a note deleted
from its row, the confirmation holding the focus, the next row taking it and Ctrl+Z taking the delete back;
the sync set-up and join forms gone through and left with Escape; and a port's Kill asked and answered."""
import subprocess
import sys

from journey import Journey, main, press, type_text

FOCUSED = """
    const e = document.activeElement;
    return e === null ? null : `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} ${e.textContent ?? ''}`
        .trim().slice(0, 80);"""


# Whether the focused element shows that it has the focus: an outline, or a ring drawn as a shadow.
FOCUS_SHOWN = """
    const e = document.activeElement;
    if (e === null || e === document.body) return false;
    const style = getComputedStyle(e);
    return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 || style.boxShadow !== 'none';"""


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

    def to_the_tab(self, tab):
        """Back to the tab bar from wherever the focus is, then along it to the tab."""
        for _ in range(12):
            if self.read("main", "return document.activeElement?.getAttribute('role') === 'tab';"):
                break
            press("shift+Tab")
        for _ in range(8):
            if self.read("main", f"return document.activeElement?.dataset.tab === {tab!r};"):
                break
            press("Right")
        press("Return")

    def sweep(self, view, container, after):
        """Back with Shift+Tab to the container's first control, then Tab until the focus leaves the container:
        every control the container holds that is not switched off is reached, each showing its focus."""
        inside = f"return document.activeElement?.closest({container!r}) != null;"
        for _ in range(30):
            press("shift+Tab")
            if not self.read(view, inside):
                press("Tab")
                break
        # Each control as its place among them, its tag and its words.
        controls_of = f"""
            const controls = [...document.querySelector({container!r}).querySelectorAll(
                'input:not([disabled]), button:not([disabled]), select:not([disabled]), textarea, [tabindex="0"]')];
            const named = (e) => `${{controls.indexOf(e)}} ${{e.tagName.toLowerCase()}} ${{
                (e.textContent || e.type).trim().slice(0, 30)}}`;"""
        controls = self.read(view, f"{controls_of} return controls.map(named);")
        reached, unseen = [], []
        for _ in range(len(controls) + 2):
            where = self.read(view, f"""{controls_of}
                const e = document.activeElement;
                if (e === null || !e.closest({container!r})) return null;
                return [named(e), (() => {{ {FOCUS_SHOWN} }})()];""")
            if where is None:
                break
            if where[0] in reached:
                break
            reached.append(where[0])
            if not where[1]:
                unseen.append(where[0])
            press("Tab")
        self.check(sorted(reached), sorted(controls), f"Tab from {after} reaches every control of {container}")
        self.check(unseen, [], f"every control of {container} shows its focus")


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


class SyncFormsByKeyboard(KeyboardJourney):
    def prepare_program(self, program):
        # A service that is not there: the forms show, and what they send fails as out of reach.
        program.env["CV_SYNC_URL"] = "http://127.0.0.1:9"

    def test_the_sync_forms_are_gone_through_and_left_with_the_keyboard(self):
        self.open_notes_past_the_welcome()
        self.to_the_tab("settings")
        self.wait_in("main", "return document.querySelector('.sync-form [data-step=\"enable\"]') !== null;",
                     "the sync start view shows")
        for step, typed in (("enable", ("a passphrase here", "a passphrase here")),
                            ("join", ("CV1-ABC", "a passphrase here"))):
            self.tab_to("main", f'.sync-form [data-step="{step}"]')
            self.check(self.read("main", FOCUS_SHOWN), True, f"the start view's {step} button shows its focus")
            press("Return")
            self.wait_in("main", "return document.activeElement?.matches('.sync-form input') === true;",
                         f"the {step} form's first field has the focus")
            for text in typed:
                type_text(text)
                press("Tab")
            self.sweep("main", ".sync-form", f"the {step} form's fields")
            # Sent from the keyboard, it fails (no service); the focus stays in the form, and Escape leaves it.
            self.tab_to("main", ".sync-form .btn.primary")
            press("Return")
            self.wait_in("main", "return document.querySelector('.sync-form .banner.error') !== null;",
                         f"the {step} form says what went wrong",
                         state="return document.querySelector('.sync-form')?.innerText;")
            self.check(self.read("main", "return document.activeElement?.closest('.sync-form') != null;"), True,
                       f"the focus stays in the {step} form after its failure")
            press("Escape")
            self.wait_in("main", f"return document.activeElement?.dataset.step === {step!r};",
                         f"Escape in the {step} form gives the focus back to its button", state=FOCUSED)
            self.check(self.read("main", FOCUS_SHOWN), True, f"the {step} button shows its focus again")


class PortKillByKeyboard(KeyboardJourney):
    def test_a_ports_kill_is_asked_answered_and_escaped_with_the_keyboard(self):
        listener, _ = self.start_helper_process(
            sys.executable, "-c", "import signal, socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(); "
            "print('ready', flush=True); signal.pause()")
        self.open_notes_past_the_welcome()
        self.to_the_tab("ports")
        self.wait_in("main", f"return [...document.querySelectorAll('.port-table td.pid')].some((c) => "
                     f"c.textContent === '{listener.pid}');", "the listener's port is listed",
                     state="return document.querySelector('.port-table')?.innerText ?? null;")
        key = self.read("main", f"return [...document.querySelectorAll('.port-table tr[data-key]')].find((r) => "
                                f"r.querySelector('td.pid')?.textContent === '{listener.pid}').dataset.key;")
        cell = f'.port-table tr[data-key="{key}"] td.actions'
        # Other programs' ports may fill the table, as on a developer's machine: the filter narrows it to
        # the listener's own row, as a person without a pointer would.
        self.tab_to("main", ".ports input")
        type_text(str(listener.pid))
        self.wait_in("main", f"""const rows = [...document.querySelectorAll('.port-table tr[data-key]')];
                     return rows.length > 0 && rows.every((r) => r.dataset.key.split(':')
                         .some((part) => part.startsWith('{listener.pid}')));""",
                     "the filter leaves only rows whose port or pid starts with the listener's pid",
                     state="return document.querySelector('.port-table')?.innerText ?? null;")
        self.tab_to("main", f"{cell} .btn.danger")
        self.check(self.read("main", FOCUS_SHOWN), True, "the row's Kill shows its focus")
        # Asked, looked over and escaped; asked again and answered with Cancel; then killed.
        for answer in ("Escape", "Cancel", "Kill"):
            press("Return")
            self.focus_is("main", "button.btn Cancel", "Enter on Kill")
            self.check(self.read("main", FOCUS_SHOWN), True, "the question's Cancel shows its focus")
            self.sweep("main", cell, "the question's Cancel")
            # Tab went on past the question; back to its Cancel, or its Kill.
            press("shift+Tab")
            self.focus_is("main", "button.btn Cancel", "Tab through the question and back")
            if answer == "Kill":
                press("shift+Tab")
                self.focus_is("main", "button.btn.danger Kill", "shift+Tab in the question")
            if answer == "Escape":
                press("Escape")
            else:
                press("Return")
            if answer != "Kill":
                self.focus_is("main", "button.btn.danger Kill", f"{answer} in the question")
                self.check(self.read("main", f"return document.activeElement?.closest({cell!r}) !== null;"), True,
                           f"{answer} gives the focus back to the row's own Kill")
                self.check(listener.poll(), None, f"{answer} left the process running")
        try:
            listener.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.check(listener.poll() is not None, True, "Kill from the keyboard ended the process")


if __name__ == "__main__":
    main()
