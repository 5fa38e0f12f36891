"""Clipboard history and paste-back in the real program, on a desktop with a window manager:
what other programs copy lands in the history and the tab, a password manager's secret and the
program's own sensitive write do not, and an entry picked while the popup is up (by the page or
with the keys after the hotkey) is typed into the window that had the focus before it.
WebKitWebDriver starts the program, so its page calls the commands as the popup's would."""
import os
import shutil
import sqlite3
import subprocess
import unittest

from program import WithWindowManager, has_focus, holds_for, png, shown_window, start_ready, visible_windows, wait_until, xclip_copy, xdotool
from webdriver import MAIN_PAGE, WithSessionPerTest, needs_webdriver

OWNER = os.environ.get("CV_CLIP_OWNER_FIXTURE")
PASTE_TARGET = os.environ.get("CV_PASTE_TARGET")


@needs_webdriver
@unittest.skipIf(shutil.which("xclip") is None, "xclip is not installed (scripts/setup installs it)")
@unittest.skipIf(not OWNER or not PASTE_TARGET, "run by ctest, which names the helper programs")
class ClipboardTest(WithSessionPerTest, WithWindowManager, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.session.navigate(MAIN_PAGE)
        self.children = []

    def tearDown(self):
        for child in self.children:
            child.kill()
            child.wait()

    def start(self, *command):
        child, lines = start_ready(*command)
        self.children.append(child)
        return lines

    def rows(self):
        """The history as (id, kind, content), newest first."""
        with sqlite3.connect(self.program.data_dir / "corvantis.db") as db:
            return db.execute("SELECT id, kind, content FROM clip_entries "
                              "ORDER BY last_copied_at DESC, id DESC").fetchall()

    def texts(self):
        return [content for _, _, content in self.rows()]

    def invoke(self, command, args):
        return self.session.run(f"""
            try {{ return {{ ok: await window.__CV__.invoke({command!r}, {args}) }}; }}
            catch (e) {{ return {{ refused: e }}; }}""")

    def test_copies_land_in_the_history_a_secret_does_not_and_a_pick_is_typed_into_the_window_before(self):
        p = self.program
        p.wait_for_log("INFO corvantis_lib::clipboard: clipboard watcher started backend=x11")

        xclip_copy("copied with xclip")
        wait_until(lambda: self.texts() == ["copied with xclip"], "the copy is in the history")
        self.assertEqual(self.rows()[0][1], "text")

        # A password manager marks its copy; the text after it shows the watcher has moved past it.
        self.start(OWNER, "UTF8_STRING:hunter2", "x-kde-passwordManagerHint:secret")
        xclip_copy("after the secret")
        wait_until(lambda: self.texts()[0] == "after the secret", "the next copy is in the history")
        self.assertEqual(self.texts(), ["after the secret", "copied with xclip"])

        # Another program's window has the focus when the popup opens.
        typed = self.start(PASTE_TARGET)
        target = shown_window("Paste target")
        wait_until(lambda: xdotool("getactivewindow").stdout.strip() == target, "the paste target has the focus")
        toggled = p.run("toggle", "clipboard")
        self.assertEqual(toggled.returncode, 0, toggled.stderr)
        wait_until(lambda: visible_windows("Clipboard"), "the popup is shown")
        wait_until(lambda: has_focus("Clipboard"), "the popup has the focus")

        entry = next(row_id for row_id, _, content in self.rows() if content == "copied with xclip")
        self.assertEqual(self.invoke("clip_paste", f"{{ id: {entry} }}"), {"ok": None})
        wait_until(lambda: "received: copied with xclip" in typed.seen(), "the text is typed into the paste target")
        self.assertEqual(typed.seen(), ["ready", "received: copied with xclip"])
        self.assertEqual(visible_windows("Clipboard"), [])
        self.assertEqual(xdotool("getactivewindow").stdout.strip(), target)
        p.wait_for_log("INFO corvantis_lib::commands::clipboard: auto-pasted")
        # The program's own write is not recorded again; the entry moved to the top.
        self.assertEqual(self.texts(), ["copied with xclip", "after the secret"])
        self.assertNotIn("auto-paste failed", p.log_text())

    def test_a_recorded_copy_stays_on_the_clipboard_when_its_program_ends_and_a_secret_does_not(self):
        p = self.program
        p.wait_for_log("INFO corvantis_lib::clipboard: clipboard watcher started backend=x11")

        def clipboard_text():
            out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                                 timeout=30)
            return out.stdout if out.returncode == 0 else None

        copier, _ = start_ready(OWNER, "UTF8_STRING:copied, then the program ended")
        wait_until(lambda: self.texts() == ["copied, then the program ended"], "the copy is in the history")
        copier.kill()
        copier.wait()
        wait_until(lambda: clipboard_text() == "copied, then the program ended", "the copy is offered again")
        p.wait_for_log("INFO corvantis_lib::clipboard: clipboard offered again after its owner left id=1")
        self.assertEqual(self.texts(), ["copied, then the program ended"])

        secret, _ = start_ready(OWNER, "UTF8_STRING:hunter2", "x-kde-passwordManagerHint:secret")
        wait_until(lambda: clipboard_text() == "hunter2", "the secret is on the clipboard")
        secret.kill()
        secret.wait()
        wait_until(lambda: clipboard_text() is None, "the clipboard is empty once the secret's program ended")
        # Changes are handled in order: once a later copy is in the history, the secret's going was seen.
        xclip_copy("a later copy")
        wait_until(lambda: self.texts()[0] == "a later copy", "the later copy is in the history")
        self.assertEqual(self.texts(), ["a later copy", "copied, then the program ended"])
        self.assertEqual(p.log_text().count("clipboard offered again"), 1)

    def test_a_copied_picture_lists_its_thumbnail_by_address_and_the_page_loads_it_from_there(self):
        self.program.wait_for_log("INFO corvantis_lib::clipboard: clipboard watcher started backend=x11")
        xclip_copy(png(640, 320, (200, 40, 40)), target="image/png")
        wait_until(lambda: [kind for _, kind, _ in self.rows()] == ["image"], "the picture is in the history")
        with sqlite3.connect(self.program.data_dir / "corvantis.db") as db:
            entry_id, blob, thumb = db.execute("SELECT id, blob, thumb FROM clip_entries").fetchone()
        address = f"/clip-thumb/{entry_id}/{blob}"
        seen = self.session.run(f"""
            const [entry] = await window.__CV__.invoke('clip_list', {{ limit: 10 }});
            const picture = new Image();
            const loaded = new Promise((resolve) => {{ picture.onload = () => resolve(true);
                                                       picture.onerror = () => resolve(false); }});
            picture.src = entry.thumb;
            const answer = await fetch(entry.thumb);
            const other = await fetch({f"/clip-thumb/{entry_id}/{'0' * 32}.png"!r}).then((r) => r.status, () => 'failed');
            return {{ thumb: entry.thumb, loaded: await loaded, size: [picture.naturalWidth, picture.naturalHeight],
                      type: answer.headers.get('Content-Type'), caching: answer.headers.get('Cache-Control'),
                      bytes: (await answer.arrayBuffer()).byteLength, other }};""")
        self.assertEqual(seen, {"thumb": address, "loaded": True, "size": [320, 160], "type": "image/png",
                                "caching": "max-age=31536000, immutable", "bytes": len(thumb), "other": "failed"})

    def page_texts(self, selector):
        return self.session.run(f"return [...document.querySelectorAll({selector!r})].map((e) => e.textContent);")

    def test_copies_show_in_the_tab_the_hotkey_popup_pastes_the_picked_row_and_a_sensitive_write_is_marked(self):
        p = self.program
        p.wait_for_log("INFO corvantis_lib::clipboard: clipboard watcher started backend=x11")
        xclip_copy("copied first")
        wait_until(lambda: self.texts() == ["copied first"], "the first copy is in the history")
        xclip_copy("copied second")
        wait_until(lambda: self.texts() == ["copied second", "copied first"], "the second copy is in the history")

        # A first start greets with the welcome screen; past it, the tab lists both, newest first.
        self.wait_for("return document.querySelector('.welcome .btn.primary') !== null;", "the welcome screen showed")
        self.session.run("document.querySelector('.welcome .btn.primary').click(); return null;")
        self.wait_for("return document.querySelector('.tab[data-tab=\"clipboard\"]') !== null;", "the tab bar showed")
        self.session.open_tab("clipboard")
        wait_until(lambda: self.page_texts(".clip-history .clip-content") == ["copied second", "copied first"],
                   "the tab lists both copies")

        self.assertEqual(self.invoke("clip_set_auto_paste", "{ enabled: true }"), {"ok": None})
        typed = self.start(PASTE_TARGET)
        target = shown_window("Paste target")
        wait_until(lambda: xdotool("getactivewindow").stdout.strip() == target, "the paste target has the focus")

        # The hotkey opens the popup over it; Down picks the older copy and Enter pastes it there.
        xdotool("key", "super+alt+v")
        wait_until(lambda: visible_windows("Clipboard"), "the popup is shown")
        wait_until(lambda: has_focus("Clipboard"), "the popup has the focus")
        xdotool("key", "Down")
        xdotool("key", "Return")
        wait_until(lambda: "received: copied first" in typed.seen(), "the older copy is typed into the paste target")
        self.assertEqual(typed.seen(), ["ready", "received: copied first"])
        wait_until(lambda: visible_windows("Clipboard") == [], "the popup hid")
        self.assertEqual(self.texts(), ["copied first", "copied second"])

        # A sensitive write from the page offers the password manager's marker and stays out of the history.
        self.assertEqual(self.invoke("clipboard_write", "{ text: 'hunter2', sensitive: true }"), {"ok": None})
        targets = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"], capture_output=True,
                                 text=True, timeout=30)
        self.assertIn("x-kde-passwordManagerHint", targets.stdout.split())
        marker = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "x-kde-passwordManagerHint"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(marker.stdout, "secret")
        # Changes within 1.5 s of the program's own write count as that write; past them, another
        # program's copy is recorded, and the history holds no trace of the secret.
        holds_for(lambda: self.texts() == ["copied first", "copied second"],
                  "the history without the secret, through the own-write window", 2)
        xclip_copy("after the write")
        wait_until(lambda: self.texts()[0] == "after the write", "the next copy is in the history")
        self.assertEqual(self.texts(), ["after the write", "copied first", "copied second"])

    def test_a_hidden_tab_draws_the_copies_made_meanwhile_only_once_it_is_shown(self):
        p = self.program
        p.wait_for_log("INFO corvantis_lib::clipboard: clipboard watcher started backend=x11")
        xclip_copy("copied before")
        wait_until(lambda: self.texts() == ["copied before"], "the first copy is in the history")
        self.wait_for("return document.querySelector('.welcome .btn.primary') !== null;", "the welcome screen showed")
        self.session.run("document.querySelector('.welcome .btn.primary').click(); return null;")
        self.wait_for("return document.querySelector('.tab[data-tab=\"clipboard\"]') !== null;", "the tab bar showed")
        self.session.open_tab("clipboard")
        wait_until(lambda: self.page_texts(".clip-history .clip-content") == ["copied before"], "the tab lists it")

        # What the hidden page changes in its list is counted.
        self.session.run("""window.cvChanges = 0;
            new MutationObserver((changes) => { window.cvChanges += changes.length; })
              .observe(document.querySelector('.clip-history'), { childList: true, subtree: true, characterData: true });
            return null;""")
        p.run("toggle", "main")
        self.wait_for("return document.visibilityState === 'hidden';", "the main window hid")
        for i in range(3):
            xclip_copy(f"copied while hidden {i}")
            wait_until(lambda: self.texts()[0] == f"copied while hidden {i}", f"copy {i} is in the history")
        holds_for(lambda: self.session.run("return window.cvChanges;") == 0, "the hidden list left as it was", 1)

        p.run("show", "main")
        self.wait_for("return document.visibilityState === 'visible';", "the main window shows")
        wait_until(lambda: self.page_texts(".clip-history .clip-content") == [
            "copied while hidden 2", "copied while hidden 1", "copied while hidden 0", "copied before"],
            "the shown tab lists every copy")


if __name__ == "__main__":
    unittest.main(verbosity=2)
