"""Notes in the real program, on a desktop with a window manager: a thought typed into the
quick-note popup with the keyboard becomes a note the notes tab finds, a picture pasted from the
system clipboard into its editor is stored with it, and a deletion is undone. WebKitWebDriver
starts the program and drives the main window's page; the popup is typed into as a user would."""
import re
import shutil
import sqlite3
import unittest

from program import WithWindowManager, focus_window, has_focus, png, visible_windows, wait_until, xclip_copy, xdotool
from webdriver import WithSessionPerTest, needs_webdriver

THOUGHT = "Buy oat milk tomorrow"


@needs_webdriver
@unittest.skipIf(shutil.which("xclip") is None, "xclip is not installed (scripts/setup installs it)")
class NotesTest(WithSessionPerTest, WithWindowManager, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.assertEqual(self.session.finish_onboarding(), None)
        self.wait_for("return document.querySelector('.notes .search') !== null;", "the notes tab showed")

    def live_notes(self):
        """The notes not deleted, as (id, title, body)."""
        with sqlite3.connect(self.program.data_dir / "corvantis.db") as db:
            return db.execute("SELECT id, title, body FROM notes WHERE deleted_at IS NULL ORDER BY seq").fetchall()

    def open_first_note(self):
        """The main window shown and focused, and the editor open on the first row, its body focused."""
        self.session.show_main()
        focus_window("Corvantis")
        self.session.run("document.querySelector('.note-open').click(); return null;")
        self.wait_for("return document.activeElement?.matches('.note-dialog .note-rich') === true;",
                      "the editor is ready with the focus in the body")

    def save_the_note(self):
        self.session.run("document.querySelector('.note-dialog .btn.primary').click(); return null;")
        self.wait_for("return document.querySelector('.note-dialog') === null;", "the editor closed after saving")

    def test_a_typed_quick_note_is_found_takes_a_pasted_picture_and_comes_back_after_undo(self):
        p = self.program
        shown = p.run("show", "quick-note")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        wait_until(lambda: visible_windows("Quick note"), "the quick-note popup is shown")
        wait_until(lambda: has_focus("Quick note"), "the popup has the focus")
        xdotool("type", "--delay", "30", THOUGHT)
        xdotool("key", "Return")
        wait_until(lambda: [body for _, _, body in self.live_notes()] == [THOUGHT], "the note is stored")
        wait_until(lambda: not visible_windows("Quick note"), "the popup hides after saving")
        note_id, title, _ = self.live_notes()[0]
        self.assertEqual(title, "")

        # A word of it in the notes tab's search finds its row.
        self.session.run("""
            const search = document.querySelector('.notes .search');
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(search, 'oat');
            search.dispatchEvent(new Event('input', { bubbles: true }));
            return null;""")
        self.wait_for("return [...document.querySelectorAll('.note .note-heading')].map((h) => h.textContent)"
                      f".join('|') === {THOUGHT!r};", "the search shows the note's row")

        # A picture on the system clipboard, pasted with the keyboard into the opened note.
        xclip_copy(png(3, 2, (200, 30, 30)), target="image/png")
        self.open_first_note()
        xdotool("key", "ctrl+v")
        self.wait_for("return document.querySelector('.note-dialog .note-rich img:not(.missing)') !== null;",
                      "the pasted picture shows in the body")
        self.save_the_note()
        [(saved_id, _, body)] = self.live_notes()
        self.assertEqual(saved_id, note_id)
        found = re.search(r"!\[[^\]]*\]\(cvimg:([0-9a-f]{64})\)", body)
        self.assertIsNotNone(found, body)
        self.assertTrue(body.startswith(THOUGHT), body)
        stored = list((p.data_dir / "note-images").glob(found.group(1) + ".*"))
        self.assertEqual([f.suffix for f in stored], [".png"])

        # Deleted from the list, confirmed, then undone: the note is live again in the database.
        self.session.run("document.querySelector('.note .icon.delete').click(); return null;")
        self.wait_for("return document.querySelector('.confirm-dialog') !== null;", "the confirmation shows")
        self.session.run("document.querySelector('.confirm-dialog .btn.danger-solid').click(); return null;")
        wait_until(lambda: self.live_notes() == [], "the note is deleted")
        self.wait_for("return document.querySelector('.toast button') !== null;", "the undo toast shows")
        self.session.run("document.querySelector('.toast button').click(); return null;")
        wait_until(lambda: [n[0] for n in self.live_notes()] == [note_id], "the note is back")
        self.wait_for("return document.querySelectorAll('.note').length === 1;", "the list shows it again")

    def test_a_picture_of_nearly_20_mb_copied_with_xclip_is_taken_by_the_native_paste(self):
        picture = png(2600, 2600)
        self.assertGreater(len(picture), 20_000_000)
        xclip_copy(picture, target="image/png")
        answer = self.session.run("""
            const started = performance.now();
            const id = await window.__CV__.invoke('note_image_paste');
            return { id, ms: performance.now() - started };""")
        self.assertRegex(answer["id"] or "", "^[0-9a-f]{64}$", answer)
        # Noise shrunk to 1600 x 1600 is no PNG of 1 MiB or less.
        stored = list((self.program.data_dir / "note-images").glob(answer["id"] + ".*"))
        self.assertEqual([f.suffix for f in stored], [".jpg"], f"added in {answer['ms']:.0f} ms")

    def test_a_pasted_web_table_keeps_its_cells_apart_and_a_missing_picture_says_so_in_words(self):
        missing = "e" * 64
        self.session.run(f"""
            await window.__CV__.invoke('notes_create', {{ title: 'Shopping', body: 'Things\\n\\n![](cvimg:{missing})' }});
            return null;""")
        self.wait_for("return document.querySelectorAll('.note').length === 1;", "the note's row shows")
        self.open_first_note()
        # WebKit draws an image without a source as an empty frame: the words are drawn beside it.
        words = self.session.run("""
            const box = document.querySelector('.note-rich .note-picture-missing');
            return box && box.getBoundingClientRect().height > 0 ? box.textContent : null;""")
        self.assertEqual(words, "Picture not available on this computer")

        # A table copied from a web page, as a browser offers it, pasted where the caret opened: after
        # the picture.
        xclip_copy("<meta charset='utf-8'><table><tr><th>Name</th><th>Qty</th></tr>"
                   "<tr><td>milk</td><td>2</td></tr></table>", target="text/html")
        xdotool("key", "ctrl+v")
        self.wait_for("return document.querySelector('.note-rich pre.note-source') !== null;",
                      "the pasted table shows as its Markdown")
        self.save_the_note()
        [(_, _, body)] = self.live_notes()
        self.assertEqual(body, f"Things\n\n![](cvimg:{missing})\n\n| Name | Qty |\n| --- | --- |\n| milk | 2 |")


if __name__ == "__main__":
    unittest.main(verbosity=2)
