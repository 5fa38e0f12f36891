"""Daily journeys through the notes: a note written in the main window's Notes tab with a picture pasted
into its body, closed and opened again; long notes typed into right after opening; and a thought typed into the quick note right after it was put
away with Escape, at its second and third showing; a picture of nearly 20 MB pasted into a note; words
dragged within a body with the pointer; and a row's delete button clicked under its tooltip."""
import os
import re
import subprocess
import time

from journey import WAIT_S, Fault, Journey, main, press, type_text, wait_for_window, wait_hidden
from program import DBUSMENU, is_viewable, png, wait_until, xclip_copy, xdotool

TITLE = "Shopping"
BEFORE_PICTURE = "Milk and bread"
AFTER_PICTURE = " then eggs"
PASTED_TEXT = " and tea"
PICTURE = "[picture]"
THOUGHT = "alpha note"

# The editor's body in reading order: its texts, each picture shown as PICTURE (a picture still
# waiting for its data as "[missing picture]"), blocks apart, runs of blanks as one.
BODY_READ = f"""
    const body = document.querySelector('.note-dialog .note-rich');
    if (body === null) return null;
    const parts = [];
    const walk = (node) => {{
      if (node.nodeType === Node.TEXT_NODE) parts.push(node.textContent);
      else if (node.nodeName === 'IMG') parts.push(node.classList.contains('missing') ? ' [missing picture] '
                                                                                     : ' {PICTURE} ');
      else {{ node.childNodes.forEach(walk); parts.push(' '); }}
    }};
    walk(body);
    return parts.join('').replace(/\\s+/g, ' ').trim();"""
EDITOR = f"""
    const title = document.querySelector('.note-dialog .note-title-input');
    return {{ title: title === null ? null : title.value, body: (() => {{ {BODY_READ} }})(),
             focus: document.activeElement?.className ?? null }};"""
PAGE_TEXT = "return document.getElementById('root')?.innerText.slice(0, 300) ?? null;"
FOCUS_IN_BODY = "return document.activeElement?.matches('.note-dialog .note-rich, .note-dialog .note-plain') === true;"


class NoteSteps:
    """Steps in the Notes tab of a running program: a journey's own, or one of a journey's computers."""

    def editor_is(self, expected, what, state=EDITOR):
        self.wait_in("main", f"const e = (() => {{ {EDITOR} }})(); return e.title === {expected['title']!r} && "
                     f"e.body === {expected['body']!r};", what, state=state)

    def write_new_note(self, body=BEFORE_PICTURE):
        """A new note opened with Ctrl+N, its title typed, Return, and its body begun."""
        press("ctrl+n")
        self.wait_in("main", "return document.activeElement?.matches('.note-dialog .note-title-input') === true;",
                     "the new note's title has the focus")
        type_text(TITLE)
        press("Return")
        self.wait_in("main", FOCUS_IN_BODY, "the body has the focus after Return in the title")
        type_text(body)
        self.editor_is({"title": TITLE, "body": body}, "the body shows what was typed")


class NotesJourney(NoteSteps, Journey):
    def open_notes_with_the_hotkey(self):
        press("super+alt+n")
        wait_for_window("Corvantis")
        self.wait_in("main", "return document.visibilityState === 'visible' && "
                     "document.querySelector('.notes .search, .welcome') !== null;", "the main window shows its page")


