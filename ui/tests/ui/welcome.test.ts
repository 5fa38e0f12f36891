// The welcome screen of a first start, in Chromium and in WebKitGTK against the fake bridge.
import { describe, expect, it } from "vitest";
import { caughtUp, HOTKEYS, rejects, stillHolds } from "./harness";
import { pageSuite } from "./page_suite";
import type { TestPage as Page } from "./test_page";

let onboarded: boolean;

// The browser's own time zone.
const suite = pageSuite({
  webkit: true,
  timezoneId: null,
  setup: (native) => {
    onboarded = false;
    native.commands.app_onboarding = () => ({ done: onboarded, offerUinput: false });
    native.commands.app_onboarding_finish = () => {
      onboarded = true;
      return null;
    };
  },
});

// What the screen asked of the native side after it opened, in order.
const stepsAfter = (cmd: string) => {
  const from = suite.native.calls.findIndex((c) => c.cmd === cmd);
  return suite.native.calls
    .slice(from)
    .filter((c) => !["sync_status", "diag_focus_report"].includes(c.cmd))
    .map((c) => (Object.keys(c.args).length ? `${c.cmd} ${JSON.stringify(c.args)}` : c.cmd));
};
const start = (page: Page) => page.locator(".welcome .btn.primary");
const seen = (page: Page) => page.evaluate(() => localStorage.getItem("cv.whatsNewSeen"));

