// From navigation to the root view on screen (the page's own performance mark), in Chromium
// with the fake bridge, and the Brotli sizes of the main script and the style sheet.
//   vite-node bench/render.ts   (CV_UI_DIST names the production build)
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { distFolder, FakeNative, launchChromium, serveBuild } from "../tests/ui/harness";

const ROUNDS = 20;
const GOAL_MS = 300;
const SCRIPT_GOAL_KB = 120;

const brotliKb = (file: string) =>
  brotliCompressSync(readFileSync(file), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length / 1024;

async function main(): Promise<number> {
  const browser = await launchChromium();
  const times: number[] = [];
  try {
    const context = await browser.newContext();
    await serveBuild(context);
    const native = new FakeNative(context);
    const page = await native.open("main");
    for (let i = 0; i <= ROUNDS; i++) {
      await page.reload();
      const ms = await page.evaluate(async () => {
        while (performance.getEntriesByName("cv:root-rendered").length === 0)
          await new Promise((r) => setTimeout(r, 5));
        return performance.getEntriesByName("cv:root-rendered")[0].startTime;
      });
      if (i > 0) times.push(ms); // the first one warms the caches
    }
  } finally {
    await browser.close();
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const assets = join(distFolder(), "assets");
  const entries = readdirSync(assets);
  const script = entries.find((f) => f.startsWith("index-") && f.endsWith(".js"));
  const style = entries.find((f) => f.endsWith(".css"));
  if (!script || !style) throw new Error("no main script or style sheet in the build");
  const scriptKb = brotliKb(join(assets, script));
  const styleKb = brotliKb(join(assets, style));
  console.log(
    `Chromium, navigation to root view rendered: median ${median.toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms ` +
      `over ${ROUNDS} loads (goal under ${GOAL_MS} ms)`,
  );
  console.log(
    `main script ${scriptKb.toFixed(1)} KB Brotli (goal under ${SCRIPT_GOAL_KB} KB), style sheet ${styleKb.toFixed(1)} KB Brotli`,
  );
  return median < GOAL_MS && scriptKb < SCRIPT_GOAL_KB ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(err);
    process.exit(1);
  },
);
