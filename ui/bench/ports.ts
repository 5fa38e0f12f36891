// The ports tab in Chromium with the fake bridge: 1,000 listening rows filtered and redrawn
// on each scan answer, from the answer's arrival in the page to the next frame after the
// table shows it.
//   vite-node bench/ports.ts   (CV_UI_DIST names the production build)
import { FakeNative, launchChromium, serveBuild } from "../tests/ui/harness";
import { FakePorts, listener } from "../tests/ui/ports_fake";

const ROUNDS = 20;
const ROWS = 1000;
const GOAL_MS = 16;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main(): Promise<number> {
  const browser = await launchChromium();
  const times: number[] = [];
  try {
    const context = await browser.newContext();
    await serveBuild(context);
    const native = new FakeNative(context);
    const ports = new FakePorts(native);
    let round = 0;
    const rows = () =>
      Array.from({ length: ROWS }, (_, i) =>
        listener(1024 + i, {
          addrs: ["127.0.0.1", "::1"],
          pid: 10_000 + i,
          process: i === 0 ? `node-round-${round}` : `node-${i}`,
          cmdline: `/home/ana/.nvm/versions/node/v20.11.0/bin/node /srv/app-${i}/server.js`,
          user: "ana",
        }),
      );
    ports.listen(...rows());
    native.commands.ports_scan = () => rows();
    // The page's end of the fake notes when a scan's answer arrives, before the tab sees it;
    // the fake's own transfer of 1,000 records takes far longer than the program's bridge.
    const main = await native.open("main", {
      first: `{
        const raw = window.__cvNative;
        window.__cvNative = (cmd, args) =>
          raw(cmd, args).then((answer) => {
            if (cmd === "ports_scan") window.__answerAt = performance.now();
            return answer;
          });
      }`,
    });
    // The tab's own 2 s scans would run between the rounds; the window reads as hidden.
    native.commands["plugin:window|is_visible"] = () => false;
    await main.locator('.tab[data-tab="ports"]').click();
    await main.waitForFunction((n) => document.querySelectorAll(".port-table tbody tr").length === n, ROWS);
    await main.locator(".ports .search").fill("node");
    for (round = 1; round <= ROUNDS; round++) {
      const ms = await main.evaluate(
        (marker) =>
          new Promise<number>((resolve) => {
            (document.querySelector(".rescan") as HTMLButtonElement).click();
            const check = () => {
              const first = document.querySelector(".port-table tbody tr td.owner b");
              if (first?.textContent === marker)
                requestAnimationFrame(() => resolve(performance.now() - (window as unknown as { __answerAt: number }).__answerAt));
              else requestAnimationFrame(check);
            };
            check();
          }),
        `node-round-${round}`,
      );
      if (round > 1) times.push(ms);
    }
  } finally {
    await browser.close();
  }
  console.log(`Chromium, ports tab: ${ROWS} rows filtered and redrawn on a scan answer: median ${median(times).toFixed(1)} ms, worst ${Math.max(...times).toFixed(1)} ms (goal under ${GOAL_MS} ms)`);
  return median(times) < GOAL_MS ? 0 : 1;
}

main().then((code) => process.exit(code), (err) => {
  console.error(err);
  process.exit(1);
});
