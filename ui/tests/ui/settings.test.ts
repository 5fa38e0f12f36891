// The settings tab in Chromium and WebKitGTK against the fake native side: what shows before and after the
// 2 s cycle of app_info, the language list, start at log-in, the updates section, and the
// redraw benchmark.
import { describe, expect, it } from "vitest";
import type { LanguageInfo, UpdateStatus } from "../../src/shell/records";
import { caughtUp, Rejection, rejects, stillHolds, until } from "./harness";
import { inChromium, pageSuite, playwrightPage } from "./page_suite";
import type { TestPage as Page } from "./test_page";
import {
  FakeSettings,
  leaveAndReturn,
  openSettings,
  pauseClock,
  section,
  syncReport,
  syncStatus,
  texts,
} from "./settings_fake";

let fake: FakeSettings;

const suite = pageSuite({
  webkit: true,
  setup: (native) => {
    fake = new FakeSettings(native);
  },
});

const syncSection = (page: Page) => section(page, 2);
const hotkeysSection = (page: Page) => section(page, 3);
const updatesSection = (page: Page) => section(page, 5);

describe("the frame", () => {
  it("shows its headings in order, the About list and Quit", async () => {
    const page = await openSettings(suite.native);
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
    await until(() => suite.native.callsOf("app_quit").length === 1, "quit was asked for");
    expect(await page.locator(".settings > button.quit").textContent()).toBe("Quit Corvantis");
  });

  it("where no tray shows on GNOME, the session line says so and names the extension", async () => {
    fake.info = { ...fake.info, wayland: true, desktop: "gnome", tray: "gnome_extension_off" };
    const page = await openSettings(suite.native);
    await page.waitForSelector(".about dd");
    expect(await texts(page, ".about dd")).toContain(
      "linux · Wayland · gnome" +
        "This desktop shows no tray icons, so the Corvantis tray menu is out of reach. On GNOME, switch on the " +
        "“AppIndicator and KStatusNotifierItem Support” extension (in the Extensions app). Meanwhile the shortcuts " +
        "and Corvantis in the app menu reach everything from any window.",
    );
  });

  it("the auto-paste section is the clipboard screens' paste settings", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".paste-settings");
    expect(await section(page, 4).locator(".paste-settings").count()).toBe(1);
  });

  // On Playwright's clock, which WebKitGTK's pages lack.
  inChromium(
    "nothing shows before the first app_info; a failing then succeeding one shows the tab within 2 s",
    async () => {
      const page = playwrightPage(await suite.native.open("main"));
      let calls = 0;
      suite.native.commands.app_info = () => {
        calls += 1;
        if (calls === 1) throw new Rejection({ code: "internal", message: "not ready" });
        return fake.info;
      };
      await pauseClock(page);
      await page.locator('.tab[data-tab="settings"]').click();
      await until(() => suite.native.callsOf("app_info").length === 1, "the first app_info was asked for");
      await caughtUp(page);
      await stillHolds(
        async () =>
          expect(await page.locator(".content").innerHTML()).toBe(
            '<div id="tabpanel-settings" class="tab-view" role="tabpanel" aria-labelledby="tab-settings"></div>',
          ),
        "the empty tab",
        {
          ms: 200,
          after: "the first app_info failed",
        },
      );
      await page.clock.runFor(2000);
      await until(() => suite.native.callsOf("app_info").length === 2, "the second app_info was asked for");
      await page.waitForSelector(".settings h2");
    },
  );

  // On Playwright's clock, which WebKitGTK's pages lack.
  inChromium("the 2 s answer redraws in place: a passphrase being typed stays", async () => {
    const page = playwrightPage(await openSettings(suite.native));
    await pauseClock(page);
    await syncSection(page).getByRole("button", { name: "Turn on sync" }).click();
    await page.locator(".sync-form input").first().fill("half a pass");
    fake.info = { ...fake.info, version: "0.9.1" };
    await page.clock.runFor(2000);
    await until(
      async () => (await page.locator(".about dd").first().textContent()) === "0.9.1",
      "the new answer showed",
    );
    expect(await page.locator(".sync-form input").first().inputValue()).toBe("half a pass");
  });

  it("the language list offers Same as system, then the twelve in their own names; a choice applies", async () => {
    const page = await openSettings(suite.native);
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
    await until(
      async () => (await page.locator(".settings h2").first().textContent()) !== "Language",
      "the page changed language",
    );
    expect(suite.native.callsOf("app_set_language").map((c) => c.args)).toEqual([{ language: "fr" }]);
    expect(await select.inputValue()).toBe("fr");
  });
});

