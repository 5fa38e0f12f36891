// The pages in Chromium against the fake bridge: root views, languages, the window-shown
// reaction, tab requests and the banners of the main window.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { UpdateInfo, UpdateStatus } from "../../src/shell/records";
import { caughtUp, distFolder, rejects, stillHolds, until } from "./harness";
import { syncStatus } from "./settings_fake";
import { pageSuite } from "./page_suite";

// Chromium's own time zone; a test of another system's language opens a context of its own.
const suite = pageSuite({ timezoneId: null });

const view = (page: Page) => page.evaluate(() => document.querySelector("#root > *")?.className ?? "");
const tabs = (page: Page) => page.locator(".tab").allTextContents();
const activeTab = (page: Page) => page.locator('.tab[aria-selected="true"]').getAttribute("data-tab");
const lang = (page: Page) => page.evaluate(() => document.documentElement.lang);

describe("root views", () => {
  it.each([
    ["the main window shows the frame", "main", "main"],
    ["the quick-note popup shows its popup", "note-popup", "popup"],
    ["the clipboard popup shows its popup", "clip-popup", "popup clip"],
    ["an unknown label shows the main window", "settings-window", "main"],
  ])("%s", async (_name, label, className) => {
    const page = await suite.native.open(label);
    expect(await view(page)).toBe(className);
  });

  it("the main window lists the seven tabs in order, notes first and active, in the module's colour", async () => {
    const page = await suite.native.open("main");
    expect(await tabs(page)).toEqual(["Notes", "Clipboard", "Ports", "Runtimes", "AI", "System", "Settings"]);
    expect(await activeTab(page)).toBe("notes");
    expect(await page.locator(".main").getAttribute("data-mod")).toBe("notes");
    await page.locator('.tab[data-tab="ports"]').click();
    expect(await page.locator(".main").getAttribute("data-mod")).toBe("ports");
  });
});

describe("the tab bar by keyboard", () => {
  const focusedTab = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.tab);

  it("is one Tab stop; arrows, Home and End select and focus the tab they reach, mirrored right to left", async () => {
    const page = await suite.native.open("main");
    expect(await page.locator('.tab[tabindex="0"]').getAttribute("data-tab")).toBe("notes");
    expect(await page.locator('.tab[tabindex="-1"]').count()).toBe(6);
    await page.locator('.tab[data-tab="notes"]').focus();
    const steps: Array<[string, string]> = [
      ["ArrowRight", "clipboard"],
      ["ArrowRight", "ports"],
      ["End", "settings"],
      ["ArrowRight", "notes"],
      ["ArrowLeft", "settings"],
      ["Home", "notes"],
    ];
    for (const [key, tab] of steps) {
      await page.keyboard.press(key);
      await until(async () => (await activeTab(page)) === tab, `${key} selected ${tab}`);
      expect([key, await focusedTab(page)]).toEqual([key, tab]);
    }
    expect(await page.locator('[role="tabpanel"]').getAttribute("aria-labelledby")).toBe("tab-notes");
    await suite.native.emit("main", "ui://language", { pref: "ar", resolved: "ar" });
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    await page.locator('.tab[data-tab="notes"]').focus();
    await page.keyboard.press("ArrowLeft");
    await until(async () => (await activeTab(page)) === "clipboard", "the left arrow went on to the next tab");
  });
});