class NoteWithPicture(NotesJourney):
    def test_a_note_typed_with_a_pasted_picture_reads_the_same_when_opened_again(self):
        self.open_notes_with_the_hotkey()
        # A first start greets with the welcome screen, which lists the hotkeys once it has read them;
        # its button leads to the tabs.
        self.wait_in("main", "return document.querySelector('.welcome .welcome-keys') !== null;",
                     "the welcome screen lists the hotkeys")
        self.click("main", ".welcome .btn.primary")
        self.wait_in("main", "return document.querySelector('.notes .search') !== null;", "the notes tab shows",
                     state=PAGE_TEXT)

        self.write_new_note()

        xclip_copy(png(24, 16, (40, 120, 200)), target="image/png")
        press("ctrl+v")
        self.editor_is({"title": TITLE, "body": f"{BEFORE_PICTURE} {PICTURE}"}, "the pasted picture shows")
        type_text(AFTER_PICTURE)
        wait_until(lambda: self.read("main", EDITOR)["body"].endswith(AFTER_PICTURE.strip()),
                   "the body shows the text typed after the picture", WAIT_S)
        # A text on the clipboard is pasted by the same key as before.
        xclip_copy(PASTED_TEXT)
        press("ctrl+v")
        typed = {"title": TITLE, "body": f"{BEFORE_PICTURE} {PICTURE}{AFTER_PICTURE}{PASTED_TEXT}"}
        wait_until(lambda: self.read("main", EDITOR)["body"].endswith(PASTED_TEXT.strip()),
                   "the body shows the text pasted after the typing", WAIT_S)
        written = self.read("main", EDITOR)
        press("ctrl+s")
        self.wait_in("main", "return document.querySelector('.note-dialog') === null;", "the editor closes on saving")
        wait_until(lambda: len(self.notes()) == 1, "the note is stored", WAIT_S)
        [(_, title, body)] = self.notes()
        pictures = re.findall(r"cvimg:([0-9a-f]{64})", body)

        # The window closed as a window is closed, then the notes brought back with their hotkey.
        press("alt+F4")
        wait_hidden("Corvantis")
        self.open_notes_with_the_hotkey()
        self.wait_in("main", "return document.querySelector('.note .note-open') !== null;", "the note's row shows")
        self.click("main", ".note .note-open")
        self.wait_in("main", FOCUS_IN_BODY, "the opened note's body has the focus")
        self.wait_in("main", "return document.querySelector('.note-dialog .note-rich img.missing') === null;",
                     "the opened note's pictures have their data")
        reopened = self.read("main", EDITOR)
        self.check(
            {"title": reopened["title"], "body": reopened["body"]}, typed,
            f"the note opened again differs from what was typed; the editor showed {written['body']!r} before "
            f"saving, the stored body is {body!r}")
        self.assertEqual(title, TITLE)
        self.assertEqual(len(pictures), 1, body)
        stored = list((self.program.data_dir / "note-images").glob(pictures[0] + ".*"))
        self.assertEqual([f.suffix for f in stored], [".png"])


class BigPicture(NotesJourney):
    def test_a_picture_of_nearly_20_mb_pasted_into_a_note_shows_in_its_body(self):
        self.open_notes_with_the_hotkey()
        self.click("main", ".welcome .btn.primary")
        self.wait_in("main", "return document.querySelector('.notes .search') !== null;", "the notes tab shows",
                     state=PAGE_TEXT)
        self.write_new_note()
        picture = png(2600, 2600)
        self.assertGreater(len(picture), 20_000_000)
        xclip_copy(picture, target="image/png")
        # xclip serves one program at a time and drops what others ask meanwhile, so the paste waits
        # until the history has read the copy, as a user's Ctrl+V comes a moment after copying.
        wait_until(lambda: subprocess.run(["timeout", "1", "xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"],
                                          capture_output=True).returncode == 0, "xclip answers again", WAIT_S)
        # WebKit's own paste reads all of the clipboard into the page's paste event first, seconds
        # for this picture; the program takes the key before it.
        self.read("main", "window.__pastes = 0; document.addEventListener('paste', () => { window.__pastes += 1; }, "
                  "true); return null;")
        started = time.monotonic()
        press("ctrl+v")
        self.editor_is({"title": TITLE, "body": f"{BEFORE_PICTURE} {PICTURE}"}, "the pasted picture shows")
        print(f"pasted and shown in {1000 * (time.monotonic() - started):.0f} ms")
        self.assertEqual(self.read("main", "return window.__pastes;"), 0, "WebKit read the clipboard into the page")