describe("startup", () => {
  it("an unreadable autostart shows an unchecked switch and the banner, which stays after a toggle", async () => {
    suite.native.commands.app_autostart_get = rejects({
      code: "autostart",
      message: "cannot read the autostart entry",
    });
    const page = await openSettings(suite.native);
    const startup = section(page, 1);
    await startup.locator(".banner.error").waitFor();
    expect(await startup.locator("input[type=checkbox]").isChecked()).toBe(false);
    expect(await startup.locator(".switch").textContent()).toBe("Start Corvantis when I log in (hidden in the tray)");
    await startup.locator("input[type=checkbox]").click();
    await until(() => suite.native.callsOf("app_autostart_set").length === 1, "the switch was set");
    await until(() => startup.locator("input[type=checkbox]").isChecked(), "the answer showed");
    expect(suite.native.callsOf("app_autostart_set").map((c) => c.args)).toEqual([{ enabled: true }]);
    expect(await startup.locator(".banner.error").textContent()).toBe("cannot read the autostart entry");
  });

  it("leaving the tab and coming back clears every section's error", async () => {
    suite.native.commands.app_autostart_get = rejects({ code: "autostart", message: "autostart broke" });
    suite.native.commands.hotkeys_reset = rejects({ code: "hotkey", message: "Super+Alt+N: grab failed" });
    suite.native.commands.update_set_auto = rejects({ code: "internal", message: "cannot store" });
    fake.sync = syncStatus("locked");
    const page = await openSettings(suite.native);
    await hotkeysSection(page).getByRole("button", { name: "Restore defaults" }).click();
    await updatesSection(page).locator("input[type=checkbox]").click();
    await syncSection(page).locator("input[type=password]").fill("wrong");
    await syncSection(page).getByRole("button", { name: "Unlock" }).click();
    await until(async () => (await page.locator(".banner.error").count()) === 4, "four errors showed");
    expect(await texts(page, ".banner.error")).toEqual([
      "autostart broke",
      "This is not the passphrase or the recovery key of this sync account. Check it and try again.",
      "Super+Alt+N: grab failed",
      "cannot store",
    ]);
    suite.native.commands.app_autostart_get = () => false;
    await leaveAndReturn(suite.native, page);
    await page.waitForSelector(".hotkeys");
    await page.waitForSelector(".update-settings");
    await page.waitForSelector(".sync-form");
    await caughtUp(page);
    await stillHolds(async () => expect(await page.locator(".banner.error").count()).toBe(0), "no error", {
      ms: 200,
      after: "the sections loaded again",
    });
  });
});