describe("languages", () => {
  it("a failing app_get_language still renders, in English on an English system", async () => {
    suite.native.commands.app_get_language = rejects({ code: "internal", message: "database lock poisoned" });
    const page = await suite.native.open("main");
    expect((await tabs(page))[0]).toBe("Notes");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en-US");
  });

  it("a failing app_get_language renders in Vietnamese on a Vietnamese system", async () => {
    await suite.fresh({ locale: "vi-VN" });
    suite.native.commands.app_get_language = rejects("no native side");
    const page = await suite.native.open("main");
    expect((await tabs(page))[0]).toBe("Ghi chú");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("vi-VN");
  });

  it("the first screen is already in the language the native side answers", async () => {
    suite.native.language = { pref: "fr", resolved: "fr" };
    const page = await suite.native.open("main");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("fr-FR");
    expect((await tabs(page))[1]).toBe("Presse-papiers");
  });

  it("Arabic turns the page right to left, and French turns it back", async () => {
    const page = await suite.native.open("main");
    await suite.native.emit("main", "ui://language", { pref: "ar", resolved: "ar" });
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("ar");
    expect((await tabs(page))[0]).toBe("الملاحظات");
    await suite.native.emit("main", "ui://language", { pref: "fr", resolved: "fr" });
    await page.waitForFunction(() => document.documentElement.dir === "ltr");
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("fr-FR");
  });

  it("a language chosen in one window switches every window", async () => {
    suite.native.commands.app_onboarding = () => ({ done: false, offerUinput: false });
    const main = await suite.native.open("main");
    const popup = await suite.native.open("note-popup");
    const clip = await suite.native.open("clip-popup");
    await main.locator(".welcome-lang").selectOption("ja");
    for (const page of [main, popup, clip]) {
      await page.waitForFunction(() => document.documentElement.lang === "ja-JP");
    }
    expect(suite.native.callsOf("app_set_language").map((c) => c.args)).toEqual([{ language: "ja" }]);
    // The welcome picker shows the chosen language.
    expect(await main.locator(".welcome-lang").inputValue()).toBe("ja");
  });

  it("the newest of two overlapping changes wins", async () => {
    // Russian comes in two chunks, its catalogue and its changelog, held back until English,
    // which needs none, has been applied; English is applied as its event is delivered.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const asked: string[] = [];
    await suite.context.route(/\/assets\/ru-[^/]*\.js$/, async (route) => {
      asked.push(route.request().url());
      await held;
      const body = await readFile(join(distFolder(), new URL(route.request().url()).pathname));
      await route.fulfill({ body, contentType: "text/javascript" });
    });
    const page = await suite.native.open("main");
    const arrived: string[] = [];
    page.on("requestfinished", (request) => {
      if (asked.includes(request.url())) arrived.push(request.url());
    });
    await suite.native.emit("main", "ui://language", { pref: "ru", resolved: "ru" });
    await until(() => asked.length === 2, "both Russian chunks were asked for");
    await suite.native.emit("main", "ui://language", { pref: "en", resolved: "en" });
    release();
    await until(() => arrived.length === 2, "both Russian chunks arrived");
    // Importing them again resolves once the page's own imports have run them. A text, so that
    // the test runner's transform leaves the import alone.
    await page.evaluate(`Promise.all(${JSON.stringify(arrived)}.map((url) => import(url))).then(() => null)`);
    await caughtUp(page);
    await stillHolds(async () => expect(await lang(page)).toBe("en-US"), "English", {
      ms: 200,
      after: "the Russian chunks ran",
    });
  });

  it("a language whose changelog cannot load still switches; one whose catalogue cannot load shows English", async () => {
    await suite.context.route(/\/assets\/(pt|es)-.*\.js$/, async (route) => {
      const body = await readFile(join(distFolder(), new URL(route.request().url()).pathname), "utf8");
      // The changelog module holds the Markdown; the catalogue holds "tab.notes".
      const fail = body.includes("tab.notes")
        ? route.request().url().includes("/es-")
        : route.request().url().includes("/pt-");
      if (fail) return route.abort();
      return route.fulfill({ body, contentType: "text/javascript" });
    });
    const page = await suite.native.open("main");
    await suite.native.emit("main", "ui://language", { pref: "pt", resolved: "pt" });
    await page.waitForFunction(() => document.documentElement.lang === "pt-BR");
    expect((await tabs(page))[1]).toBe("Área de transferência");
    await suite.native.emit("main", "ui://language", { pref: "es", resolved: "es" });
    await page.waitForFunction(() => document.documentElement.lang === "en-US");
    expect((await tabs(page))[0]).toBe("Notes");
  });
});

