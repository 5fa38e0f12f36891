"""Every tab and both popups in every language, laid out by WebKitGTK in the real program's own windows
at the sizes the shell opens them at: nothing reaches past the window's edge or scrolls sideways, and no
text of the program's own is cut short with an ellipsis. What the user wrote or copied, a path and a
command line may be cut at their end, as their screens draw them. The program's machine has something
on every screen: notes, copies of each kind, a listening port, a Codex log and this machine's runtimes
and load. Within a note, each paragraph keeps the direction of its own words, and each line when the note
opens as Markdown text; an open check box is filled with the colour around it, in the light and the dark
scheme."""
import pathlib
import re
import subprocess
import sys
import time
import unittest

from program import png, shown_window, wait_until, xclip_copy
from webdriver import WithSession, needs_webdriver

UI = pathlib.Path(__file__).resolve().parents[2] / "ui" / "src"
# The twelve languages and the date locale each sets as the page's lang, as the pages list them.
LANGUAGES = re.findall(r'code: "([a-z]+)", name: "[^"]+", dateLocale: "([A-Za-z-]+)"',
                       (UI / "i18n" / "languages.ts").read_text())
assert len(LANGUAGES) == 12, LANGUAGES
TABS = ("notes", "clipboard", "ports", "versions", "ai", "system", "settings")
# What shows that a tab has drawn what it has to show.
READY = {"notes": ".note", "clipboard": ".clip-main", "ports": ".port-table tbody tr", "versions": ".rt-card",
         "ai": ".ai-card", "system": ".gauge-cell", "settings": ".about"}
LOREM = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip.")
ADDRESS = "https://example.org/a/very/long/path/that/goes/on/and/on/without/any/break/to/wrap/at/" + "x" * 80

# What is cut or out of the window, each named by its tag, classes and the start of its text: what reaches
# past the window's end edge or its bottom (as far as the boxes around it let it show), what scrolls
# sideways, a text cut with an ellipsis, a box that cuts off what it holds at its side, and a word broken
# over two lines. Users' own
# texts, paths and command lines may end in an ellipsis; what cuts them mid-letter is a fault all the same.
FAULTS = """
const width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
const rtl = document.documentElement.dir === 'rtl';
const theirs = '.note-heading, .clip-text, .clip-file-name, .clip-file-dir, .rt-path, .port-table .cmd';
const found = [];
const name = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${(el.textContent ?? '').trim().slice(0, 30)}"`;
// The part of an element's box that the boxes around it let show.
const shown = (el) => {
  const r = el.getBoundingClientRect();
  let [left, right, top, bottom] = [r.left, r.right, r.top, r.bottom];
  for (let up = el.parentElement; up !== null; up = up.parentElement) {
    const style = getComputedStyle(up), box = up.getBoundingClientRect();
    if (style.overflowX !== 'visible') { left = Math.max(left, box.left); right = Math.min(right, box.right); }
    if (style.overflowY !== 'visible') { top = Math.max(top, box.top); bottom = Math.min(bottom, box.bottom); }
  }
  return { left, right, top, bottom };
};
for (const el of document.querySelectorAll('#root *')) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0 || el.closest('.visually-hidden')) continue;
  const style = getComputedStyle(el);
  const box = shown(el);
  if (box.right > box.left && box.bottom > box.top) {
    const past = rtl ? -box.left : box.right - width;
    if (past > 0.5) found.push(`${name(el)} past the edge by ${Math.round(past)}px`);
    if (box.bottom - height > 0.5) found.push(`${name(el)} past the bottom by ${Math.round(box.bottom - height)}px`);
  }
  if (el.scrollWidth <= el.clientWidth + 1) continue;
  if (['auto', 'scroll'].includes(style.overflowX))
    found.push(`${name(el)} scrolls sideways by ${el.scrollWidth - el.clientWidth}px`);
  else if (style.overflowX === 'visible' || el.matches(theirs) && style.textOverflow === 'ellipsis') continue;
  else if (style.textOverflow === 'ellipsis')
    found.push(`${name(el)} cut: needs ${el.scrollWidth}px, has ${el.clientWidth}px`);
  else found.push(`${name(el)} cuts off ${el.scrollWidth - el.clientWidth}px of what it holds`);
}
// A whole word of a script that writes blanks between words (letters alone, between blanks), drawn on
// two lines: broken mid-letter.
const walker = document.createTreeWalker(document.getElementById('root'), NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
  if (node.parentElement.closest('.visually-hidden')) continue;
  for (const word of node.textContent.matchAll(/(?<=^|\\s)[\\p{sc=Latin}\\p{sc=Cyrillic}\\p{sc=Devanagari}\\p{sc=Bengali}\\p{sc=Arabic}\\p{M}]{2,30}(?=[,.;:!?]?(\\s|$))/gu)) {
    const range = document.createRange();
    range.setStart(node, word.index);
    range.setEnd(node, word.index + word[0].length);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    if (lines.size > 1) found.push(`${name(node.parentElement)} breaks "${word[0]}" over ${lines.size} lines`);
  }
}
if (document.documentElement.scrollWidth > width) found.push(`page ${document.documentElement.scrollWidth}px wide`);
return found;"""