describe("updates", () => {
  it("the status line and buttons follow each status", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".update-settings");
    const shown = async () => ({
      line: await page.locator(".update-settings > p").first().textContent(),
      buttons: await page.locator(".update-settings .row button").allTextContents(),
      checkDisabled: await page.getByRole("button", { name: "Check Now" }).isDisabled(),
    });
    const table: [string, UpdateStatus, string, string[], boolean][] = [
      [
        "idle was not checked yet; no install button",
        { state: "idle" },
        "Corvantis 0.9.0 · not checked yet",
        ["Check Now"],
        false,
      ],
      [
        "a failed check has no install button and says what failed in words",
        {
          state: "error",
          message: "Could not resolve host: updates.example",
          version: null,
          unwritableFolder: null,
          reason: "update_unreachable",
        },
        "Corvantis 0.9.0 · Could not check for updates: the update server could not be reached or gave no usable answer.",
        ["Check Now"],
        false,
      ],
      [
        "a failed install offers the version again",
        { state: "error", message: "signature mismatch", version: "1.0.0", unwritableFolder: null, reason: null },
        "Corvantis 0.9.0 · Update failed: signature mismatch",
        ["Update to 1.0.0", "Check Now"],
        false,
      ],
      [
        "an install into a folder the user may not write says so and offers the version again",
        {
          state: "error",
          message: "cannot update",
          version: "1.0.0",
          unwritableFolder: "/usr/local/bin",
          reason: "update_install",
        },
        "Corvantis 0.9.0 · Corvantis cannot update itself in /usr/local/bin: you may not write there. Install the " +
          "new version the way this one was installed, or keep Corvantis in a folder you can write to.",
        ["Update to 1.0.0", "Check Now"],
        false,
      ],
      [
        "downloading disables Check Now",
        { state: "downloading", version: "1.0.0", downloaded: 50, total: 200 },
        "Corvantis 0.9.0 · Downloading Corvantis 1.0.0… 25%",
        ["Check Now"],
        true,
      ],
      [
        "checking disables Check Now",
        { state: "checking" },
        "Corvantis 0.9.0 · Checking for updates…",
        ["Check Now"],
        true,
      ],
      [
        "installing disables Check Now",
        { state: "installing", version: "1.0.0" },
        "Corvantis 0.9.0 · Installing Corvantis 1.0.0. It restarts when done.",
        ["Check Now"],
        true,
      ],
    ];
    for (const [name, status, line, buttons, checkDisabled] of table) {
      if (name !== table[0][0]) fake.setUpdate(status);
      await until(async () => (await page.locator(".update-settings > p").first().textContent()) === line, name);
      expect([name, await shown()]).toEqual([name, { line, buttons, checkDisabled }]);
    }
  });

  it.each([
    ["en", "Corvantis 0.9.0 · this build gets no updates"],
    ["fr", "Corvantis 0.9.0 · cette version ne reçoit pas de mises à jour"],
  ])("a build without an update server or key says so calmly in %s, its controls off", async (lang, line) => {
    suite.native.language = { pref: lang, resolved: lang } as LanguageInfo;
    fake.update = { currentVersion: "0.9.0", autoCheck: true, status: { state: "idle" }, configured: false };
    const page = await openSettings(suite.native);
    await page.waitForSelector(".update-settings");
    expect(await page.locator(".update-settings > p").first().textContent()).toBe(line);
    expect(await page.locator(".update-settings .error-text, .update-settings .banner.error").count()).toBe(0);
    const check = page.locator(".update-settings .row button");
    expect(await check.count()).toBe(1);
    expect(await check.isDisabled()).toBe(true);
    const why = await page.locator(".update-settings .update-why").textContent();
    expect(await check.getAttribute("title")).toBe(why);
    expect(await page.locator(".update-settings input[type=checkbox]").isDisabled()).toBe(true);
    expect(await page.locator(".update-settings label.switch").getAttribute("title")).toBe(why);
    if (lang === "en") {
      expect(why).toBe(
        "This build was made without an update server or signing key, so it cannot check for updates or " +
          "install them. Get newer versions the way you got this one.",
      );
    }
    expect(await page.locator(".update-banner").count()).toBe(0);
  });

  it("the section says how an update installs here: the program file replaced in its own folder", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".update-settings");
    expect(await page.locator(".update-settings > p.muted.small").textContent()).toBe(
      "Updates come from the Corvantis download site and are verified with Corvantis's signing key before " +
        "installing. The new version replaces the program file in its own folder, so Corvantis must be kept in a " +
        "folder you can write to.",
    );
  });

  it("a French page without French notes shows the English ones, markup as text", async () => {
    suite.native.language = { pref: "fr", resolved: "fr" };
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
    const page = await suite.native.open("main");
    await page.locator('.tab[data-tab="settings"]').click();
    await page.waitForSelector(".update-settings .release-notes");
    expect(await page.locator(".update-settings .release-notes").innerHTML()).toBe(
      "<h4>Fixed</h4><ul><li>&lt;script&gt;alert(1)&lt;/script&gt; no longer runs</li><li>site link</li></ul>",
    );
  });

  it("Check Now and the switch take their answers; an install failure shows in the banner", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".update-settings");
    fake.update = { ...fake.update, status: { state: "upToDate", checkedAt: Date.now() - 2 * 3_600_000 } };
    await page.getByRole("button", { name: "Check Now" }).click();
    await until(
      async () =>
        (await page.locator(".update-settings > p").first().textContent()) ===
        "Corvantis 0.9.0 · up to date (checked 2 hours ago)",
      "the check's answer showed",
    );
    const auto = page.locator(".update-settings input[type=checkbox]");
    expect(await auto.isChecked()).toBe(true);
    await auto.click();
    await until(async () => !(await auto.isChecked()), "the switch followed its answer");
    expect(suite.native.callsOf("update_set_auto").map((c) => c.args)).toEqual([{ enabled: false }]);

    suite.native.commands.update_install = rejects({
      code: "update_failed",
      message: "no update to install; check for updates first",
    });
    fake.setUpdate({ state: "available", version: "1.0.0", notes: null, notesVi: null, notesI18n: {} });
    await page.getByRole("button", { name: "Update to 1.0.0" }).click();
    await page.locator(".update-settings .banner.error").waitFor();
    expect(await page.locator(".update-settings .banner.error").textContent()).toBe(
      "no update to install; check for updates first",
    );
  });

  it("an install refused for a folder the user may not write says so once, in the status line", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".update-settings");
    suite.native.commands.update_install = rejects({ code: "update_failed", message: "cannot update in /opt/cv" });
    fake.setUpdate({
      state: "error",
      message: "cannot update in /opt/cv",
      version: "1.0.0",
      unwritableFolder: "/opt/cv",
      reason: "update_install",
    });
    await page.getByRole("button", { name: "Update to 1.0.0" }).click();
    await until(() => suite.native.callsOf("update_install").length === 1, "the install was asked for");
    await caughtUp(page);
    expect(await page.locator(".update-settings .banner.error").count()).toBe(0);
    expect(await page.locator(".update-settings > p").first().textContent()).toBe(
      "Corvantis 0.9.0 · Corvantis cannot update itself in /opt/cv: you may not write there. Install the new " +
        "version the way this one was installed, or keep Corvantis in a folder you can write to.",
    );
  });
});

describe("benchmark", () => {
  it("prints how long the 2 s app_info redraw takes with every section shown", async () => {
    fake.sync = syncStatus("idle", {
      lastSyncAt: Date.now() - 60_000,
      lastReport: syncReport({ pulled: 1, pushed: 2, conflicts: 0 }),
    });
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await page.waitForSelector(".update-settings");
    await page.waitForSelector(".paste-settings");
    await page.waitForSelector(".sync-panel");
    await page.evaluate(() => performance.clearMeasures("cv:settings-redraw"));
    await until(
      async () => (await page.evaluate(() => performance.getEntriesByName("cv:settings-redraw").length)) >= 5,
      "five redraws were measured",
    );
    const durations = await page.evaluate(() =>
      performance.getEntriesByName("cv:settings-redraw").map((e) => e.duration),
    );
    const sorted = [...durations].sort((a, b) => a - b);
    console.log(
      `settings redraw after app_info: median ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} ms, ` +
        `max ${sorted[sorted.length - 1].toFixed(2)} ms over ${sorted.length} answers (goal: within one 16 ms frame)`,
    );
  }, 30_000);
});
