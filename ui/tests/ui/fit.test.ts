// Every tab in every language at the main window's default size, and each popup at its own:
// nothing may reach past the window's width, so no button or column ends off-screen.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { LANGUAGES } from "../../src/i18n/languages";
import { caughtUp } from "./harness";
import { fillMachine, openTab, TABS } from "./every_screen";
import { pageSuite } from "./page_suite";

const suite = pageSuite({ setup: (native) => fillMachine(native) });

// The window sizes the shell opens them at.
const MAIN = { width: 900, height: 600 };
const NOTE_POPUP = { width: 480, height: 140 };
const CLIP_POPUP = { width: 520, height: 420 };

// Elements whose right edge (left edge, right to left) passes the window's, or that scroll
// sideways; each named by its tag, class and a bit of its text.
function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const rtl = document.documentElement.dir === "rtl";
    const found: string[] = [];
    const name = (el: Element) =>
      `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} "${(el.textContent ?? "").trim().slice(0, 30)}"`;
    for (const el of document.querySelectorAll("#root *")) {
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      // Inside a scrolling box that clips, an element may reach past the window unseen.
      if (el.closest(".visually-hidden")) continue;
      const out = rtl ? box.left < -0.5 : box.right > width + 0.5;
      const scrolls =
        el.scrollWidth > el.clientWidth + 1 && ["auto", "scroll"].includes(getComputedStyle(el).overflowX);
      if (out || scrolls) found.push(`${name(el)} ${Math.round(rtl ? -box.left : box.right - width)}px`);
    }
    if (document.documentElement.scrollWidth > width) found.push(`page ${document.documentElement.scrollWidth}px`);
    return found;
  });
}

async function inLanguage(page: Page, code: string): Promise<void> {
  await suite.native.emitAll("ui://language", { pref: code, resolved: code });
  const locale = LANGUAGES.find((l) => l.code === code)?.dateLocale;
  await page.waitForFunction((l) => document.documentElement.lang === l, locale);
  await caughtUp(page);
}

describe("every screen fits its window's default size", () => {
  it.each(LANGUAGES.map((l) => [l.code]))("in %s, every tab of the main window", async (code) => {
    const page = await suite.native.open("main");
    await page.setViewportSize(MAIN);
    await inLanguage(page, code);
    const found: Record<string, string[]> = {};
    for (const tab of TABS) {
      await openTab(suite.native, tab, page);
      found[tab] = await overflowing(page);
    }
    expect(found).toEqual(Object.fromEntries(TABS.map((tab) => [tab, []])));
  });

  it.each(LANGUAGES.map((l) => [l.code]))("in %s, both popups, each of the quick note's hints whole", async (code) => {
    const note = await suite.native.open("note-popup");
    await note.setViewportSize(NOTE_POPUP);
    const clip = await suite.native.open("clip-popup");
    await clip.setViewportSize(CLIP_POPUP);
    await inLanguage(note, code);
    await inLanguage(clip, code);
    await clip.waitForSelector(".clip-body");
    // The hints wrap as a row, each keeping its key caps and its word on one line, uncut.
    const broken = await note.evaluate(() =>
      [...document.querySelectorAll(".popup-hint .hint")]
        .filter((hint) => {
          const word = hint.querySelector(":scope > span")!;
          return (
            hint.getBoundingClientRect().height > 1.5 * hint.querySelector("kbd")!.getBoundingClientRect().height ||
            word.scrollWidth > word.clientWidth
          );
        })
        .map((hint) => hint.textContent),
    );
    expect({ note: await overflowing(note), clip: await overflowing(clip), broken }).toEqual({
      note: [],
      clip: [],
      broken: [],
    });
  });
});

// Where, from the left, a piece of an element's text is drawn.
function leftOf(page: Page, selector: string, piece: string): Promise<number> {
  return page.evaluate(
    ([sel, text]) => {
      const element = document.querySelector(sel);
      const walker = document.createTreeWalker(element ?? document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.textContent?.indexOf(text) ?? -1;
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + text.length);
        return range.getBoundingClientRect().left;
      }
      throw new Error(`no "${text}" in ${sel}`);
    },
    [selector, piece] as const,
  );
}

describe("right to left", () => {
  it("addresses, paths and figures still read left to right in Arabic", async () => {
    const page = await suite.native.open("main");
    await page.setViewportSize(MAIN);
    await inLanguage(page, "ar");
    const order = async (selector: string, first: string, second: string) =>
      (await leftOf(page, selector, first)) < (await leftOf(page, selector, second));
    await openTab(suite.native, "ports", page);
    const ports = {
      addresses: await order('tr[data-key="3000:4410"] .addrs', "127.0.0.1", "::1"),
      path: await order('tr[data-key="3000:4410"] .cmd', "/home", "server.js"),
    };
    await openTab(suite.native, "system", page);
    const system = { figures: await order(".gauge-cell:nth-child(2) .gauge-sub", "6.0", "GB") };
    await openTab(suite.native, "settings", page);
    const settings = { dataDir: await order(".about dd:last-child code", "/home", "corvantis") };
    expect({ ...ports, ...system, ...settings }).toEqual({ addresses: true, path: true, figures: true, dataDir: true });
  });

  it("notes and copies written left to right keep their direction in Arabic; the popup cuts their end", async () => {
    const page = await suite.native.open("main");
    await page.setViewportSize(MAIN);
    await inLanguage(page, "ar");
    await openTab(suite.native, "notes", page);
    const note = await page.evaluate(() => getComputedStyle(document.querySelector(".note-heading")!).direction);
    const clip = await suite.native.open("clip-popup");
    await clip.setViewportSize(CLIP_POPUP);
    await inLanguage(clip, "ar");
    await clip.waitForSelector(".clip-text");
    const cut = await clip.evaluate(() => {
      const text = [...document.querySelectorAll(".clip-text")].find((e) => e.textContent?.startsWith("Ein langer"))!;
      const range = document.createRange();
      range.setStart(text.firstChild!, 0);
      range.setEnd(text.firstChild!, 3);
      return {
        direction: getComputedStyle(text).direction,
        cut: text.scrollWidth > text.clientWidth,
        startShown: Math.abs(range.getBoundingClientRect().left - text.getBoundingClientRect().left) < 1,
      };
    });
    expect({ note, ...cut }).toEqual({ note: "ltr", direction: "ltr", cut: true, startShown: true });
  });
});