describe("window shown and tab requests", () => {
  it("the shown window switches tab and reports its focus 50 ms later", async () => {
    const page = await suite.native.open("main");
    await suite.native.emit("main", "window://shown", {
      sentAtMs: 1700000000000,
      shownAtMs: 1700000000042,
      tab: "ports",
    });
    await until(() => suite.native.callsOf("diag_focus_report").length > 0, "the focus report came");
    expect(suite.native.callsOf("diag_focus_report")[0].args).toEqual({
      report: {
        label: "main",
        documentFocused: true,
        inputFocused: false,
        sentAtMs: 1700000000000,
        shownAtMs: 1700000000042,
      },
    });
    expect(await activeTab(page)).toBe("ports");
  });

  it("a shown window without a tab keeps the active one", async () => {
    const page = await suite.native.open("main");
    await page.locator('.tab[data-tab="settings"]').click();
    await suite.native.emit("main", "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: null });
    await until(() => suite.native.callsOf("diag_focus_report").length > 0, "the focus report came");
    expect(await activeTab(page)).toBe("settings");
  });

  it("a popup reports its focus too, its search field holding it", async () => {
    await suite.native.open("clip-popup");
    await suite.native.emit("clip-popup", "window://shown", { sentAtMs: 5, shownAtMs: 6, tab: null });
    await until(() => suite.native.callsOf("diag_focus_report").length > 0, "the focus report came");
    expect(suite.native.callsOf("diag_focus_report")[0].args).toMatchObject({
      report: { label: "clip-popup", inputFocused: true },
    });
  });

  it("toggling the active tab hides the window, another tab switches to it, anything else is ignored", async () => {
    const page = await suite.native.open("main");
    await suite.native.emit("main", "window://toggle-tab", "notes");
    await until(() => suite.native.callsOf("plugin:window|hide").length === 1, "the window was hidden");
    await suite.native.emit("main", "window://toggle-tab", "clipboard");
    await page.waitForSelector('.tab[data-tab="clipboard"][aria-selected="true"]');
    await suite.native.emit("main", "window://toggle-tab", "bogus");
    await suite.native.emit("main", "window://toggle-tab", 7);
    await caughtUp(page);
    await stillHolds(
      async () => {
        expect(await activeTab(page)).toBe("clipboard");
        expect(suite.native.callsOf("plugin:window|hide")).toHaveLength(1);
      },
      "the clipboard tab, hidden once",
      { ms: 200, after: "the two odd requests were delivered" },
    );
  });

  it("Escape hides the quick-note popup", async () => {
    const page = await suite.native.open("note-popup");
    await page.keyboard.press("Escape");
    await until(() => suite.native.callsOf("plugin:window|hide").length === 1, "the popup was hidden");
  });

  it("the sync footer follows the status and opens the settings", async () => {
    suite.native.commands.sync_status = () => syncStatus("idle");
    const page = await suite.native.open("main");
    await page.waitForSelector(".sync-footer");
    expect(await page.locator(".sync-footer").textContent()).toBe("Sync ready");
    await suite.native.emit("main", "sync://status", { state: "error", lastSyncAt: null, lastError: "401" });
    await page.waitForSelector(".sync-dot.error");
    expect(await page.locator(".sync-footer").textContent()).toBe("Sync error: 401");
    await page.locator(".sync-footer").click();
    expect(await activeTab(page)).toBe("settings");
  });
});

describe("update banner", () => {
  const banner = (page: Page) => page.locator(".update-banner");
  const status = (state: UpdateStatus["state"], more: Record<string, unknown> = {}): UpdateInfo => ({
    currentVersion: "0.9.0",
    autoCheck: true,
    status: { state, ...more } as UpdateStatus,
    configured: true,
  });

  it("follows the offer through download, install and failure", async () => {
    suite.native.commands.update_status = () =>
      status("available", { version: "0.9.1", notes: "### New\n- Faster", notesVi: null, notesI18n: {} });
    suite.native.commands.update_install = rejects({ code: "update_failed", message: "signature mismatch" });
    const page = await suite.native.open("main");
    await page.waitForSelector(".update-banner");
    expect(await banner(page).locator(".update-text").textContent()).toBe("Corvantis 0.9.1 is available.");
    await banner(page).getByText("What’s New").click();
    expect(await banner(page).locator(".release-notes li").allTextContents()).toEqual(["Faster"]);

    await suite.native.emit(
      "main",
      "update://status",
      status("downloading", { version: "0.9.1", downloaded: 512, total: 1024 }),
    );
    await page.waitForFunction(() => document.querySelector(".update-text")?.textContent?.endsWith(" 50%"));
    expect(await banner(page).locator(".update-text").textContent()).toBe("Downloading Corvantis 0.9.1… 50%");
    await suite.native.emit(
      "main",
      "update://status",
      status("downloading", { version: "0.9.1", downloaded: 512, total: 0 }),
    );
    await page.waitForFunction(
      () => document.querySelector(".update-text")?.textContent === "Downloading Corvantis 0.9.1…",
    );

    await suite.native.emit("main", "update://status", status("installing", { version: "0.9.1" }));
    await page.waitForFunction(() => document.querySelector(".update-text")?.textContent?.startsWith("Installing"));

    await suite.native.emit("main", "update://status", status("error", { version: "0.9.1", message: "disk full" }));
    await page.waitForSelector(".update-banner.error");
    expect(await banner(page).locator(".update-text").textContent()).toBe("Update failed: disk full");
    await banner(page).getByText("Try Again").click();
    await page.waitForFunction(
      () => document.querySelector(".update-text")?.textContent === "Update failed: signature mismatch",
    );
    expect(suite.native.callsOf("update_install")).toHaveLength(1);
  });

  it.each([
    [
      "en",
      "Try Again",
      "The update could not be downloaded.",
      "The update was not installed: its signature does not match Corvantis's signing key.",
    ],
    [
      "ru",
      "Повторить",
      "Не удалось загрузить обновление.",
      "Обновление не установлено: его подпись не совпадает с ключом подписи Corvantis.",
    ],
  ] as const)(
    "in %s a failure with its reason reads in words, the updater's own in the log",
    async (lang, retry, status_, command) => {
      suite.native.language = { pref: lang, resolved: lang };
      suite.native.commands.update_status = () =>
        status("error", { version: "0.9.1", message: "Operation timed out after 30000 ms", reason: "update_download" });
      suite.native.commands.update_install = rejects({
        code: "update_failed",
        message: "The signature verification failed",
        reason: "update_signature",
        values: {},
      });
      const page = await suite.native.open("main");
      await page.waitForSelector(".update-banner.error");
      expect(await banner(page).locator(".update-text").textContent()).toBe(status_);
      await banner(page).getByText(retry).click();
      await page.waitForFunction((text) => document.querySelector(".update-text")?.textContent === text, command);
    },
  );

  it("Later hides it for that version, also in error, until another version is offered", async () => {
    suite.native.commands.update_status = () => status("available", { version: "0.9.1" });
    const page = await suite.native.open("main");
    await page.waitForSelector(".update-banner");
    // Without release notes there is no toggle.
    expect(await banner(page).getByText("What’s New").count()).toBe(0);
    await banner(page).getByText("Later").click();
    expect(await banner(page).count()).toBe(0);
    await suite.native.emit("main", "update://status", status("error", { version: "0.9.1", message: "x" }));
    await caughtUp(page);
    await stillHolds(async () => expect(await banner(page).count()).toBe(0), "no banner", {
      ms: 200,
      after: "the failure of the same version was delivered",
    });
    await suite.native.emit("main", "update://status", status("available", { version: "0.9.2" }));
    await page.waitForSelector(".update-banner");
    expect(await banner(page).locator(".update-text").textContent()).toBe("Corvantis 0.9.2 is available.");
  });

  it("shows nothing when idle, up to date or when update_status fails", async () => {
    suite.native.commands.update_status = rejects("update_status is not registered");
    const page = await suite.native.open("main");
    await until(() => suite.native.callsOf("update_status").length > 0, "the status was asked for");
    await caughtUp(page);
    await stillHolds(async () => expect(await banner(page).count()).toBe(0), "no banner", {
      ms: 200,
      after: "update_status failed",
    });
    await suite.native.emit("main", "update://status", status("upToDate", { checkedAt: 1 }));
    await caughtUp(page);
    await stillHolds(async () => expect(await banner(page).count()).toBe(0), "no banner", {
      ms: 200,
      after: "the up-to-date status was delivered",
    });
  });
});

describe("what's-new banner", () => {
  const whatsNew = (page: Page) => page.locator(".whatsnew-banner");
  const seenBefore = (version: string) => `localStorage.setItem("cv.whatsNewSeen", ${JSON.stringify(version)});`;

  it("after an update it offers the running version's notes until closed", async () => {
    const page = await suite.native.open("main", { before: seenBefore("0.8.1") });
    await page.waitForSelector(".whatsnew-banner");
    expect(await whatsNew(page).locator(".update-text").textContent()).toBe("Corvantis is now 0.9.0.");
    await whatsNew(page).getByText("What’s New").click();
    expect(await whatsNew(page).locator(".release-notes h4").allTextContents()).toEqual(["New", "Improved", "Fixed"]);
    expect(await page.evaluate(() => localStorage.getItem("cv.whatsNewSeen"))).toBe("0.8.1");
    await whatsNew(page).getByTitle("Close").click();
    expect(await whatsNew(page).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("cv.whatsNewSeen"))).toBe("0.9.0");
  });

  it("in Portuguese it shows the Portuguese section, and the English one where Portuguese has none", async () => {
    suite.native.language = { pref: "pt", resolved: "pt" };
    const page = await suite.native.open("main", { before: seenBefore("0.8.0") });
    await page.waitForSelector(".whatsnew-banner");
    await whatsNew(page).locator(".whatsnew-toggle").click();
    expect(await whatsNew(page).locator(".release-notes h4").allTextContents()).toEqual([
      "Novo",
      "Melhorado",
      "Corrigido",
    ]);
    expect(await whatsNew(page).locator(".release-notes li").first().textContent()).toBe(
      "Colagem de volta: escolha um item no pop-up da área de transferência e ele é colado na janela em que você estava digitando.",
    );
    await page.close();
    suite.native.commands.update_status = () => ({
      currentVersion: "0.8.1",
      autoCheck: true,
      status: { state: "idle" },
      configured: true,
    });
    const later = await suite.native.open("main");
    await later.waitForSelector(".whatsnew-banner");
    await later.locator(".whatsnew-toggle").click();
    expect(await later.locator(".whatsnew-banner .release-notes li").allTextContents()).toEqual([
      "Paste-back into terminals uses Shift+Insert, so it works there too.",
      "The update banner shows the download progress again.",
    ]);
  });

  it("a version no changelog has shows nothing and leaves the stored value", async () => {
    suite.native.commands.update_status = () => ({
      currentVersion: "0.0.7",
      autoCheck: true,
      status: { state: "idle" },
      configured: true,
    });
    const page = await suite.native.open("main", { before: seenBefore("0.8.1") });
    await until(() => suite.native.callsOf("update_status").length > 0, "the version was asked for");
    await caughtUp(page);
    await stillHolds(
      async () => {
        expect(await whatsNew(page).count()).toBe(0);
        expect(await page.evaluate(() => localStorage.getItem("cv.whatsNewSeen"))).toBe("0.8.1");
      },
      "no banner and the stored value",
      { ms: 200, after: "the version was answered" },
    );
  });

  it("local storage that throws counts as nothing stored and cannot remember a close", async () => {
    const throwing = `
      Storage.prototype.getItem = () => { throw new DOMException("denied", "SecurityError"); };
      Storage.prototype.setItem = () => { throw new DOMException("denied", "SecurityError"); };`;
    const page = await suite.native.open("main", { before: throwing });
    await page.waitForSelector(".whatsnew-banner");
    await whatsNew(page).getByTitle("Close").click();
    expect(await whatsNew(page).count()).toBe(0);
    await page.reload();
    await page.waitForSelector(".whatsnew-banner");
  });
});
