// The settings tab in Chromium against the fake native side: what shows before and after the
// 2 s cycle of app_info, each section's views and texts, what reaches the commands (secrets as
// typed, copies marked sensitive), hotkey recording with its suspend and resume, and the
// one-time recovery key across tab switches.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { FakeNative, launchChromium, Rejection, rejects, serveBuild } from "./harness";
import { FakeSettings, RECOVERY_KEY, SYNC_CODE, syncStatus } from "./settings_fake";

let browser: Browser;
let context: BrowserContext;
let native: FakeNative;
let fake: FakeSettings;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  context = await browser.newContext({ locale: "en-US", timezoneId: "UTC" });
  await serveBuild(context);
  native = new FakeNative(context);
  fake = new FakeSettings(native);
});
afterEach(async () => {
  await context?.close();
});

const until = async (check: () => boolean | Promise<boolean>, what: string) => {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting until ${what}`);
};

// Puts the page on Playwright's clock, stopped, so that only runFor moves it.
async function pauseClock(page: Page): Promise<void> {
  const now = await page.evaluate(() => Date.now());
  await page.clock.install({ time: now });
  await page.clock.pauseAt(now + 1000);
}

async function openMain(): Promise<Page> {
  return native.open("main");
}

async function openSettings(page?: Page): Promise<Page> {
  const main = page ?? (await openMain());
  await main.locator('.tab[data-tab="settings"]').click();
  await main.waitForSelector(".settings");
  return main;
}

async function leaveAndReturn(page: Page): Promise<void> {
  await page.locator('.tab[data-tab="notes"]').click();
  await page.waitForSelector(".settings", { state: "detached" });
  await openSettings(page);
}

const texts = (page: Page, selector: string) => page.locator(selector).allTextContents();
const section = (page: Page, index: number) => page.locator(".settings > section").nth(index);
const syncSection = (page: Page) => section(page, 2);
const hotkeysSection = (page: Page) => section(page, 3);
const updatesSection = (page: Page) => section(page, 5);

describe("the frame", () => {
  it("shows its headings in order, the About list and Quit", async () => {
    const page = await openSettings();
    expect(await texts(page, ".settings h2")).toEqual([
      "Language",
      "Startup",
      "Sync",
      "Hotkeys",
      "Auto-paste",
      "Updates",
      "About",
    ]);
    await page.waitForSelector(".about dd");
    expect(await texts(page, ".about dt")).toEqual(["Version", "Session", "Device", "Data"]);
    expect(await texts(page, ".about dd")).toEqual([
      "0.9.0",
      "linux · X11/native · unknown",
      "2f1c9a7e-5b4d-4e8a-9c3f-0d6b1a2e3f40",
      "/home/me/.local/share/corvantis",
    ]);
    expect(await page.locator(".about dd code").count()).toBe(2);
    await page.locator(".settings > button.quit").click();
    await until(() => native.callsOf("app_quit").length === 1, "quit was asked for");
    expect(await page.locator(".settings > button.quit").textContent()).toBe("Quit Corvantis");
  });

  it("the auto-paste section is the clipboard screens' paste settings", async () => {
    const page = await openSettings();
    await page.waitForSelector(".paste-settings");
    expect(await section(page, 4).locator(".paste-settings").count()).toBe(1);
  });

  it("nothing shows before the first app_info; a failing then succeeding one shows the tab within 2 s", async () => {
    const page = await openMain();
    let calls = 0;
    native.commands.app_info = () => {
      calls += 1;
      if (calls === 1) throw new Rejection({ code: "internal", message: "not ready" });
      return fake.info;
    };
    await pauseClock(page);
    await page.locator('.tab[data-tab="settings"]').click();
    await until(() => native.callsOf("app_info").length === 1, "the first app_info was asked for");
    await page.waitForTimeout(100);
    expect(await page.locator(".content").innerHTML()).toBe('<div class="tab-view"></div>');
    await page.clock.runFor(2000);
    await until(() => native.callsOf("app_info").length === 2, "the second app_info was asked for");
    await page.waitForSelector(".settings h2");
  });

  it("the 2 s answer redraws in place: a passphrase being typed stays", async () => {
    const page = await openSettings();
    await pauseClock(page);
    await syncSection(page).getByRole("button", { name: "Turn on sync" }).click();
    await page.locator(".sync-form input").first().fill("half a pass");
    fake.info = { ...fake.info, version: "0.9.1" };
    await page.clock.runFor(2000);
    await until(async () => (await page.locator(".about dd").first().textContent()) === "0.9.1", "the new answer showed");
    expect(await page.locator(".sync-form input").first().inputValue()).toBe("half a pass");
  });

  it("the language list offers Same as system, then the twelve in their own names; a choice applies", async () => {
    const page = await openSettings();
    const select = page.locator(".settings select.lang-select");
    expect(await select.inputValue()).toBe("auto");
    expect(await select.locator("option").allTextContents()).toEqual([
      "Same as system",
      "English",
      "Tiếng Việt",
      "简体中文",
      "日本語",
      "हिन्दी",
      "Español",
      "Français",
      "العربية",
      "বাংলা",
      "Русский",
      "Português",
      "Bahasa Indonesia",
    ]);
    await select.selectOption("fr");
    await until(async () => (await page.locator(".settings h2").first().textContent()) !== "Language", "the page changed language");
    expect(native.callsOf("app_set_language").map((c) => c.args)).toEqual([{ language: "fr" }]);
    expect(await select.inputValue()).toBe("fr");
  });
});

describe("startup", () => {
  it("an unreadable autostart shows an unchecked switch and the banner, which stays after a toggle", async () => {
    native.commands.app_autostart_get = rejects({ code: "autostart", message: "cannot read the autostart entry" });
    const page = await openSettings();
    const startup = section(page, 1);
    await startup.locator(".banner.error").waitFor();
    expect(await startup.locator("input[type=checkbox]").isChecked()).toBe(false);
    expect(await startup.locator(".switch").textContent()).toBe("Start Corvantis when I log in (hidden in the tray)");
    await startup.locator("input[type=checkbox]").click();
    await until(() => native.callsOf("app_autostart_set").length === 1, "the switch was set");
    await until(() => startup.locator("input[type=checkbox]").isChecked(), "the answer showed");
    expect(native.callsOf("app_autostart_set").map((c) => c.args)).toEqual([{ enabled: true }]);
    expect(await startup.locator(".banner.error").textContent()).toBe("cannot read the autostart entry");
  });

  it("leaving the tab and coming back clears every section's error", async () => {
    native.commands.app_autostart_get = rejects({ code: "autostart", message: "autostart broke" });
    native.commands.hotkeys_reset = rejects({ code: "hotkey", message: "Super+Alt+N: grab failed" });
    native.commands.update_set_auto = rejects({ code: "internal", message: "cannot store" });
    fake.sync = syncStatus("locked");
    const page = await openSettings();
    await hotkeysSection(page).getByRole("button", { name: "Restore defaults" }).click();
    await updatesSection(page).locator("input[type=checkbox]").click();
    await syncSection(page).locator("input[type=password]").fill("wrong");
    await syncSection(page).getByRole("button", { name: "Unlock" }).click();
    await until(async () => (await page.locator(".banner.error").count()) === 4, "four errors showed");
    expect(await texts(page, ".banner.error")).toEqual([
      "autostart broke",
      "wrong passphrase or recovery key",
      "Super+Alt+N: grab failed",
      "cannot store",
    ]);
    native.commands.app_autostart_get = () => false;
    await leaveAndReturn(page);
    await page.waitForSelector(".hotkeys");
    await page.waitForSelector(".update-settings");
    await page.waitForSelector(".sync-form");
    await page.waitForTimeout(100);
    expect(await page.locator(".banner.error").count()).toBe(0);
  });
});

describe("sync", () => {
  it.each([
    ["idle without a last sync shows the state alone", syncStatus("idle"), ["Up to date"]],
    [
      "a last round without conflicts",
      syncStatus("idle", { lastReport: { pulled: 3, pushed: 0, conflicts: 0 } }),
      ["Up to date", "↓ 3 · ↑ 0"],
    ],
    [
      "a last round with conflicts",
      syncStatus("idle", { lastReport: { pulled: 3, pushed: 1, conflicts: 2 } }),
      ["Up to date", "↓ 3 · ↑ 1 · 2 conflict(s) kept as copies"],
    ],
    [
      "an offline state with its last error",
      syncStatus("offline", { lastError: "network error: timed out" }),
      ["Offline", "network error: timed out"],
    ],
  ])("panel: %s", async (_name, status, values) => {
    fake.sync = status;
    const page = await openSettings();
    await page.waitForSelector(".sync-panel");
    const shown = await texts(page, ".sync-panel dd");
    expect(shown.slice(0, -1)).toEqual(values);
    expect(shown[shown.length - 1]).toBe("Show sync code");
  });

  it("a last sync time follows the state word", async () => {
    fake.sync = syncStatus("idle", { lastSyncAt: Date.now() - 5 * 60_000 });
    const page = await openSettings();
    await page.waitForSelector(".sync-panel");
    expect(await page.locator(".sync-panel dd").first().textContent()).toBe("Up to date · last sync 5 minutes ago");
    expect(await page.locator(".sync-panel .sync-state").getAttribute("class")).toBe("sync-state idle");
  });

  it("the turn-off switch keeps its place across Cancel; turning off shows the start view", async () => {
    fake.sync = syncStatus("idle");
    const page = await openSettings();
    await page.getByRole("button", { name: "Turn off sync…" }).click();
    await page.locator(".disconnect-box input[type=checkbox]").check();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Turn off sync…" }).click();
    expect(await page.locator(".disconnect-box input[type=checkbox]").isChecked()).toBe(true);
    await page.getByRole("button", { name: "Turn off and delete" }).click();
    await page.waitForSelector(".sync-form");
    expect(native.callsOf("sync_disconnect").map((c) => c.args)).toEqual([{ deleteCloud: true }]);
  });

  it("locked offers only the unlock form and shows the wrong-secret text", async () => {
    fake.sync = syncStatus("locked");
    const page = await openSettings();
    const sync = syncSection(page);
    await sync.locator("form.sync-form").waitFor();
    expect(await sync.locator("button").allTextContents()).toEqual(["Unlock"]);
    expect(await sync.getByRole("button", { name: "Unlock" }).isDisabled()).toBe(true);
    await sync.locator("input[type=password]").fill(" my secret ");
    await sync.locator("input[type=password]").press("Enter");
    await sync.locator(".banner.error").waitFor();
    expect(await sync.locator(".banner.error").textContent()).toBe("wrong passphrase or recovery key");
    expect(native.callsOf("sync_unlock").map((c) => c.args)).toEqual([{ secret: " my secret " }]);
    expect(await sync.locator("input[type=password]").inputValue()).toBe(" my secret ");
  });

  it.each([
    ["seven characters keep the button off and Enter does nothing", "1234567", true],
    ["four characters beyond the basic plane enable it", "😀😀😀😀", false],
  ])("passphrase: %s", async (_name, pass, disabled) => {
    const page = await openSettings();
    await page.getByRole("button", { name: "Turn on sync" }).click();
    const inputs = page.locator(".sync-form input[type=password]");
    await inputs.nth(0).fill(pass);
    await inputs.nth(1).fill(pass);
    expect(await page.locator(".sync-form button[type=submit]").isDisabled()).toBe(disabled);
    await inputs.nth(1).press("Enter");
    if (disabled) {
      await page.waitForTimeout(100);
      expect(native.callsOf("sync_enable")).toEqual([]);
    } else {
      await page.locator(".sync-form .banner.error").waitFor();
      expect(await page.locator(".sync-form .banner.error").textContent()).toBe("passphrase must be at least 8 characters");
      expect(native.callsOf("sync_enable").map((c) => c.args)).toEqual([{ passphrase: pass }]);
    }
  });

  it("a different repetition shows the mismatch only while the repetition is not empty", async () => {
    const page = await openSettings();
    await page.getByRole("button", { name: "Turn on sync" }).click();
    const inputs = page.locator(".sync-form input[type=password]");
    await inputs.nth(0).fill("correct horse");
    await inputs.nth(1).fill("correct");
    expect(await texts(page, ".sync-form small.error-text")).toEqual(["Passphrases do not match"]);
    await inputs.nth(1).fill("");
    expect(await texts(page, ".sync-form small.error-text")).toEqual([]);
  });

  it("a lower-case code with spaces is sent as typed", async () => {
    const page = await openSettings();
    await page.getByRole("button", { name: "I have a sync code" }).click();
    const join = page.getByRole("button", { name: "Join" });
    expect(await join.isDisabled()).toBe(true);
    await page.locator(".sync-form input[type=text]").fill("cv1 abcdef ghjklm");
    await page.locator(".sync-form input[type=password]").fill("my passphrase");
    await join.click();
    await page.waitForSelector(".sync-panel");
    expect(native.callsOf("sync_join").map((c) => c.args)).toEqual([{ code: "cv1 abcdef ghjklm", secret: "my passphrase" }]);
  });

  it("the recovery key survives a hotkey tab switch; copies are sensitive; Done waits for the tick", async () => {
    const page = await openSettings();
    await page.getByRole("button", { name: "Turn on sync" }).click();
    const inputs = page.locator(".sync-form input[type=password]");
    await inputs.nth(0).fill("correct horse");
    await inputs.nth(1).fill("correct horse");
    await page.getByRole("button", { name: "Turn on sync" }).click();
    await page.waitForSelector(".recovery-key");

    await native.emit("main", "window://toggle-tab", "notes");
    await page.waitForSelector(".settings", { state: "detached" });
    await native.emit("main", "window://toggle-tab", "settings");
    await page.waitForSelector(".recovery-key");
    expect(await page.locator(".recovery-key").textContent()).toBe(RECOVERY_KEY);
    expect(await page.locator(".sync-form .sync-code").textContent()).toBe(SYNC_CODE);

    const copies = page.locator(".sync-form").getByRole("button", { name: "Copy" });
    await copies.nth(0).click();
    await copies.nth(0).click();
    await until(() => native.callsOf("clipboard_write").length === 2, "both copies were sent");
    expect(native.callsOf("clipboard_write").map((c) => c.args)).toEqual([
      { text: SYNC_CODE, sensitive: true },
      { text: RECOVERY_KEY, sensitive: true },
    ]);
    expect(await texts(page, ".sync-form .btn:not(.primary)")).toEqual(["Copied", "Copied"]);

    const done = page.getByRole("button", { name: "Done" });
    expect(await done.isDisabled()).toBe(true);
    await page.getByText("I have saved my recovery key").click();
    await done.click();
    await page.waitForSelector(".sync-panel");
    await leaveAndReturn(page);
    await page.waitForSelector(".sync-panel");
    expect(await page.locator(".recovery-key").count()).toBe(0);
  });

  it("the revealed sync code copies as sensitive", async () => {
    fake.sync = syncStatus("idle");
    const page = await openSettings();
    await page.getByRole("button", { name: "Show sync code" }).click();
    await page.waitForSelector(".sync-code-row");
    expect(await page.locator(".sync-code").textContent()).toBe(SYNC_CODE);
    await page.locator(".sync-code-row").getByRole("button", { name: "Copy" }).click();
    await until(() => native.callsOf("clipboard_write").length === 1, "the copy was sent");
    expect(native.callsOf("clipboard_write")[0].args).toEqual({ text: SYNC_CODE, sensitive: true });
  });

  it("the notice of a removed bucket shows above the intro", async () => {
    fake.sync = syncStatus("disabled", { notice: "bucket_removed" });
    const page = await openSettings();
    await page.waitForSelector(".sync-form .banner.info");
    expect(await page.locator(".sync-form .banner.info").textContent()).toContain("no longer supported");
  });
});

describe("hotkeys", () => {
  const row = (page: Page, index: number) => page.locator(".hotkey-table tr").nth(index);

  async function record(page: Page, index: number): Promise<void> {
    await row(page, index).getByRole("button", { name: "Change" }).click();
    await row(page, index).locator(".recording-hint").waitFor();
  }

  it("rows show their key caps, Not set and buttons; only the strategy's note is hk.ime", async () => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    expect(await texts(page, ".hk-value")).toEqual(["Super+Alt+N", "Not set", "Super+Alt+V", "Super+Alt+P"]);
    expect(await texts(page, ".hk-actions")).toEqual(["ChangeClear", "Change", "ChangeClear", "ChangeClear"]);
    expect(await hotkeysSection(page).locator("p.muted").textContent()).toBe(
      "Vietnamese input methods (Unikey, Bamboo) swallow Super+Shift+letter while you type in a text field; combinations with Alt or Ctrl keep working there.",
    );
  });

  it.each([
    ["Super+Alt+N on the clipboard row is taken by notes", 2, "Meta+Alt+KeyN", "Super+Alt+N", "Super+Alt+N is already used for notes. Try another combination, or Esc to cancel.", false],
    ["Shift+A needs a real modifier", 2, "Shift+KeyA", "Shift+A", "Shift+A: add Ctrl, Alt or Super so it does not steal normal typing. Try another combination, or Esc to cancel.", false],
    ["Super+Shift+K warns about input methods", 2, "Meta+Shift+KeyK", "Super+Shift+K", "Without Alt/Ctrl this may not work while typing with Unikey/Bamboo.", true],
    ["Ctrl+Alt+Space reads back upper-cased", 0, "Control+Alt+Space", "Ctrl+Alt+SPACE", "", true],
  ])("%s", async (_name, index, keys, cap, message, savable) => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await record(page, index);
    await page.keyboard.press(keys);
    await row(page, index).locator(".hk-check").waitFor();
    expect(await row(page, index).locator(".hk-check kbd").textContent()).toBe(cap);
    expect(await row(page, index).locator(".hk-check small").allTextContents()).toEqual(message ? [message] : []);
    expect(await row(page, index).getByRole("button", { name: "Save" }).count()).toBe(savable ? 1 : 0);
  });

  it("Save stores the canonical text, flashes it and the flash goes after 2.5 s", async () => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await record(page, 0);
    await page.keyboard.press("Control+Alt+Space");
    await row(page, 0).getByRole("button", { name: "Save" }).click();
    await page.waitForSelector(".hk-flash");
    expect(native.callsOf("hotkeys_set").map((c) => c.args)).toEqual([{ target: "notes", accel: "Ctrl+Alt+SPACE" }]);
    expect(await page.locator(".hk-flash").textContent()).toBe("Saved Ctrl+Alt+SPACE");
    expect(await row(page, 0).locator(".hk-value").textContent()).toBe("Ctrl+Alt+SPACE");
    expect(native.callsOf("hotkeys_resume")).toEqual([]);
    await pauseClock(page);
    await page.clock.runFor(2400);
    expect(await page.locator(".hk-flash").count()).toBe(1);
    await page.clock.runFor(200);
    await page.waitForSelector(".hk-flash", { state: "detached" });
  });

  it.each([
    ["Escape alone cancels and resumes", async (page: Page) => page.keyboard.press("Escape")],
    ["the window losing the focus cancels and resumes", async (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("blur")))],
  ])("%s", async (_name, end) => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await record(page, 1);
    expect(native.callsOf("hotkeys_suspend").length).toBe(1);
    await end(page);
    await page.locator(".recording-hint").waitFor({ state: "detached" });
    await until(() => native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
    expect(native.callsOf("hotkeys_check")).toEqual([]);
  });

  it.each([
    ["Escape with Ctrl", "Control+Escape"],
    ["Escape with Alt", "Alt+Escape"],
    ["Escape with a held Super", "Meta+Escape"],
    ["Enter", "Control+Enter"],
    ["Tab", "Alt+Tab"],
    ["an arrow", "Control+ArrowLeft"],
    ["a keypad digit", "Control+Numpad5"],
    ["punctuation", "Control+Comma"],
  ])("%s neither cancels nor checks, and reaches no other handler", async (_name, keys) => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await record(page, 1);
    await page.evaluate(() => {
      (window as unknown as { heard: number }).heard = 0;
      document.addEventListener("keydown", () => (window as unknown as { heard: number }).heard++);
    });
    await page.keyboard.press(keys);
    await page.waitForTimeout(100);
    expect(native.callsOf("hotkeys_check")).toEqual([]);
    expect(native.callsOf("hotkeys_resume")).toEqual([]);
    expect(await page.locator(".recording-hint").count()).toBe(1);
    expect(await page.evaluate(() => (window as unknown as { heard: number }).heard)).toBe(0);
  });

  it("leaving the tab while the suspend has not answered resumes the hotkeys", async () => {
    let answer: () => void = () => {};
    native.commands.hotkeys_suspend = () => new Promise<null>((resolve) => (answer = () => resolve(null)));
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await row(page, 0).getByRole("button", { name: "Change" }).click();
    await until(() => native.callsOf("hotkeys_suspend").length === 1, "the suspend was sent");
    await page.locator('.tab[data-tab="notes"]').click();
    await until(() => native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
    answer();
  });

  it("leaving the tab while recording resumes the hotkeys", async () => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await record(page, 0);
    await native.emit("main", "window://toggle-tab", "notes");
    await until(() => native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
  });

  it("while a row records, every Change, Clear and Restore defaults is off", async () => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await record(page, 2);
    const disabled = await page.locator(".hotkeys button").evaluateAll((all) =>
      all.map((b) => [b.textContent, (b as HTMLButtonElement).disabled]),
    );
    expect(disabled).toEqual([
      ["Change", true],
      ["Clear", true],
      ["Change", true],
      ["Change", true],
      ["Clear", true],
      ["Restore defaults", true],
    ]);
  });

  it("a refused save shows the native text and gives the hotkeys back", async () => {
    native.commands.hotkeys_set = rejects({ code: "hotkey", message: "Super+Alt+K: cannot register shortcut Super+Alt+K: the combination is taken" });
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await record(page, 0);
    await page.keyboard.press("Meta+Alt+KeyK");
    await row(page, 0).getByRole("button", { name: "Save" }).click();
    await page.locator(".hotkeys .banner.error").waitFor();
    expect(await page.locator(".hotkeys .banner.error").textContent()).toBe(
      "Super+Alt+K: cannot register shortcut Super+Alt+K: the combination is taken",
    );
    await until(() => native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
    expect(await row(page, 0).locator(".hk-value").textContent()).toBe("Super+Alt+N");
  });

  it("Restore defaults takes the answer and flashes it", async () => {
    fake.hotkeys = { notes: "Ctrl+Alt+1", quickNote: "Ctrl+Alt+2", clipboard: "", ports: "" };
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    expect(await texts(page, ".hk-value")).toEqual(["Ctrl+Alt+1", "Ctrl+Alt+2", "Not set", "Not set"]);
    await page.getByRole("button", { name: "Restore defaults" }).click();
    await page.waitForSelector(".hk-flash");
    expect(await page.locator(".hk-flash").textContent()).toBe("Restored defaults");
    expect(await texts(page, ".hk-value")).toEqual(["Super+Alt+N", "Not set", "Super+Alt+V", "Super+Alt+P"]);
  });

  it("Clear removes the binding and flashes Hotkey removed", async () => {
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await row(page, 3).getByRole("button", { name: "Clear" }).click();
    await page.waitForSelector(".hk-flash");
    expect(await page.locator(".hk-flash").textContent()).toBe("Hotkey removed");
    expect(await row(page, 3).locator(".hk-value").textContent()).toBe("Not set");
    expect(await row(page, 3).locator(".hk-actions").textContent()).toBe("Change");
    expect(native.callsOf("hotkeys_set").map((c) => c.args)).toEqual([{ target: "ports", accel: "" }]);
  });
});

describe("updates", () => {
  it.each([
    ["idle was not checked yet; no install button", { state: "idle" }, "Corvantis 0.9.0 · not checked yet", ["Check Now"], false],
    ["a failed check has no install button", { state: "error", message: "network error: offline", version: null }, "Corvantis 0.9.0 · Update failed: network error: offline", ["Check Now"], false],
    ["a failed install offers the version again", { state: "error", message: "signature mismatch", version: "1.0.0" }, "Corvantis 0.9.0 · Update failed: signature mismatch", ["Update to 1.0.0", "Check Now"], false],
    ["downloading disables Check Now", { state: "downloading", version: "1.0.0", downloaded: 50, total: 200 }, "Corvantis 0.9.0 · Downloading Corvantis 1.0.0… 25%", ["Check Now"], true],
  ])("%s", async (_name, status, line, buttons, checkDisabled) => {
    fake.update = { ...fake.update, status };
    const page = await openSettings();
    await page.waitForSelector(".update-settings");
    expect(await page.locator(".update-settings > p").first().textContent()).toBe(line);
    expect(await page.locator(".update-settings .row button").allTextContents()).toEqual(buttons);
    expect(await page.getByRole("button", { name: "Check Now" }).isDisabled()).toBe(checkDisabled);
  });

  it("a French page without French notes shows the English ones, markup as text", async () => {
    native.language = { pref: "fr", resolved: "fr" };
    fake.update = {
      ...fake.update,
      status: {
        state: "available",
        version: "1.0.0",
        notes: "### Fixed\n- <script>alert(1)</script> no longer runs\n- [site](https://example.test) link",
        notesVi: "### Sửa\n- tiếng Việt",
        notesI18n: { ja: "日本語" },
      },
    };
    const page = await openMain();
    await page.locator('.tab[data-tab="settings"]').click();
    await page.waitForSelector(".update-settings .release-notes");
    expect(await page.locator(".update-settings .release-notes").innerHTML()).toBe(
      "<h4>Fixed</h4><ul><li>&lt;script&gt;alert(1)&lt;/script&gt; no longer runs</li><li>site link</li></ul>",
    );
  });

  it("Check Now and the switch take their answers; an install failure shows in the banner", async () => {
    const page = await openSettings();
    await page.waitForSelector(".update-settings");
    fake.update = { ...fake.update, status: { state: "upToDate", checkedAt: Date.now() - 2 * 3_600_000 } };
    await page.getByRole("button", { name: "Check Now" }).click();
    await until(
      async () => (await page.locator(".update-settings > p").first().textContent()) === "Corvantis 0.9.0 · up to date (checked 2 hours ago)",
      "the check's answer showed",
    );
    const auto = page.locator(".update-settings input[type=checkbox]");
    expect(await auto.isChecked()).toBe(true);
    await auto.click();
    await until(async () => !(await auto.isChecked()), "the switch followed its answer");
    expect(native.callsOf("update_set_auto").map((c) => c.args)).toEqual([{ enabled: false }]);

    native.commands.update_install = rejects({ code: "update_failed", message: "no update to install; check for updates first" });
    fake.setUpdate({ state: "available", version: "1.0.0", notes: null, notesVi: null, notesI18n: null });
    await page.getByRole("button", { name: "Update to 1.0.0" }).click();
    await page.locator(".update-settings .banner.error").waitFor();
    expect(await page.locator(".update-settings .banner.error").textContent()).toBe("no update to install; check for updates first");
  });
});

describe("benchmark", () => {
  it("prints how long the 2 s app_info redraw takes with every section shown", async () => {
    fake.sync = syncStatus("idle", { lastSyncAt: Date.now() - 60_000, lastReport: { pulled: 1, pushed: 2, conflicts: 0 } });
    const page = await openSettings();
    await page.waitForSelector(".hotkeys");
    await page.waitForSelector(".update-settings");
    await page.waitForSelector(".paste-settings");
    await page.waitForSelector(".sync-panel");
    await page.evaluate(() => performance.clearMeasures("cv:settings-redraw"));
    await until(
      async () => (await page.evaluate(() => performance.getEntriesByName("cv:settings-redraw").length)) >= 5,
      "five redraws were measured",
    );
    const durations = await page.evaluate(() => performance.getEntriesByName("cv:settings-redraw").map((e) => e.duration));
    const sorted = [...durations].sort((a, b) => a - b);
    console.log(
      `settings redraw after app_info: median ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} ms, ` +
        `max ${sorted[sorted.length - 1].toFixed(2)} ms over ${sorted.length} answers (goal: within one 16 ms frame)`,
    );
  }, 30_000);
});
