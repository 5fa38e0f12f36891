// The notes screens in Chromium with the fake bridge: the first frame with rows of 500 notes
// of 2 KiB after a "notes://changed" (the rows below follow in later tasks), a keystroke in the
// search field with those rows shown, and the editor ready on a 30 KiB body, the most
// it opens rich.
//   vite-node bench/notes.ts   (CV_UI_DIST names the production build)
import { FakeNative, launchChromium, serveBuild } from "../tests/ui/harness";
import { FakeNotes, noteRecord } from "../tests/ui/notes_fake";

const ROUNDS = 10;
const LIST_GOAL_MS = 50;
const KEY_GOAL_MS = 16;
const EDITOR_GOAL_MS = 200;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function bodyOf(bytes: number, seed: number): string {
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const line =
      i % 7 === 0
        ? `## Part ${seed}.${i}`
        : i % 3 === 0
          ? `- item **${i}** of note ${seed}`
          : `Line ${i} of note ${seed} with *some* words to read and search.`;
    lines.push(line);
    size += line.length + 2;
  }
  return lines.join("\n\n");
}

async function main(): Promise<number> {
  const browser = await launchChromium();
  const list: number[] = [];
  const keys: number[] = [];
  const editor: number[] = [];
  try {
    const context = await browser.newContext();
    await serveBuild(context);
    const native = new FakeNative(context);
    const notes = new FakeNotes(native);
    const many = Array.from({ length: 500 }, (_, i) =>
      noteRecord(`n${i}`, {
        title: i % 2 ? `Note ${i}` : "",
        body: bodyOf(2048, i),
        updatedAt: Date.now() - i * 60_000,
      }),
    );
    const big = noteRecord("big", { title: "Big", body: bodyOf(30 * 1024, 0), pinned: true });
    const page = await native.open("main");
    await page.waitForFunction(() => window.__CV_FAKE__.listening("notes://changed") > 0);
    // The list's draw alone: from the answer's arrival in the page to the end of the first frame
    // that shows the rows. The measured answers come from the page itself, as the JSON text the
    // shell would hand it, parsed before the arrival is taken: through the fake bridge, the page's
    // task goes on with the bridge's own work on a megabyte for 10 to 40 ms after the answer has
    // arrived, which is no part of the draw.
    type Held = {
      __cvNative: (cmd: string, args: unknown) => Promise<unknown>;
      __listArrived: number;
      __holdsList: boolean;
    };
    await page.evaluate((text) => {
      const bridge = window as unknown as Held;
      const real = bridge.__cvNative;
      bridge.__cvNative = (cmd, args) => {
        if (cmd !== "notes_list" || !bridge.__holdsList) return real(cmd, args);
        bridge.__holdsList = false;
        return new Promise((resolve) =>
          setTimeout(() => {
            const value: unknown = JSON.parse(text);
            bridge.__listArrived = performance.now();
            resolve({ ok: true, value });
          }, 0),
        );
      };
    }, JSON.stringify(many));
    for (let i = 0; i < ROUNDS; i++) {
      notes.live.splice(0, notes.live.length);
      await page.evaluate(() => window.__CV_FAKE__.deliver("notes://changed", null));
      await page.waitForFunction(() => document.querySelectorAll(".note").length === 0);
      notes.live.push(...many);
      list.push(
        await page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const bridge = window as unknown as Held;
              // The first rows are drawn in the answer's task, the rest in the tasks after it.
              const list = () => document.querySelectorAll(".note").length > 0;
              const observer = new MutationObserver(() => {
                if (!list()) return;
                observer.disconnect();
                // A task queued from the next animation frame runs once that frame is drawn.
                requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - bridge.__listArrived), 0));
              });
              observer.observe(document.body, { childList: true, subtree: true });
              bridge.__holdsList = true;
              window.__CV_FAKE__.deliver("notes://changed", null);
            }),
        ),
      );
    }
    await page.locator(".search").focus();
    for (let i = 0; i < ROUNDS; i++) {
      await page.evaluate(() => {
        const search = document.querySelector<HTMLInputElement>(".search")!;
        (window as unknown as { __key: Promise<number> }).__key = new Promise((resolve) => {
          let start = 0;
          search.addEventListener("keydown", () => (start = performance.now()), { once: true, capture: true });
          search.addEventListener("input", () => setTimeout(() => resolve(performance.now() - start), 0), {
            once: true,
          });
        });
      });
      await page.keyboard.press(i % 2 ? "Backspace" : "x");
      keys.push(await page.evaluate(() => (window as unknown as { __key: Promise<number> }).__key));
    }
    await page.keyboard.press("Escape");
    notes.live.push(big);
    await page.evaluate(() => window.__CV_FAKE__.deliver("notes://changed", null));
    await page.waitForFunction(() => document.querySelector(".note-heading")?.textContent === "Big");
    for (let i = 0; i <= ROUNDS; i++) {
      // From the click to the end of the first frame that shows the body.
      const ms = await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const start = performance.now();
            const observer = new MutationObserver(() => {
              if (!document.querySelector(".note-dialog .note-rich h2")) return;
              observer.disconnect();
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
            });
            observer.observe(document.body, { childList: true, subtree: true });
            document.querySelector<HTMLButtonElement>(".note-open")!.click();
          }),
      );
      if (i > 0) editor.push(ms); // the first one fetches the editor's script
      await page.locator(".note-dialog .btn", { hasText: "Close" }).click();
      await page.waitForSelector(".note-dialog", { state: "detached" });
    }
  } finally {
    await browser.close();
  }
  const [l, k, e] = [median(list), median(keys), median(editor)];
  console.log(
    `Chromium, 500 notes of 2 KiB: the first frame with rows from the answer's arrival: median ${l.toFixed(1)} ms over ${ROUNDS} loads (goal under ${LIST_GOAL_MS} ms)`,
  );
  console.log(
    `keystroke in the search with 500 rows shown: median ${k.toFixed(1)} ms (goal within one ${KEY_GOAL_MS} ms frame)`,
  );
  console.log(
    `editor ready on a 30 KiB body: median ${e.toFixed(1)} ms over ${ROUNDS} openings (goal under ${EDITOR_GOAL_MS} ms)`,
  );
  return l < LIST_GOAL_MS && k < KEY_GOAL_MS && e < EDITOR_GOAL_MS ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(err);
    process.exit(1);
  },
);
