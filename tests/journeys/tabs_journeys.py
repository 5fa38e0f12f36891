"""The main window's tab bar used from the keyboard alone: from the notes search, Shift+Tab reaches the
bar (past the banners' buttons), and the arrows, End and Home move along it, each tab they reach selected and holding the focus, so
the next key still moves along the bar."""
from journey import Journey, main, press

TAB_STATE = """
    const active = document.querySelector('.tab[aria-selected="true"]');
    return { active: active?.dataset.tab ?? null, focus: document.activeElement?.dataset.tab ?? null,
             stops: document.querySelectorAll('.tab[tabindex="0"]').length,
             element: document.activeElement?.outerHTML.slice(0, 80) ?? null };"""


FOCUSED_BODY = "document.activeElement?.outerHTML.slice(0, 120) ?? null"
FOCUSED = f"return {FOCUSED_BODY};"


class TabsByKeyboard(Journey):
    def on_tab(self, tab, after):
        self.wait_in("main", f"const s = (() => {{ {TAB_STATE} }})(); return s.active === {tab!r} && "
                     f"s.focus === {tab!r} && s.stops === 1;",
                     f"after {after} the {tab} tab is selected, holds the focus and is the bar's one Tab stop",
                     state=TAB_STATE)

    def test_arrows_home_and_end_move_along_the_tab_bar(self):
        self.open_notes_past_the_welcome()
        # Back from the search over the banners' buttons (the what's-new note greets a first start
        # that skipped the welcome), each press moving the focus one control back.
        for presses in range(1, 6):
            before = self.read("main", FOCUSED)
            press("shift+Tab")
            self.wait_in("main", f"return ({FOCUSED_BODY}) !== {before!r};", f"Shift+Tab {presses} moved the focus")
            if self.read("main", "return document.activeElement?.getAttribute('role') === 'tab';"):
                break
        self.on_tab("notes", f"Shift+Tab pressed {presses} times from the search")
        for key, tab in (("Right", "clipboard"), ("Right", "ports"), ("End", "settings"), ("Right", "notes"),
                         ("Left", "settings"), ("Home", "notes")):
            press(key)
            self.on_tab(tab, key)


if __name__ == "__main__":
    main()
