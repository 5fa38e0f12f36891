// The paste settings alone (the Settings tab mounts them), in Chromium and in WebKitGTK against fake paste
// information: the native answer of this desktop, and the method and Mac forms.
import { describe, expect, it } from "vitest";
import type { PasteInfo } from "../../src/clipboard/records";
import { caughtUp, rejects, stillHolds, until } from "./harness";
import { pageSuite } from "./page_suite";
import type { TestPage as Page } from "./test_page";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const WINDOWS = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)";

// The answer of this desktop's native side.
const NATIVE = {
  method: "auto",
  effective: "auto",
  uinputAvailable: false,
  ruleInstalled: false,
  canEnable: false,
  setupCommand: null,
  native: true,
  needsPermission: false,
};
const METHODS = { ...NATIVE, native: false, setupCommand: "sudo setup-uinput --user me" };

// Each test opens its context with the desktop it plays, in the browser's own time zone.
const suite = pageSuite({ webkit: true, alone: true, eachTest: false, timezoneId: null });

async function open(info: unknown, userAgent = LINUX): Promise<Page> {
  const native = await suite.fresh({ userAgent });
  native.commands.clip_paste_info = () => info as PasteInfo;
  const page = await native.open("paste-settings");
  await until(() => native.callsOf("clip_paste_info").length > 0, "the information was asked for");
  return page;
}

const section = (page: Page) => page.locator(".content").innerHTML();
const buttons = (page: Page) => page.locator(".paste-settings button").allTextContents();

