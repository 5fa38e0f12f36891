"""The clipboard with other programs, in the real release program under Xvfb:
- a slow owner: a program that answers each question a second late (our owner program, --each-after
  1000) copies a text; from its last answer to the entry committed in the database, as another
  connection to the file sees it (goal under 100 ms), and from the copy to the entry (CopyQ: 0.6 to
  2.1 s for owners of 0.3 to 1 s a question);
- a picture back: a 9.7 MB PNG copied with xclip is picked again (clip_copy); from the command to xclip
  -o holding all of its bytes, unchanged (goal under 300 ms; CopyQ: 274 ms)."""
import os
import pathlib
import random
import sqlite3
import struct
import subprocess
import sys
import threading
import time
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from goals import report  # noqa: E402
from program import Program  # noqa: E402
from webdriver import Session  # noqa: E402

OWNER = os.environ.get("CV_CLIP_OWNER", "build/release/libs/platform/cv_clip_owner_fixture")
SLOW_GOAL_MS = 100
PICTURE_GOAL_MS = 300
SLOW_COPIES = 3
PICTURES = 5


def noise_png(width, height):
    """A PNG of random pixels, which does not compress: as big as a photo of its size."""
    rng = random.Random(7)
    rows = b"".join(b"\0" + rng.randbytes(width * 3) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1)) +
            chunk(b"IEND", b""))


def committed(db, sql, args, deadline):
    """The monotonic time at which the row first showed, polled every half millisecond."""
    while True:
        row = db.execute(sql, args).fetchone()
        if row is not None:
            return time.monotonic(), row
        if time.monotonic() > deadline:
            raise AssertionError("the copy was never committed")
        time.sleep(0.0005)


def slow_owner(program, db):
    since_answer, since_copy = [], []
    for i in range(SLOW_COPIES):
        text = f"copied by a slow program {i} {time.time()}"
        answers = []
        began = time.monotonic()
        owner = subprocess.Popen([OWNER, "--each-after", "1000", f"UTF8_STRING:{text}"], stdout=subprocess.PIPE,
                                 text=True)

        def listen():
            for line in owner.stdout:
                if line.startswith("answered "):
                    answers.append(int(line.split()[1]) / 1e6)

        listener = threading.Thread(target=listen, daemon=True)
        listener.start()
        try:
            at, _ = committed(db, "SELECT id FROM clip_entries WHERE content = ?", (text,), began + 20)
        finally:
            owner.terminate()
            owner.wait()
            listener.join(timeout=5)
        before = [a for a in answers if a <= at]
        if not before:
            raise AssertionError("the entry was committed before the owner answered")
        since_answer.append((at - max(before)) * 1000)
        since_copy.append((at - began) * 1000)
    return since_answer, since_copy


def picture_back(program, db, session):
    png = noise_png(1800, 1800)
    path = program.root / "photo.png"
    path.write_bytes(png)
    subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", str(path)], timeout=30)
    _, (entry,) = committed(db, "SELECT id FROM clip_entries WHERE kind = 'image' AND byte_size = ?", (len(png),),
                            time.monotonic() + 30)
    took = []
    for _ in range(PICTURES + 1):
        subprocess.run(["xclip", "-selection", "clipboard"], input="between the picks", text=True, timeout=10)
        began = time.monotonic()
        session.run("return await window.__CV__.invoke('clip_copy', { id: %d });" % entry)
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"], capture_output=True,
                             timeout=30).stdout
        ended = time.monotonic()
        if out != png:
            raise AssertionError(f"the picture came back as {len(out)} other bytes")
        took.append((ended - began) * 1000)
    return took[1:]


def main():
    program = Program()
    session = Session(program, ["--background"])
    db = None
    try:
        session.finish_onboarding()
        db = sqlite3.connect(f"file:{program.data_dir / 'corvantis.db'}?mode=ro", uri=True, timeout=10)
        since_answer, since_copy = slow_owner(program, db)
        picture = picture_back(program, db, session)
    finally:
        if db is not None:
            db.close()
        session.close()
        program.close()
    met = report([("a 1 s-a-question owner: its last answer to the entry committed", since_answer, SLOW_GOAL_MS),
                  ("a 9.7 MB PNG picked again: clip_copy to xclip -o holding it, bytes unchanged", picture,
                   PICTURE_GOAL_MS)], "copies")
    print(f"a 1 s-a-question owner: copy to the entry committed, median {sorted(since_copy)[len(since_copy) // 2]:.0f} ms"
          " (CopyQ: 600 to 2,100 ms for owners of 0.3 to 1 s a question)")
    print("a 9.7 MB picture back on the clipboard: CopyQ 274 ms")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
