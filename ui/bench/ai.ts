// The AI tab in Chromium with the fake bridge: an "ai://usage" event with three providers of
// five windows each, from the ai_usage_get answer's arrival in the page to the end of the frame
// that shows the new figures; the fake bridge's round trip (a few ms through the browser's
// protocol, where the real bridge takes well under one) is printed beside it.
//   vite-node bench/ai.ts   (CV_UI_DIST names the production build)
import { FakeAiUsage, provider, usageWindow } from "../tests/ui/ai_fake";
import { FakeNative, launchChromium, serveBuild } from "../tests/ui/harness";

const ROUNDS = 20;
const GOAL_MS = 16;
const WINDOWS = ["five_hour", "weekly", "weekly_opus", "weekly_sonnet", "extra"];

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function figures(round: number) {
  const now = Date.now();
  return ["claude", "codex", "antigravity"].map((id, p) =>
    provider(id, {
      plan: "Pro",
      source: p === 0 ? "live" : "local",
      asOf: now - p * 60_000,
      windows: WINDOWS.map((w, i) =>
        usageWindow(w, { usedPercent: (round * 7 + p * 13 + i * 17) % 100, resetsAt: now + (i + 1) * 3_600_000 }),
      ),
    }),
  );
}

async function main(): Promise<number> {
  const browser = await launchChromium();
  const redraw: number[] = [];
  const total: number[] = [];
  const trip: number[] = [];
  try {
    const context = await browser.newContext();
    await serveBuild(context);
    const native = new FakeNative(context);
    const usage = new FakeAiUsage(native);
    usage.view = { ...usage.view, updatedAt: Date.now(), providers: figures(0) };
    const page = await native.open("main");
    await page.locator('.tab[data-tab="ai"]').click();
    await page.waitForFunction(() => document.querySelectorAll(".ai-card .gauge-cell").length === 15);
    await page.waitForFunction(() => window.__CV_FAKE__.listening("ai://usage") > 0);
    for (let i = 1; i <= ROUNDS + 1; i++) {
      usage.view = { ...usage.view, providers: figures(i) };
      // The first figure of the round marks the redraw.
      const mark = `${usage.view.providers[0].windows[0].usedPercent}%`;
      const ms = await page.evaluate(
        ([view, m]) =>
          new Promise<{ total: number; draw: number }>((resolve) => {
            performance.clearMarks("cv-fake:answered:ai_usage_get");
            const start = performance.now();
            const observer = new MutationObserver(() => {
              if (document.querySelector(".ai-card .gauge-value")?.textContent !== m) return;
              observer.disconnect();
              // The next frame shows the new figures; a task queued from its callback runs once it is drawn.
              requestAnimationFrame(() =>
                setTimeout(() => {
                  const end = performance.now();
                  const answered =
                    performance.getEntriesByName("cv-fake:answered:ai_usage_get").at(-1)?.startTime ?? start;
                  resolve({ total: end - start, draw: end - answered });
                }, 0),
              );
            });
            observer.observe(document.body, { childList: true, subtree: true, characterData: true });
            window.__CV_FAKE__.deliver("ai://usage", view);
          }),
        [usage.view, mark] as const,
      );
      const bare = await page.evaluate(async () => {
        const start = performance.now();
        await window.__CV__!.invoke("ai_usage_get");
        return performance.now() - start;
      });
      if (i > 1) {
        redraw.push(ms.draw);
        total.push(ms.total);
        trip.push(bare);
      }
    }
  } finally {
    await browser.close();
  }
  console.log(
    `Chromium, AI tab: "ai://usage" with 3 providers x 5 windows, redrawn from the ai_usage_get answer: median ${median(redraw).toFixed(1)} ms, ` +
      `max ${Math.max(...redraw).toFixed(1)} ms over ${ROUNDS} events (goal under ${GOAL_MS} ms); from the event, the fake bridge's round ` +
      `trip included: median ${median(total).toFixed(1)} ms; the bare round trip: median ${median(trip).toFixed(1)} ms`,
  );
  return median(redraw) < GOAL_MS ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(err);
    process.exit(1);
  },
);