describe("welcome screen", () => {
  it("shows the shortcuts, then finishes onboarding and marks the version seen, so no what's-new follows", async () => {
    const page = await suite.native.open("main");
    await page.waitForSelector(".welcome-keys");
    expect(await page.locator(".welcome h1").textContent()).toBe("Welcome to Corvantis");
    expect(await page.locator(".welcome-key kbd").allTextContents()).toEqual([
      "Super",
      "Alt",
      "N",
      "Super",
      "Alt",
      "V",
      "Super",
      "Alt",
      "P",
    ]);
    // Instant paste is offered on no desktop of ours.
    expect(await page.locator(".welcome-option").count()).toBe(1);
    await start(page).click();
    await page.waitForSelector(".tabs");
    // The frame that follows asks afresh after these.
    expect(stepsAfter("app_autostart_set").slice(0, 3)).toEqual([
      'app_autostart_set {"enabled":true}',
      "app_onboarding_finish",
      "update_status",
    ]);
    expect(await seen(page)).toBe("0.9.0");
    await caughtUp(page);
    await stillHolds(async () => expect(await page.locator(".whatsnew-banner").count()).toBe(0), "no what's-new", {
      ms: 200,
      after: "the main frame had its answers",
    });
  });

  it("where the desktop binds the keys (KDE), lists each command with its copy button and claims no shortcut", async () => {
    const program = "/opt/Corvantis Apps/corvantis";
    suite.native.commands.hotkeys_get = () => ({
      ...HOTKEYS,
      strategy: "Manual",
      commands: ["notes", "quick-note", "clipboard", "ports"].map((target) => ({
        target,
        command: `'${program}' toggle ${target}`,
      })),
      bindIn: "kde",
    });
    suite.native.commands.clipboard_write = () => null;
    const page = await suite.native.open("main");
    await page.waitForSelector(".manual-commands");
    expect(await page.locator(".welcome > p.muted").first().textContent()).toBe("Lives in the tray.");
    expect(await page.locator(".manual-shortcuts p").textContent()).toBe(
      "Corvantis cannot bind keys on this desktop by itself: add each command below as a custom shortcut, with " +
        "the keys you like, in the desktop's keyboard settings. On KDE Plasma: System Settings → Shortcuts → Add Command.",
    );
    expect(await page.locator(".manual-commands code").allTextContents()).toEqual([
      `'${program}' toggle notes`,
      `'${program}' toggle quick-note`,
      `'${program}' toggle clipboard`,
      `'${program}' toggle ports`,
    ]);
    expect(await page.locator(".welcome-keys").count()).toBe(0);
    expect(await page.locator(".welcome").textContent()).not.toContain("work from any app");
    await page.locator('.manual-commands tr[data-target="clipboard"] button').click();
    await caughtUp(page);
    expect(suite.native.callsOf("clipboard_write").map((c) => c.args)).toEqual([
      { text: `'${program}' toggle clipboard` },
    ]);
  });

  it.each([
    {
      tray: "gnome_extension_off",
      notice:
        "This desktop shows no tray icons, so the Corvantis tray menu is out of reach. On GNOME, switch on the " +
        "“AppIndicator and KStatusNotifierItem Support” extension (in the Extensions app). Meanwhile the shortcuts " +
        "and Corvantis in the app menu reach everything from any window.",
    },
    {
      tray: "missing",
      notice:
        "This desktop shows no tray icons, so the Corvantis tray menu is out of reach. Meanwhile the shortcuts and " +
        "Corvantis in the app menu reach everything from any window.",
    },
  ] as const)(
    "where no tray shows ($tray), says so once and does not send the user there",
    async ({ tray, notice }) => {
      suite.native.commands.app_info = () => ({
        version: "0.9.0",
        os: "linux",
        wayland: true,
        desktop: "gnome",
        hotkeyStrategy: "GnomeKeybinding",
        hotkeys: HOTKEYS.config,
        deviceId: "d",
        dataDir: "/d",
        tray,
      });
      const page = await suite.native.open("main");
      await page.waitForSelector(".welcome-tray");
      expect(await page.locator(".welcome-tray").allTextContents()).toEqual([notice]);
      expect(await page.locator(".welcome > p.muted").first().textContent()).toBe("These shortcuts work from any app:");
      expect(await page.locator(".welcome").textContent()).not.toContain("Lives in the tray");
      expect(await page.locator(".welcome-key kbd").count()).toBe(9);
    },
  );

  it("sends the unticked start-at-log-in box and goes on when that fails", async () => {
    suite.native.commands.app_autostart_set = rejects({ code: "internal", message: "no autostart folder" });
    const page = await suite.native.open("main");
    await page.locator(".welcome-option input").uncheck();
    await start(page).click();
    await page.waitForSelector(".tabs");
    expect(suite.native.callsOf("app_autostart_set").map((c) => c.args)).toEqual([{ enabled: false }]);
  });

  it("a failed app_onboarding_finish shows the error and lets the user try again", async () => {
    let fail = true;
    suite.native.commands.app_onboarding_finish = (args, label) => {
      if (fail) return rejects({ code: "internal", message: "database lock poisoned" })(args, label);
      onboarded = true;
      return null;
    };
    const page = await suite.native.open("main");
    await start(page).click();
    await page.waitForSelector(".welcome .banner.error");
    expect(await page.locator(".welcome .banner.error").textContent()).toBe(
      "Could not finish setting up: database lock poisoned",
    );
    expect(await start(page).isEnabled()).toBe(true);
    expect(await start(page).textContent()).toBe("Get started");
    expect(stepsAfter("app_autostart_set")).toEqual(['app_autostart_set {"enabled":true}', "app_onboarding_finish"]);
    fail = false;
    await start(page).click();
    await page.waitForSelector(".tabs");
  });

  it("a failed update_status skips marking the version and still shows the frame", async () => {
    suite.native.commands.update_status = rejects("update_status is not available");
    const page = await suite.native.open("main");
    await start(page).click();
    await page.waitForSelector(".tabs");
    expect(await seen(page)).toBeNull();
  });

  it("a failed instant paste withdraws its card, keeps onboarding open, and the next press skips it", async () => {
    suite.native.commands.app_onboarding = () => ({ done: onboarded, offerUinput: true });
    suite.native.commands.clip_uinput_enable = rejects({ code: "unsupported", message: "no uinput device" });
    const page = await suite.native.open("main");
    await page.waitForFunction(() => document.querySelectorAll(".welcome-option").length === 2);
    await start(page).click();
    await page.waitForSelector(".welcome .banner.error");
    expect(await page.locator(".welcome .banner.error").textContent()).toBe(
      "no uinput device. You can enable it later in Settings → Auto-paste.",
    );
    expect(await page.locator(".welcome-option").count()).toBe(1);
    expect(suite.native.callsOf("app_onboarding_finish")).toHaveLength(0);
    await start(page).click();
    await page.waitForSelector(".tabs");
    expect(suite.native.callsOf("clip_uinput_enable")).toHaveLength(1);
  });

  it("the button waits while the steps run", async () => {
    let release: () => void = () => {};
    suite.native.commands.app_autostart_set = () => new Promise((resolve) => (release = () => resolve(true)));
    const page = await suite.native.open("main");
    await start(page).click();
    await page.waitForFunction(
      () => document.querySelector(".welcome .btn.primary")?.textContent === "Waiting for password…",
    );
    expect(await start(page).isDisabled()).toBe(true);
    release();
    await page.waitForSelector(".tabs");
  });

  it("a failing app_onboarding shows the frame", async () => {
    suite.native.commands.app_onboarding = rejects("no native side");
    const page = await suite.native.open("main");
    await page.waitForSelector(".tabs");
    expect(await page.locator(".welcome").count()).toBe(0);
  });

  it("a first start shows the welcome's empty frame until onboarding answers, never the tabs", async () => {
    let answer: () => void = () => {};
    const asked = new Promise<void>((resolve) => {
      suite.native.commands.app_onboarding = () =>
        new Promise((reply) => {
          answer = () => reply({ done: false, offerUinput: false });
          resolve();
        });
    });
    // Watches every element the page adds from the first one on, so a frame drawn and replaced
    // between two polls is still seen.
    const watch = `new MutationObserver(() => {
      if (document.querySelector(".tabs")) window.__cvSawTabs = true;
      if (document.querySelector('.welcome[aria-busy="true"]')) window.__cvSawFrame = true;
    }).observe(document, { childList: true, subtree: true });`;
    const opening = suite.native.open("main", { before: watch });
    await asked;
    answer();
    const page = await opening;
    await page.waitForSelector(".welcome h1");
    expect(await page.evaluate(() => [window.__cvSawFrame === true, window.__cvSawTabs === true])).toEqual([
      true,
      false,
    ]);
  });
});

declare global {
  interface Window {
    __cvSawTabs?: boolean;
    __cvSawFrame?: boolean;
  }
}