describe("paste settings", () => {
  it.each([
    [
      "this desktop",
      LINUX,
      "Picking a clipboard entry brings back the window you were typing in and pastes there (Shift+Insert for " +
        "text, which terminals take too, Ctrl+V for images and files). Nothing to set up on this desktop.",
    ],
    [
      "Windows",
      WINDOWS,
      "Picking a clipboard entry brings back the window you were typing in and pastes there (Shift+Insert for " +
        "text, Ctrl+V for images and files). Nothing to set up on Windows.",
    ],
  ])("a native answer on %s is the one muted paragraph in its own words", async (_name, userAgent, text) => {
    const page = await open(NATIVE, userAgent);
    await page.waitForSelector(".paste-settings");
    expect(await section(page)).toBe(`<div class="paste-settings"><p class="muted small">${text}</p></div>`);
  });

  it("a Wayland session's answer: the portal in use, instant paste not to be chosen, nothing to set up claimed", async () => {
    const page = await open({ ...NATIVE, effective: "portal", native: false, needsPermission: true });
    await page.waitForSelector(".radio-list");
    expect(await page.locator(".paste-settings > p").textContent()).toBe(
      "Choosing a clipboard entry types it into the app you were using (Shift+Insert, which also works in " +
        "terminals). Currently using: desktop portal.",
    );
    expect(
      await page.locator(".radio input").evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).disabled)),
    ).toEqual([false, true, false]);
    expect(await page.locator(".setup-box").count()).toBe(0);
    expect(await page.locator(".paste-settings").textContent()).not.toContain("Nothing to set up");
  });

  it("a failed first load leaves the section empty", async () => {
    const native = await suite.fresh();
    native.commands.clip_paste_info = rejects({ code: "internal", message: "database lock poisoned" });
    const page = await native.open("paste-settings");
    await until(() => native.callsOf("clip_paste_info").length > 0, "the information was asked for");
    await caughtUp(page);
    await stillHolds(async () => expect(await section(page)).toBe(""), "the empty section", {
      ms: 200,
      after: "the failed load was answered",
    });
  });

  it.each([
    [
      "the input device off and not installable offers only the manual set-up",
      { canEnable: false },
      ["Set up manually"],
    ],
    ["installable, it offers Enable too", { canEnable: true }, ["Enable instant paste", "Set up manually"]],
    [
      "available with its rule, it offers Disable",
      { uinputAvailable: true, ruleInstalled: true, effective: "uinput" },
      ["Disable"],
    ],
    ["available without a rule, nothing to press", { uinputAvailable: true, effective: "uinput" }, []],
  ])("method form: %s", async (_name, fields, offered) => {
    const page = await open({ ...METHODS, ...fields });
    await page.waitForSelector(".radio-list");
    expect(await buttons(page)).toEqual(offered);
    const using =
      (fields as { effective?: string }).effective === "uinput" ? "instant (virtual keyboard)" : "desktop portal";
    expect(await page.locator(".paste-settings > p").textContent()).toBe(
      "Choosing a clipboard entry types it into the app you were using (Shift+Insert, which also works in terminals). " +
        `Currently using: ${using}.`,
    );
  });

  it("the methods are three radios; choosing one sets it and reloads", async () => {
    let info = { ...METHODS };
    const page = await open(info);
    suite.native.commands.clip_paste_info = () => info as PasteInfo;
    suite.native.commands.clip_set_paste_method = (args) => {
      info = { ...info, method: String(args.method) };
      return null;
    };
    await page.waitForSelector(".radio-list");
    expect(await page.locator(".radio").allTextContents()).toEqual([
      "Automatic · Instant paste when enabled below, otherwise the desktop portal",
      "Instant (virtual keyboard) · No prompts, no indicator",
      "Desktop portal · GNOME asks once and shows a remote-control indicator while pasting",
    ]);
    expect(await page.locator('input[name="paste-method"]:checked').getAttribute("value")).toBe("auto");
    await page.locator('input[value="portal"]').click(); // it moves only with the reloaded answer
    await until(() => suite.native.callsOf("clip_paste_info").length === 2, "the section reloaded");
    expect(suite.native.callsOf("clip_set_paste_method").map((c) => c.args)).toEqual([{ method: "portal" }]);
    await until(
      async () => (await page.locator('input[name="paste-method"]:checked').getAttribute("value")) === "portal",
      "the choice showed",
    );
  });

  it("Enable reads Waiting for password while it runs, then shows its failure", async () => {
    let finish: () => void = () => {};
    const page = await open({ ...METHODS, canEnable: true });
    suite.native.commands.clip_uinput_enable = () =>
      new Promise((resolve) => {
        finish = () => resolve(null);
      }).then(() => rejects({ code: "unsupported", message: "only available on Linux" })({}, ""));
    await page.locator(".btn.primary").click();
    await until(
      async () => (await page.locator(".btn.primary").textContent()) === "Waiting for password…",
      "the button waited",
    );
    expect(await page.locator(".btn.primary").isDisabled()).toBe(true);
    finish();
    await page.waitForSelector(".banner.error");
    expect(await page.locator(".banner.error").textContent()).toBe("only available on Linux");
    expect(await page.locator(".btn.primary").textContent()).toBe("Enable instant paste");
    expect(suite.native.callsOf("clip_paste_info")).toHaveLength(2);
  });

  it("the manual set-up shows the command, copies it without a word, and checks again", async () => {
    const page = await open(METHODS);
    suite.native.commands.clipboard_write = rejects({ code: "internal", message: "clipboard held" });
    await page.locator(".btn", { hasText: "Set up manually" }).click();
    expect(await page.locator(".setup-command").textContent()).toBe("sudo setup-uinput --user me");
    await page.locator(".btn", { hasText: "Copy command" }).click();
    await until(() => suite.native.callsOf("clipboard_write").length === 1, "the command was copied");
    expect(suite.native.callsOf("clipboard_write")[0].args).toEqual({ text: "sudo setup-uinput --user me" });
    await caughtUp(page);
    await stillHolds(async () => expect(await page.locator(".banner").count()).toBe(0), "no banner", {
      ms: 200,
      after: "the failed copy was answered",
    });
    await page.locator(".btn", { hasText: "Check again" }).click();
    await until(() => suite.native.callsOf("clip_paste_info").length === 2, "the section reloaded");
    await page.locator(".btn", { hasText: "Hide" }).click();
    expect(await page.locator(".setup-command").count()).toBe(0);
  });

  it.each([
    ["a Mac still without the permission asks for it", true, ["Allow…", "Check again"], "macOS lets Corvantis"],
    ["a Mac with the permission says so", false, [], "✓ Accessibility permission: allowed."],
  ])("%s", async (_name, needsPermission, offered, shown) => {
    const page = await open({ ...NATIVE, needsPermission }, MAC);
    await page.waitForSelector(".paste-settings");
    expect(await page.locator(".paste-settings > p").first().textContent()).toBe(
      "Picking a clipboard entry brings back the app you were typing in and presses ⌘V there, for text, images and files.",
    );
    expect(await buttons(page)).toEqual(offered);
    expect(await page.locator(".paste-settings").textContent()).toContain(shown);
  });

  it("on a Mac, Allow is disabled while it runs and Check again reloads leaving the error", async () => {
    let finish: () => void = () => {};
    const page = await open({ ...NATIVE, needsPermission: true }, MAC);
    suite.native.commands.clip_accessibility_request = () =>
      new Promise((resolve) => {
        finish = () => resolve(null);
      }).then(() => rejects({ code: "unsupported", message: "only needed on macOS" })({}, ""));
    await page.locator(".btn.primary").click();
    await until(() => page.locator(".btn.primary").isDisabled(), "Allow was disabled");
    finish();
    await page.waitForSelector(".banner.error");
    await page.locator(".btn", { hasText: "Check again" }).click();
    await until(() => suite.native.callsOf("clip_paste_info").length === 3, "the section reloaded");
    expect(await page.locator(".banner.error").textContent()).toBe("only needed on macOS");
  });
});