@needs_webdriver
class FitTest(WithSession, unittest.TestCase):
    maxDiff = None

    @classmethod
    def prepare_program(cls, program):
        program.add_codex_session()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A port of our own, listened on by a program with a long command line.
        cls.listener = subprocess.Popen(
            [sys.executable, "-c", "import socket, sys; s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(); "
             "print('ready', flush=True); sys.stdin.read()", "--serve", "/srv/shop/releases/2026-12-17/public"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        cls.listener.stdout.readline()
        session = cls.session
        session.finish_onboarding()
        cls.program.wait_for_log("clipboard watcher started")
        for title, body in (("Release checklist", "- [ ] tag 0.9.1\n- [x] write the notes"),
                            ("", "Call the bank about the card ending 4417"),
                            ("Links", f"Read {ADDRESS} before the meeting"),
                            ("Lorem", LOREM)):
            session.run(f"await window.__CV__.invoke('notes_create', {{ title: {title!r}, body: {body!r} }}); "
                        "return null;")
        # Words that a box of any width but a multiple of their length ends inside.
        words = " ".join(["adipiscing"] * 12 + ["consectetur"] * 12)
        copies = ((png(64, 48, (40, 120, 200)), "image/png"), ("file:///home/ana/Pictures/trip.png\r\n"
                  "file:///etc/hosts\r\n", "text/uri-list"), (LOREM, None), (words, None),
                  ("git rebase -i HEAD~3", None))
        for count, (content, target) in enumerate(copies, 1):
            xclip_copy(content, target=target)
            wait_until(lambda: session.run("return (await window.__CV__.invoke('clip_list', { limit: 50 })).length;")
                       >= count, f"copy {count} is in the history")
        cls.views = {"main": session.handle()}
        cls.views["note-popup"] = session.new_window()
        cls.views["clip-popup"] = session.new_window()

    @classmethod
    def tearDownClass(cls):
        cls.listener.stdin.close()
        cls.listener.wait()
        super().tearDownClass()

    def in_language(self, code, locale):
        self.session.switch_to(self.views["main"])
        self.session.run(f"await window.__CV__.invoke('app_set_language', {{ language: {code!r} }}); return null;")
        for view in self.views.values():
            self.session.switch_to(view)
            self.wait_for(f"return document.documentElement.lang === {locale!r};", f"the page is in {code}")

    def test_every_tab_fits_the_main_window_in_every_language(self):
        found = {}
        self.session.switch_to(self.views["main"])
        self.session.show_main()
        for code, locale in LANGUAGES:
            self.in_language(code, locale)
            self.session.switch_to(self.views["main"])
            for tab in TABS:
                self.session.open_tab(tab)
                self.wait_for(f"return document.querySelector({READY[tab]!r}) !== null;", f"the {tab} tab drew")
                faults = self.session.run(FAULTS)
                if faults:
                    found[f"{code} {tab}"] = faults
        self.assertEqual(found, {})

    def test_both_popups_fit_in_every_language(self):
        found = {}
        for code, locale in LANGUAGES:
            self.in_language(code, locale)
            for view, target, ready in (("note-popup", "quick-note", ".popup-hint"),
                                        ("clip-popup", "clipboard", ".clip-list > li")):
                self.session.switch_to(self.views["main"])
                self.session.run(f"await window.__CV__.invoke('app_show', {{ target: {target!r} }}); return null;")
                self.session.switch_to(self.views[view])
                self.wait_for(f"return document.visibilityState === 'visible' && "
                              f"document.querySelector({ready!r}) !== null;", f"the {view} shows")
                faults = self.session.run(FAULTS)
                if faults:
                    found[f"{code} {view}"] = faults
        self.assertEqual(found, {})

    def directions_in_ar_and_en(self, title, body, opened, read):
        """What the `read` script answers in the note made of title and body, opened once in Arabic and once in
        English (opened when the `opened` selector finds something), as {"ar": …, "en": …}; and the note's
        stored body after."""
        self.session.switch_to(self.views["main"])
        self.session.show_main()
        made = self.session.run(f"return (await window.__CV__.invoke('notes_create', "
                                f"{{ title: {title!r}, body: {body!r} }})).id;")
        seen = {}
        for code, locale in (("ar", "ar"), ("en", "en-US")):
            self.in_language(code, locale)
            self.session.switch_to(self.views["main"])
            self.session.open_tab("notes")
            self.wait_for("return [...document.querySelectorAll('.note-heading')].some((h) => h.textContent === "
                          f"{title!r});", "the note's row shows")
            self.session.run("[...document.querySelectorAll('.note-open')].find((b) => b.querySelector("
                             f"'.note-heading')?.textContent === {title!r}).click(); return null;")
            self.wait_for(f"return document.querySelector({opened!r}) !== null;", "the note opened")
            seen[code] = self.session.run(read)
            self.session.run("document.querySelector('.note-dialog .btn:not(.primary):not(.danger)').click(); return null;")
            self.wait_for("return document.querySelector('.note-dialog') === null;", "the editor closed")
        stored = self.session.run(f"return (await window.__CV__.invoke('notes_list')).find((n) => n.id === {made!r}).body;")
        return seen, stored

    def test_each_paragraph_of_an_open_note_keeps_its_own_direction(self):
        body = "\n\n".join(("Written in English, with a comma.", "مرحبا بالعالم، كيف حالك؟", "- milk\n- bread",
                            "> a quotation", "123"))
        # Each block's direction, and on which side of its text a list's bullet and a quotation's bar are.
        seen, stored = self.directions_in_ar_and_en("Directions", body, ".note-dialog .note-rich > ul", """
            const body = document.querySelector('.note-dialog .note-rich');
            const side = (outer, inner) => outer.getBoundingClientRect().left < inner.getBoundingClientRect().left - 1
                ? 'left' : 'right';
            return [...body.children].map((block) => {
              const direction = getComputedStyle(block).direction;
              if (block.matches('ul')) return `list ${direction}, bullets ${side(block, block.querySelector('p'))}`;
              if (block.matches('blockquote')) return `quotation ${direction}, bar ${side(block, block.querySelector('p'))}`;
              return `${block.textContent.slice(0, 7)} ${direction}`;
            });""")
        page = {"ar": "rtl", "en": "ltr"}
        self.assertEqual(seen, {code: ["Written ltr", "مرحبا ب rtl", "list ltr, bullets left", "quotation ltr, bar left",
                                       f"123 {page[code]}"] for code in page})
        self.assertEqual(stored, body)

    def test_each_line_of_a_plain_note_keeps_its_own_direction(self):
        # Too long for the rich editor, so it opens as Markdown text, with the caret and the view at its end.
        lines = ("Written in English, with a comma.", "مرحبا بالعالم، كيف حالك؟", "- milk", "> a quotation", "", "123")
        body = "\n".join([LOREM] * 200 + list(lines))
        # Each of the last lines' direction, and on which side of its line its text starts.
        seen, stored = self.directions_in_ar_and_en("Plain directions", body, ".note-dialog .note-plain .cm-line", f"""
            const shown = [...document.querySelectorAll('.note-dialog .note-plain .cm-line')];
            return shown.slice(-{len(lines)}).map((line) => {{
              const direction = getComputedStyle(line).direction;
              if (line.textContent === '') return `(empty) ${{direction}}`;
              const text = document.createRange();
              text.selectNodeContents(line);
              const box = line.getBoundingClientRect(), words = text.getBoundingClientRect();
              const start = words.left - box.left < box.right - words.right ? 'left' : 'right';
              return `${{line.textContent.slice(0, 7)}} ${{direction}}, starts ${{start}}`;
            }});""")
        page = {"ar": ("rtl", "right"), "en": ("ltr", "left")}
        self.assertEqual(seen, {code: ["Written ltr, starts left", "مرحبا ب rtl, starts right", "- milk ltr, starts left",
                                       "> a quo ltr, starts left", f"(empty) {page[code][0]}",
                                       f"123 {page[code][0]}, starts {page[code][1]}"] for code in page})
        self.assertEqual(stored, body)


class OpenCheckBoxes:
    """Open check boxes as WebKitGTK draws them, in the program's light or dark scheme: a checklist item's in
    a note's body and the start-at-log-in switch's in Settings, each filled with the colour around it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.finish_onboarding()

    def pixel(self, window, x, y):
        """The colour drawn at x, y of the window, as (r, g, b)."""
        shot = subprocess.run(["import", "-window", window, "-crop", f"1x1+{x}+{y}", "ppm:-"], capture_output=True,
                              check=True, timeout=60).stdout
        return tuple(shot[-3:])

    def drawn_like_around(self, box, around):
        """The colour in the middle of the box the selector finds and the background of what is around it,
        once they are alike, or as they stand after a while: the page draws a frame or two after its layout."""
        where = self.session.run(f"""
            const box = document.querySelector({box!r}).getBoundingClientRect();
            // The first box out from `around` that paints a background.
            let colour = null;
            for (let up = document.querySelector({around!r}); up !== null && colour === null; up = up.parentElement) {{
              const [r, g, b, a = 1] = getComputedStyle(up).backgroundColor.match(/[\\d.]+/g).map(Number);
              if (a > 0) colour = [r, g, b];
            }}
            return {{ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2), around: colour }};""")
        window = shown_window("Corvantis")
        differ = lambda seen: max(abs(a - b) for a, b in zip(seen, where["around"]))
        deadline = time.monotonic() + 10
        seen = self.pixel(window, where["x"], where["y"])
        while differ(seen) >= 24 and time.monotonic() < deadline:
            time.sleep(0.1)
            seen = self.pixel(window, where["x"], where["y"])
        return list(seen) if differ(seen) >= 24 else where["around"], where["around"]

    def open_boxes_are_drawn_in_the_colour_around_them(self, scheme):
        self.session.show_main()
        self.wait_for(f"return matchMedia('(prefers-color-scheme: dark)').matches === {str(scheme == 'dark').lower()};",
                      f"the page is in the {scheme} scheme")
        self.session.open_tab("settings")
        self.wait_for("return document.querySelector('.settings .switch input[type=\"checkbox\"]') !== null;",
                      "the settings show")
        switch = self.drawn_like_around('.settings .switch input[type="checkbox"]:not(:checked)', ".content")
        self.session.open_tab("notes")
        self.session.run("await window.__CV__.invoke('notes_create', { title: 'Boxes', body: '- [ ] open\\n- [x] done' });"
                         "return null;")
        self.wait_for("return document.querySelector('.note-open') !== null;", "the note's row shows")
        self.session.run("document.querySelector('.note-open').click(); return null;")
        self.wait_for("return document.querySelector('.note-rich input[type=\"checkbox\"]') !== null;", "the note opened")
        item = self.drawn_like_around('.note-rich input[type="checkbox"]:not(:checked)', ".note-dialog")
        self.assertEqual({"settings": switch[0], "editor": item[0]}, {"settings": switch[1], "editor": item[1]})


@needs_webdriver
class LightCheckBoxTest(OpenCheckBoxes, WithSession, unittest.TestCase):
    def test_open_boxes_are_drawn_in_the_colour_around_them_in_the_light_scheme(self):
        self.open_boxes_are_drawn_in_the_colour_around_them("light")


@needs_webdriver
class DarkCheckBoxTest(OpenCheckBoxes, WithSession, unittest.TestCase):
    @classmethod
    def prepare_program(cls, program):
        program.env["GTK_THEME"] = "Adwaita:dark"

    def test_open_boxes_are_drawn_in_the_colour_around_them_in_the_dark_scheme(self):
        self.open_boxes_are_drawn_in_the_colour_around_them("dark")


if __name__ == "__main__":
    unittest.main()
