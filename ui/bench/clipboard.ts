// The clipboard screens in Chromium with the fake bridge: the tab's 500 rows (100 with
// thumbnails) drawn after a change event, the popup's 50 rows redrawn after a listing's answer
// and after an arrow key, and "window://shown" to the focused search field. The rows are timed
// from the answer's arrival in the page, so the fake bridge's round trip (the whole history
// serialised through the browser's protocol) is not counted as the screens' drawing.
//   vite-node bench/clipboard.ts   (CV_UI_DIST names the production build)
import type { Page } from "playwright-core";
import { FakeHistory, image, text } from "../tests/ui/clip_fake";
import { FakeNative, launchChromium, serveBuild } from "../tests/ui/harness";

const ROUNDS = 10;
const TAB_GOAL_MS = 100;
const FRAME_MS = 16;
const SHOWN_GOAL_MS = 30;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

interface Drawn {
  // From the event's delivery until the frame that shows the rows is drawn.
  total: number;
  // From the listing's answer reaching the page until then: the screen's own work alone.
  draw: number;
}

// Delivers the event and waits until `count` rows are drawn, the first holding `mark`.
function drawn(page: Page, event: string, payload: unknown, selector: string, count: number, mark: string) {
  return page.evaluate(
    ([e, p, s, n, m]) =>
      new Promise<Drawn>((resolve) => {
        performance.clearMarks("cv-fake:answered:clip_list");
        const start = performance.now();
        window.__CV_FAKE__.deliver(e as string, p);
        const check = () => {
          const rows = document.querySelectorAll(s as string);
          if (rows.length === n && (m === "" || rows[0].textContent?.includes(m as string)))
            // This callback runs in the frame that shows the rows, before its drawing; a task
            // queued from it runs once that frame is drawn.
            setTimeout(() => {
              const end = performance.now();
              const answers = performance.getEntriesByName("cv-fake:answered:clip_list");
              const answered = answers[answers.length - 1]?.startTime ?? start;
              resolve({ total: end - start, draw: end - answered });
            }, 0);
          else requestAnimationFrame(check);
        };
        check();
      }),
    [event, payload, selector, count, mark] as const,
  );
}

async function main(): Promise<number> {
  const browser = await launchChromium();
  const tab: Drawn[] = [];
  const query: Drawn[] = [];
  const arrow: number[] = [];
  const shown: number[] = [];
  try {
    const context = await browser.newContext();
    await serveBuild(context);
    const native = new FakeNative(context);
    const history = new FakeHistory(native);
    history.changed = () => {};
    for (let i = 0; i < 500; i++)
      history.entries.push(i % 5 === 0 ? image() : text(`entry ${i} ${"x".repeat(i % 300)}`));

    const main = await native.open("main");
    await main.locator('.tab[data-tab="clipboard"]').click();
    await main.waitForFunction(() => document.querySelectorAll(".clip-history > li").length === 500);
    for (let i = 0; i <= ROUNDS; i++) {
      history.entries.unshift(text(`round ${i}`, { lastCopiedAt: Date.now() + 1000 + i }));
      history.entries.pop();
      const ms = await drawn(main, "clipboard://changed", null, ".clip-history > li", 500, `round ${i}`);
      if (i > 0) tab.push(ms);
    }

    const popup = await native.open("clip-popup");
    await popup.waitForFunction(() => document.querySelectorAll(".clip-list > li").length === 50);
    for (let i = 0; i <= ROUNDS; i++) {
      history.entries.unshift(text(`popup round ${i}`, { lastCopiedAt: Date.now() + 100_000 + i }));
      const ms = await drawn(popup, "clipboard://changed", null, ".clip-list > li", 50, `popup round ${i}`);
      if (i > 0) query.push(ms);
      const key = await popup.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const start = performance.now();
            document
              .querySelector(".popup")!
              .dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          }),
      );
      if (i > 0) arrow.push(key);
      const focus = await popup.evaluate(
        () =>
          new Promise<number>((resolve) => {
            (document.activeElement as HTMLElement | null)?.blur();
            const start = performance.now();
            window.__CV_FAKE__.deliver("window://shown", { sentAtMs: 1, shownAtMs: 2, tab: null });
            const check = () => {
              if (document.activeElement?.classList.contains("popup-search")) resolve(performance.now() - start);
              else requestAnimationFrame(check);
            };
            check();
          }),
      );
      if (i > 0) shown.push(focus);
    }
  } finally {
    await browser.close();
  }
  const tabDraw = median(tab.map((d) => d.draw));
  const queryDraw = median(query.map((d) => d.draw));
  console.log(
    `Chromium, clipboard tab: 500 rows (100 thumbnails) drawn from the listing's answer: median ${tabDraw.toFixed(1)} ms ` +
      `(goal under ${TAB_GOAL_MS} ms); from the change event, the fake bridge's round trips included: ${median(tab.map((d) => d.total)).toFixed(1)} ms`,
  );
  console.log(
    `clipboard popup: 50 rows redrawn from the answer: median ${queryDraw.toFixed(1)} ms (goal one ${FRAME_MS} ms frame; ` +
      `${median(query.map((d) => d.total)).toFixed(1)} ms with the round trips); after an arrow key: median ${median(arrow).toFixed(1)} ms (goal one ${FRAME_MS} ms frame)`,
  );
  console.log(
    `clipboard popup: "window://shown" to the focused search: median ${median(shown).toFixed(1)} ms (goal under ${SHOWN_GOAL_MS} ms)`,
  );
  return tabDraw < TAB_GOAL_MS && queryDraw <= FRAME_MS && median(arrow) <= FRAME_MS && median(shown) < SHOWN_GOAL_MS
    ? 0
    : 1;
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(err);
    process.exit(1);
  },
);