class LongNote(Journey):
    def long_body(self, kb):
        paragraphs, length = [], 0
        while length < kb * 1024:
            paragraphs.append(f"Paragraph {len(paragraphs)} holds a line of words that wraps at the width of the "
                              "dialog, or nearly so.")
            length += len(paragraphs[-1]) + 2
        return "\n\n".join(paragraphs)

    def test_typing_right_after_opening_a_long_note_writes_at_its_end(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        press("super+alt+n")
        wait_for_window("Corvantis")
        # The longest opens as plain text.
        for made_before, kb in enumerate((10, 30, 1024)):
            body = self.long_body(kb)
            made = self.read("main", f"return (await window.__CV__.invoke('notes_create', "
                                     f"{{ title: 'Long', body: {body!r} }})).id;")
            # The newest note is the first row; its editor is ready when the body has the focus.
            self.wait_in("main", f"return document.querySelector('.note .note-heading')?.textContent === 'Long' "
                         f"&& document.querySelectorAll('.note').length === {made_before + 1};",
                         f"the {kb} KB note's row shows first", state=PAGE_TEXT)
            self.click("main", ".note .note-open")
            self.wait_in("main", FOCUS_IN_BODY, f"the {kb} KB note's body has the focus")
            type_text("END")
            press("ctrl+s")
            self.wait_in("main", "return document.querySelector('.note-dialog') === null;",
                         "the editor closes on saving")
            stored = {id: text for id, _, text in self.notes()}[made]
            at = stored.find("END")
            self.check(stored[-80:], (body + "END")[-80:],
                       f"the {kb} KB note does not end with what was typed; it went in at {at} of {len(body)}, "
                       f"after {stored[max(at - 40, 0):at]!r}")
            self.assertEqual(len(stored), len(body) + 3)


class DraftThroughQuit(NotesJourney):
    def test_a_draft_open_in_the_editor_is_there_after_quitting_from_the_tray(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        self.open_notes_with_the_hotkey()
        self.write_new_note()

        quit = subprocess.run([DBUSMENU, "click", "/org/ayatana/NotificationItem/corvantis/Menu", "Quit Corvantis"],
                              capture_output=True, text=True, timeout=WAIT_S)
        self.assertEqual(quit.returncode, 0, quit.stderr)
        self.program.wait_for_log("corvantis_lib: stopped", timeout=WAIT_S)
        self.assertEqual(self.notes(), [], "nothing was saved on the way out")

        self.start_again()
        self.open_notes_with_the_hotkey()
        # The editor opens on the draft once the page has read it back: poll for it, not one look.
        shown = lambda: self.read("main", EDITOR)["body"] is not None
        deadline = time.monotonic() + WAIT_S
        while not shown() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.check(shown(), True, "no editor shows the draft after the start")
        self.editor_is({"title": TITLE, "body": BEFORE_PICTURE}, "the editor shows the draft")


# Each way to turn the empty body of a new note into a list or a quotation, and the element the
# body then holds.
EMPTY_BODY_BLOCKS = (
    ("the bulleted list button", "button", ".note-toolbar .tool.bullets", "ul:not([data-type])"),
    ("Ctrl+Shift+8", "key", "ctrl+shift+8", "ul:not([data-type])"),
    ("Ctrl+Shift+7", "key", "ctrl+shift+7", "ol"),
    ("Ctrl+Shift+9", "key", "ctrl+shift+9", "ul[data-type='taskList']"),
    ("Ctrl+Shift+B", "key", "ctrl+shift+b", "blockquote"),
    ("a pasted HTML list", "paste", "<ul><li>a</li><li>b</li></ul>", "ul:not([data-type])"),
)
CRASHED = "the web process of app://localhost/index.html crashed"


class ListInEmptyBody(NotesJourney):
    def test_a_list_or_quotation_made_in_an_empty_body_keeps_the_page_and_takes_the_typing(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        self.open_notes_with_the_hotkey()
        for what, how, action, element in EMPTY_BODY_BLOCKS:
            with self.subTest(what):
                press("ctrl+n")
                self.wait_in("main", "return document.activeElement?.matches('.note-dialog .note-title-input') "
                             "=== true;", "the new note's title has the focus")
                type_text(TITLE)
                press("Return")
                self.wait_in("main", FOCUS_IN_BODY, "the body has the focus after Return in the title")
                if how == "button":
                    self.click("main", action)
                elif how == "key":
                    press(action)
                else:
                    xclip_copy(action, target="text/html")
                    press("ctrl+v")
                self.wait_in("main", f"return document.querySelector(\".note-dialog .note-rich > {element}\") "
                             "!== null;", f"the body holds the block made by {what}", state=PAGE_TEXT)
                type_text("milk")
                self.wait_in("main", f"return document.querySelector(\".note-dialog .note-rich > {element}\")"
                             "?.textContent.includes('milk') === true;", f"the typing goes into the block of {what}",
                             state=EDITOR)
                # A crash reloads the page at once; the editor still being there a moment later with
                # the typing in it shows there was none.
                time.sleep(0.5)
                self.check(CRASHED in self.program.log_text(), False, f"the web process crashed after {what}")
                self.check(self.read("main", "return document.querySelector('.note-dialog') !== null;"), True,
                           f"the editor is gone after {what}")
                press("Escape")
                # The prompt's third button (Keep editing, Discard, Save); the foot before it has two.
                self.wait_in("main", "return document.querySelector('.note-dialog .dialog-foot .btn:nth-of-type(3)')"
                             " !== null;", "the unsaved-changes prompt shows")
                self.click("main", ".note-dialog .dialog-foot .btn:nth-of-type(2)")
                self.wait_in("main", "return document.querySelector('.note-dialog') === null;",
                             "the editor closes on Discard")


# Notes by the kind of their last block, and each as stored once "eggs" was typed right after
# opening it.
PICTURE_SOURCE = "cvimg:" + "0f" * 32
LAST_BLOCKS = (
    ("a paragraph", "Things to buy", "Things to buyeggs"),
    ("a bulleted list", "Things to buy:\n\n- milk\n- bread", "Things to buy:\n\n- milk\n- breadeggs"),
    # Every block stays as it was written, in forms the editor writes otherwise: the typing goes into
    # the list's own text.
    ("a list of asterisks", "Things _to_ buy &amp; get:\n\n````\n```\n````\n\n* milk\n* bread",
     "Things _to_ buy &amp; get:\n\n````\n```\n````\n\n* milk\n* breadeggs"),
    ("a numbered list", "1. milk\n2. bread", "1. milk\n2. breadeggs"),
    ("a checklist", "- [ ] milk\n- [x] bread", "- [ ] milk\n- [x] breadeggs"),
    ("a quotation", "> milk", "> milkeggs"),
    ("a code block", "```\nmilk\n```", "```\nmilkeggs\n```"),
    ("a heading", "# Shopping", "# Shoppingeggs"),
    ("a horizontal rule", "milk\n\n---", "milk\n\n---\n\neggs"),
    ("a picture", f"milk\n\n![]({PICTURE_SOURCE})", f"milk\n\n![]({PICTURE_SOURCE})\n\neggs"),
)


class CaretOnOpening(NotesJourney):
    def test_what_is_typed_right_after_opening_a_note_goes_at_the_end_of_its_last_block(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        self.open_notes_with_the_hotkey()
        for what, body, typed in LAST_BLOCKS:
            with self.subTest(what):
                made = self.read("main", f"return (await window.__CV__.invoke('notes_create', "
                                         f"{{ title: {what!r}, body: {body!r} }})).id;")
                self.wait_in("main", f"return document.querySelector('.note .note-heading')?.textContent === {what!r};",
                             f"the row of the note ending with {what} shows first", state=PAGE_TEXT)
                self.click("main", ".note .note-open")
                self.wait_in("main", FOCUS_IN_BODY, f"the body of the note ending with {what} has the focus")
                type_text("eggs")
                press("ctrl+s")
                self.wait_in("main", "return document.querySelector('.note-dialog') === null;",
                             "the editor closes on saving")
                stored = {id: text for id, _, text in self.notes()}[made]
                self.check(stored, typed, f"the typing went elsewhere in the note ending with {what}")
        self.check("mismatched transaction" in self.program.log_text(), False,
                   "an opening logged a transaction the editor refused")


# Drags of a word selected with a double click, each from the body as it stands to its start or its end, at
# the first, second and third showing of the window.
DRAGS = (("two", "end"), ("three", "start"), ("four", "end"))
LETTERS_READ = """
    const body = document.querySelector('.note-dialog .note-rich');
    return body === null ? null : body.textContent.replace(/\\s+/g, '');"""


class DragMovesText(NotesJourney):
    def place(self, word):
        """Where in the window a word of the open body is drawn, at its middle; with "start" or "end", at the
        left edge of the body's first letter or just after its last."""
        return self.read("main", f"""
            const walker = document.createTreeWalker(document.querySelector('.note-dialog .note-rich'),
                                                     NodeFilter.SHOW_TEXT);
            const texts = [];
            for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) texts.push(node);
            const box = (node, from, to) => {{
              const range = document.createRange();
              range.setStart(node, from);
              range.setEnd(node, to);
              return range.getBoundingClientRect();
            }};
            const middle = (r) => Math.round(r.top + r.height / 2);
            if ({word!r} === 'start') {{ const r = box(texts[0], 0, 1); return [Math.round(r.left) + 1, middle(r)]; }}
            if ({word!r} === 'end') {{
              const last = texts.at(-1), r = box(last, last.length - 1, last.length);
              return [Math.round(r.right) + 3, middle(r)];
            }}
            for (const node of texts)
              for (const found of node.textContent.matchAll(/\\S+/g))
                if (found[0] === {word!r}) {{
                  const r = box(node, found.index, found.index + found[0].length);
                  return [Math.round((r.left + r.right) / 2), middle(r)];
                }}
            return null;""")

    def test_dragging_selected_words_moves_them(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        self.open_notes_with_the_hotkey()
        made = self.read("main", "return (await window.__CV__.invoke('notes_create', "
                                 "{ title: 'Words', body: 'one two three four five' })).id;")
        self.wait_in("main", "return document.querySelector('.note .note-heading')?.textContent === 'Words';",
                     "the note's row shows", state=PAGE_TEXT)
        self.click("main", ".note .note-open")
        self.wait_in("main", FOCUS_IN_BODY, "the opened note's body has the focus")
        # The body's letters without its blanks: a drop right at a word's edge joins the word to it.
        letters = "onetwothreefourfive"
        # One drag at each showing of the window, saved each time.
        for word, to in DRAGS:
            window = wait_for_window("Corvantis")
            x, y = self.place(word)
            xdotool("mousemove", "--window", window, str(x), str(y))
            xdotool("click", "--repeat", "2", "--delay", "80", "1")
            self.wait_in("main", f"return window.getSelection().toString().trim() === {word!r};",
                         f"a double click selects {word!r}", state="return window.getSelection().toString();")
            # Held once the double click is over (a press sooner is a triple click), moved in small steps as
            # a hand moves, and let go there.
            time.sleep(0.8)
            to_x, to_y = self.place(to)
            xdotool("mousedown", "1")
            steps = 12
            for step in range(1, steps + 1):
                xdotool("mousemove", "--window", window, str(x + (to_x - x) * step // steps),
                        str(y + (to_y - y) * step // steps))
                time.sleep(0.05)
            time.sleep(0.2)
            xdotool("mouseup", "1")
            rest = letters.replace(word, "", 1)
            letters = word + rest if to == "start" else rest + word
            try:
                self.wait_in("main", f"return (() => {{ {LETTERS_READ} }})() === {letters!r};",
                             f"the body reads {letters!r} after dragging {word!r} to its {to}", state=LETTERS_READ)
            except AssertionError as failed:
                raise Fault(str(failed)) from None
            press("ctrl+s")
            self.wait_in("main", "return document.querySelector('.note-dialog') === null;",
                         "the editor closes on saving")
            stored = {id: text for id, _, text in self.notes()}[made]
            self.check(re.sub(r"\s+", "", stored), letters,
                       f"the stored body {stored!r} differs from what the drags made")
            # The window closed and shown again with its hotkey, the note opened again for the next drag.
            press("alt+F4")
            wait_hidden("Corvantis")
            self.open_notes_with_the_hotkey()
            self.click("main", ".note .note-open")
            self.wait_in("main", FOCUS_IN_BODY, "the opened note's body has the focus")


def shown_tooltips():
    """The program's tooltip windows on the screen now: GTK draws a tooltip as a window of its own."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=WAIT_S).stdout
    found = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
        kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True,
                              timeout=WAIT_S).stdout
        if "_NET_WM_WINDOW_TYPE_TOOLTIP" in kind and is_viewable(window):
            found.append(window)
    return found


class TooltipGoesWithDialog(NotesJourney):
    def test_the_delete_buttons_tooltip_is_not_over_its_confirmation(self):
        self.reading_in("main")
        self.session.finish_onboarding()
        self.open_notes_with_the_hotkey()
        self.read("main", "await window.__CV__.invoke('notes_create', { title: 'Milk', body: 'and bread' }); "
                          "return null;")
        self.wait_in("main", "return document.querySelector('.note .delete') !== null;", "the note's row shows")
        window = wait_for_window("Corvantis")
        x, y = self.read("main", "const r = document.querySelector('.note .delete').getBoundingClientRect(); "
                                 "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
        # Clicked once its tooltip shows, then clicked at once; each time the hand still moves a little over
        # the confirmation.
        for wait_for_tooltip in (True, False):
            xdotool("mousemove", "--window", window, str(x - 1), str(y))
            xdotool("mousemove", "--window", window, str(x), str(y))
            if wait_for_tooltip:
                wait_until(lambda: shown_tooltips() != [], "the delete button's tooltip shows", WAIT_S)
            xdotool("click", "1")
            self.wait_in("main", "return document.querySelector('.confirm-dialog') !== null;",
                         "the confirmation shows")
            seen = []
            for step in range(8):
                xdotool("mousemove", "--window", window, str(x + step), str(y + step // 2))
                time.sleep(0.25)
                seen += shown_tooltips()
            self.check(seen, [], "a tooltip shows over the confirmation")
            press("Escape")
            self.wait_in("main", "return document.querySelector('.confirm-dialog') === null;",
                         "the confirmation goes on Escape")
            xdotool("mousemove", "--window", window, "5", "5")


class QuickNoteSteps:
    def show_quick_note(self):
        shown = self.program.run("show", "quick-note")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        return wait_for_window("Quick note")


class QuickNote(QuickNoteSteps, Journey):

    def test_a_quick_note_shown_again_after_escape_keeps_every_key_typed(self):
        self.show_quick_note()
        self.wait_in("note-popup", "return document.visibilityState === 'visible' && "
                     "document.activeElement?.matches('.popup-input') === true;",
                     "the quick note's field has the focus")
        press("Escape")
        wait_hidden("Quick note")

        # Typed as soon as the popup is back with the focus, as a person does who knows it; put
        # away once more halfway, and finished at the third showing.
        first, rest = THOUGHT.split(" ", 1)
        self.show_quick_note()
        type_text(first)
        press("Escape")
        wait_hidden("Quick note")
        self.show_quick_note()
        type_text(" " + rest)
        press("Return")
        wait_until(lambda: self.notes() != [], "the quick note is stored", WAIT_S)
        self.check([body for _, _, body in self.notes()], [THOUGHT],
                   "the stored quick note differs from what was typed")
        wait_hidden("Quick note")


# A pasted log, big enough that the database needs room it has not got spare.
PASTED_LOG = "".join(f"line {n:06d} of the build log\n" for n in range(12000))
DISK_FULL_FR = "Le disque est plein, donc Corvantis n’a pas pu enregistrer. Libérez de l’espace et réessayez."
HINT_SHOWN = "document.querySelector('.popup-hint.error')?.textContent ?? null"
HINT = f"return {HINT_SHOWN};"


def fill(disk):
    """The disk filled by a file of the journey's own, to its last byte; the file is answered."""
    filler = os.path.join(disk, "filler")
    with open(filler, "ab", buffering=0) as out:
        size = 1 << 20
        while size > 0:
            try:
                out.write(b"x" * size)
            except OSError:
                size //= 2
    return filler


class QuickNoteOnAFullDisk(QuickNoteSteps, Journey):
    """A French user's quick note, with a log pasted into it, saved while the disk is full."""

    def prepare_program(self, program):
        program.use_language("fr_FR.UTF-8")

    def test_a_quick_note_saved_on_a_full_disk_says_so_and_is_saved_once_there_is_room(self):
        disk = os.environ.get("CV_SMALL_DISK")
        self.assertTrue(disk, "the journey runs on a small disk of its own (tests/support/on-a-small-disk.sh)")
        xclip_copy(PASTED_LOG)
        wait_until(lambda: any(content == PASTED_LOG for _, content in self.history()), "the copy is recorded",
                   WAIT_S)
        self.show_quick_note()
        self.wait_in("note-popup", "return document.activeElement?.matches('.popup-input') === true;",
                     "the quick note's field has the focus")
        type_text(THOUGHT)
        press("shift+Return")
        press("ctrl+v")
        self.wait_in("note-popup", f"return document.querySelector('.popup-input').value.length === "
                     f"{len(THOUGHT) + 1 + len(PASTED_LOG)};", "the log is pasted")

        filler = fill(disk)
        self.addCleanup(lambda: os.path.exists(filler) and os.unlink(filler))
        press("Return")
        self.wait_in("note-popup", f"return ({HINT_SHOWN}) !== null;", "the popup says why the note was not saved",
                     state=HINT)
        self.check(self.read("note-popup", HINT), DISK_FULL_FR, "the popup's words for a full disk")
        self.check(self.notes(), [], "a note was stored on the full disk")
        self.check(self.read("note-popup", "return document.querySelector('.popup-input').value;"),
                   f"{THOUGHT}\n{PASTED_LOG}", "what was typed and pasted is no longer in the popup")

        os.unlink(filler)
        press("Return")
        wait_until(lambda: self.notes() != [], "the quick note is stored once there is room", WAIT_S)
        self.check([body for _, _, body in self.notes()], [f"{THOUGHT}\n{PASTED_LOG}".strip()],
                   "the stored quick note differs from what was typed and pasted")
        wait_hidden("Quick note")
        # The log is on the full disk too: its lines wait for room and are then written whole.
        self.program.wait_for_log("reason=disk_full", timeout=WAIT_S)
        cut = [line for line in self.program.log_text().splitlines() if not re.match(r"\d{4}-\d\d-\d\dT", line)]
        self.check(cut, [], "lines of the log that a full disk cut")


if __name__ == "__main__":
    main()
