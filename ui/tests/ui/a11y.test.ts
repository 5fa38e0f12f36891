// axe-core, in Chromium and in WebKitGTK, on every tab of the main window, its welcome screen
// and both popups. A finding fails the test unless it is one the palette's own colours make,
// listed below with its contrast.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { caughtUp } from "./harness";
import { fillMachine, openTab, TABS } from "./every_screen";
import { pageSuite } from "./page_suite";
import type { TestPage as Page } from "./test_page";

const suite = pageSuite({ webkit: true, setup: (native) => fillMachine(native) });

const axeSource = readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Contrast the palette of the visual style makes: its faint grey for tertiary text, white ink on
// the clipboard blue, and the tints of the ports tag, danger buttons and badges. Each is the
// elements the style gives those colours, the colours axe reads and their ratio (AA asks 4.5:1).
const PALETTE_CONTRAST: ReadonlyArray<{ elements: string; fg: string; bg: string; ratio: number }> = [
  // --faint on the page, on a card, on a pinned note row and on the popup's selected row.
  { elements: faintText(), fg: "#a1a1a6", bg: "#fbfbfd", ratio: 2.48 },
  { elements: faintText(), fg: "#a1a1a6", bg: "#ffffff", ratio: 2.57 },
  { elements: faintText(), fg: "#a1a1a6", bg: "#fffbe9", ratio: 2.47 },
  { elements: faintText(), fg: "#a1a1a6", bg: "#d4e8fd", ratio: 2.05 },
  // The clipboard blue with its white ink: selected chips and primary buttons.
  { elements: ".chip.on, .btn.primary", fg: "#ffffff", bg: "#0a84ff", ratio: 3.64 },
  // The port number: the ports green mixed 78 % into the text colour, on that green at 14 %.
  { elements: ".port-tag", fg: "#2ca94b", bg: "#dff5e6", ratio: 2.66 },
  // Danger text on danger at 13 %.
  { elements: ".btn.danger", fg: "#ff3b30", bg: "#fce2e2", ratio: 2.89 },
  // Badges: the module's text mix on its accent at 15 to 18 % (runtimes cyan, AI purple).
  { elements: ".badge.on", fg: "#3698aa", bg: "#d4f3f8", ratio: 2.88 },
  { elements: ".badge.live", fg: "#9249b7", bg: "#f3e1fd", ratio: 4.4 },
];

function faintText(): string {
  return [
    ".note-meta, .note-meta *",
    ".clip-meta",
    ".popup-hint .hint > span",
    ".section-title",
    ".port-table th",
    ".port-table .addrs, .port-table .addrs *",
    ".port-table .cmd, .port-table .cmd *",
  ].join(", ");
}

// Every finding but those of the palette: the rule, the element, and for contrast the two
// colours and their ratio.
async function findings(page: Page): Promise<string[]> {
  await page.addScriptTag({ content: await axeSource });
  return page.evaluate(async (allowed) => {
    interface AxeNode {
      target: string[];
      any: Array<{ data?: { fgColor?: string; bgColor?: string; contrastRatio?: number } | null }>;
    }
    interface AxeResults {
      violations: Array<{ id: string; nodes: AxeNode[] }>;
    }
    const axe = (window as unknown as { axe: { run: (context: Document) => Promise<AxeResults> } }).axe;
    const results = await axe.run(document);
    return results.violations.flatMap((v) =>
      v.nodes.flatMap((node) => {
        const data = node.any.find((check) => check.data?.contrastRatio)?.data;
        const element = document.querySelector(node.target[0]);
        const palette =
          v.id === "color-contrast" &&
          data &&
          element &&
          allowed.some(
            (a) =>
              element.matches(a.elements) &&
              a.fg === data.fgColor &&
              a.bg === data.bgColor &&
              a.ratio === data.contrastRatio,
          );
        if (palette) return [];
        const colours = data ? ` ${data.fgColor} on ${data.bgColor} ${data.contrastRatio}:1` : "";
        return [`${v.id} ${node.target.join(" ")}${colours}`];
      }),
    );
  }, PALETTE_CONTRAST);
}

describe("axe finds nothing", () => {
  it.each(TABS.map((tab) => [tab]))("on the %s tab", async (tab) => {
    const page = await openTab(suite.native, tab);
    expect(await findings(page)).toEqual([]);
  });

  it.each([["note-popup"], ["clip-popup"]])("in the %s", async (label) => {
    const page = await suite.native.open(label);
    await caughtUp(page);
    expect(await findings(page)).toEqual([]);
  });

  it("on the welcome screen", async () => {
    suite.native.commands.app_onboarding = () => ({ done: false, offerUinput: false });
    const page = await suite.native.open("main");
    await page.waitForSelector(".welcome-keys");
    await caughtUp(page);
    expect(await findings(page)).toEqual([]);
  });
});
