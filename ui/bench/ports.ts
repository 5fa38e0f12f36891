// The ports tab in Chromium with the fake bridge: 1,000 listening rows filtered and redrawn
// on each scan answer. The page's work is the time from the answer's arrival to the commit of
// the table plus the drawing frame's own work (from its animation callback to the task after
// it, where style, layout and paint have run); the wait for that frame is the browser's and
// is printed beside it.
//   vite-node bench/ports.ts   (CV_UI_DIST names the production build)
import { FakeNative, launchChromium, serveBuild } from "../tests/ui/harness";

const ROUNDS = 20;
const ROWS = 1000;
const GOAL_MS = 16;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main(): Promise<number> {
  const browser = await launchChromium();
  const work: number[] = [];
  const commits: number[] = [];
  const drawn: number[] = [];
  try {
    const context = await browser.newContext();
    await serveBuild(context);
    const native = new FakeNative(context);
    // The page's end of the fake answers the scans itself and notes when: the fake's own
    // transfer of 1,000 records through Playwright takes far longer than the program's bridge.
    const main = await native.open("main", {
      first: `{
        const raw = window.__cvNative;
        window.__benchRound = 0;
        const rows = () => Array.from({ length: ${ROWS} }, (_, i) => ({
          port: 1024 + i, addrs: ["127.0.0.1", "::1"], pid: 10000 + i,
          process: i === 0 ? "node-round-" + window.__benchRound : "node-" + i,
          cmdline: "/home/ana/.nvm/versions/node/v20.11.0/bin/node /srv/app-" + i + "/server.js",
          user: "ana", container: null,
        }));
        window.__cvNative = (cmd, args) => {
          if (cmd !== "ports_scan") return raw(cmd, args);
          const value = rows();
          return new Promise((resolve) => setTimeout(() => {
            window.__answerAt = performance.now();
            resolve({ ok: true, value });
          }, 0));
        };
      }`,
    });
    // The tab's own 2 s scans would run between the rounds; the window reads as hidden.
    native.commands["plugin:window|is_visible"] = () => false;
    await main.locator('.tab[data-tab="ports"]').click();
    await main.waitForFunction((n) => document.querySelectorAll(".port-table tbody tr").length === n, ROWS);
    await main.locator(".ports .search").fill("node");
    for (let round = 1; round <= ROUNDS; round++) {
      const [commit, raf, end] = await main.evaluate(
        (marker) =>
          new Promise<number[]>((resolve) => {
            (window as unknown as { __benchRound: number }).__benchRound++;
            // The commit is seen at once; the frame that shows it follows the next animation callback.
            const table = document.querySelector(".port-table") as HTMLElement;
            const observer = new MutationObserver(() => {
              const first = document.querySelector(".port-table tbody tr td.owner b");
              if (first?.textContent !== marker) return;
              observer.disconnect();
              const at = (window as unknown as { __answerAt: number }).__answerAt;
              const committed = performance.now() - at;
              requestAnimationFrame(() => {
                const frame = performance.now() - at;
                setTimeout(() => resolve([committed, frame, performance.now() - at]), 0);
              });
            });
            observer.observe(table, { subtree: true, childList: true, characterData: true });
            (document.querySelector(".rescan") as HTMLButtonElement).click();
          }),
        `node-round-${round}`,
      );
      if (round > 1) {
        commits.push(commit);
        work.push(commit + (end - raf));
        drawn.push(end);
      }
    }
  } finally {
    await browser.close();
  }
  console.log(
    `Chromium, ports tab: ${ROWS} rows filtered and redrawn on a scan answer: the page's work median ${median(work).toFixed(1)} ms ` +
      `(goal under ${GOAL_MS} ms; to the commit ${median(commits).toFixed(1)} ms), drawn on screen after median ${median(drawn).toFixed(1)} ms`,
  );
  return median(work) < GOAL_MS ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(err);
    process.exit(1);
  },
);
