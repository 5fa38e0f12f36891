// The hotkeys section of the settings tab in Chromium and WebKitGTK against the fake native side: rows,
// recording with its suspend and resume, the native checks' texts, saving, clearing and
// restoring, and the hotkeys given back whenever a recording ends or the tab is left.
import { describe, expect, it } from "vitest";
import { caughtUp, rejects, stillHolds, until } from "./harness";
import { inChromium, pageSuite, playwrightPage } from "./page_suite";
import type { TestPage as Page } from "./test_page";
import { FakeSettings, openSettings, pauseClock, PROGRAM, section, texts } from "./settings_fake";

let fake: FakeSettings;

const suite = pageSuite({
  webkit: true,
  setup: (native) => {
    fake = new FakeSettings(native);
  },
});

const hotkeysSection = (page: Page) => section(page, 3);

describe("hotkeys", () => {
  const row = (page: Page, index: number) => page.locator(".hotkey-table tr").nth(index);

  async function record(page: Page, index: number): Promise<void> {
    await row(page, index).getByRole("button", { name: "Change" }).click();
    await row(page, index).locator(".recording-hint").waitFor();
  }

  it("rows show their key caps, Not set and buttons; only the strategy's note is hk.ime", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    expect(await texts(page, ".hk-value")).toEqual(["Super+Alt+N", "Not set", "Super+Alt+V", "Super+Alt+P"]);
    expect(await texts(page, ".hk-actions")).toEqual(["ChangeClear", "Change", "ChangeClear", "ChangeClear"]);
    expect(await hotkeysSection(page).locator("p.muted").textContent()).toBe(
      "Vietnamese input methods (Unikey, Bamboo) swallow Super+Shift+letter while you type in a text field; combinations with Alt or Ctrl keep working there.",
    );
  });

  it.each([
    { bindIn: "kde", where: " On KDE Plasma: System Settings → Shortcuts → Add Command." },
    { bindIn: "unknown", where: "" },
  ] as const)("with Manual ($bindIn) each target's command is shown to copy, and no keys as set", async (c) => {
    fake.strategy = "Manual";
    fake.bindIn = c.bindIn;
    const page = await openSettings(suite.native);
    await page.waitForSelector(".manual-commands");
    expect(await hotkeysSection(page).locator("p.muted").textContent()).toBe(
      "Corvantis cannot bind keys on this desktop by itself: add each command below as a custom shortcut, with " +
        "the keys you like, in the desktop's keyboard settings." +
        c.where,
    );
    expect(await texts(page, ".hk-label")).toEqual(["Notes", "Quick note", "Clipboard", "Ports"]);
    expect(await texts(page, ".hk-value")).toEqual([
      `${PROGRAM} toggle notes`,
      `${PROGRAM} toggle quick-note`,
      `${PROGRAM} toggle clipboard`,
      `${PROGRAM} toggle ports`,
    ]);
    expect(await hotkeysSection(page).locator("kbd").count()).toBe(0);
    expect(await hotkeysSection(page).getByRole("button", { name: "Change" }).count()).toBe(0);
    await hotkeysSection(page).getByRole("button", { name: "Copy command: Quick note" }).click();
    await until(() => suite.native.callsOf("clipboard_write").length === 1, "the command was copied");
    expect(suite.native.callsOf("clipboard_write")[0].args).toEqual({ text: `${PROGRAM} toggle quick-note` });
  });

  it("a refusal reads in the page's language, the other target named by its row", async () => {
    suite.native.language = { pref: "fr", resolved: "fr" };
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await row(page, 1).getByRole("button", { name: "Modifier" }).click();
    await row(page, 1).locator(".recording-hint").waitFor();
    await page.keyboard.press("Meta+Alt+KeyV");
    await row(page, 1).locator(".hk-check small").waitFor();
    expect(await row(page, 1).locator(".hk-check small").textContent()).toBe(
      "Super+Alt+V est déjà utilisé pour Presse-papiers. Essayez une autre combinaison, ou Échap pour annuler.",
    );
    await page.keyboard.press("Shift+KeyA");
    await until(
      async () => (await row(page, 1).locator(".hk-check kbd").textContent()) === "Shift+A",
      "Shift+A checked",
    );
    expect(await row(page, 1).locator(".hk-check small").textContent()).toBe(
      "Shift+A : ajoutez Ctrl, Alt ou Super pour ne pas gêner la saisie. Essayez une autre combinaison, ou Échap pour annuler.",
    );
  });

  it("each combination pressed on the clipboard row is checked anew", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await record(page, 2);
    const table: [string, string, string, string, boolean][] = [
      [
        "Super+Alt+N is taken by notes",
        "Meta+Alt+KeyN",
        "Super+Alt+N",
        "Super+Alt+N is already used for Notes. Try another combination, or Esc to cancel.",
        false,
      ],
      [
        "Shift+A needs a real modifier",
        "Shift+KeyA",
        "Shift+A",
        "Shift+A: add Ctrl, Alt or Super so it does not steal normal typing. Try another combination, or Esc to cancel.",
        false,
      ],
      [
        "A alone is checked as A and refused alike",
        "KeyA",
        "A",
        "A: add Ctrl, Alt or Super so it does not steal normal typing. Try another combination, or Esc to cancel.",
        false,
      ],
      [
        "Super+Shift+K warns about input methods",
        "Meta+Shift+KeyK",
        "Super+Shift+K",
        "Without Alt/Ctrl this may not work while typing with Unikey/Bamboo.",
        true,
      ],
      ["Ctrl+Alt+Space reads back upper-cased", "Control+Alt+Space", "Ctrl+Alt+SPACE", "", true],
    ];
    for (const [name, keys, cap, message, savable] of table) {
      await page.keyboard.press(keys);
      await until(async () => (await row(page, 2).locator(".hk-check kbd").textContent()) === cap, name);
      expect([
        name,
        await row(page, 2).locator(".hk-check small").allTextContents(),
        await row(page, 2).getByRole("button", { name: "Save" }).count(),
      ]).toEqual([name, message ? [message] : [], savable ? 1 : 0]);
    }
    expect(suite.native.callsOf("hotkeys_check").map((c) => c.args.accel)).toEqual([
      "Super+Alt+N",
      "Shift+A",
      "A",
      "Super+Shift+K",
      "Ctrl+Alt+Space",
    ]);
  });

  // On Playwright's clock, which WebKitGTK's pages lack.
  inChromium("Save stores the canonical text, flashes it and the flash goes after 2.5 s", async () => {
    const page = playwrightPage(await openSettings(suite.native));
    await page.waitForSelector(".hotkeys");
    await record(page, 0);
    await page.keyboard.press("Control+Alt+Space");
    await row(page, 0).getByRole("button", { name: "Save" }).click();
    await page.waitForSelector(".hk-flash");
    expect(suite.native.callsOf("hotkeys_set").map((c) => c.args)).toEqual([
      { target: "notes", accel: "Ctrl+Alt+SPACE" },
    ]);
    expect(await page.locator(".hk-flash").textContent()).toBe("Saved Ctrl+Alt+SPACE");
    expect(await row(page, 0).locator(".hk-value").textContent()).toBe("Ctrl+Alt+SPACE");
    expect(suite.native.callsOf("hotkeys_resume")).toEqual([]);
    await pauseClock(page);
    await page.clock.runFor(2400);
    expect(await page.locator(".hk-flash").count()).toBe(1);
    await page.clock.runFor(200);
    await page.waitForSelector(".hk-flash", { state: "detached" });
  });

  it.each([
    ["Escape alone cancels and resumes", async (page: Page) => page.keyboard.press("Escape")],
    [
      "the window losing the focus cancels and resumes",
      async (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("blur"))),
    ],
  ])("%s", async (_name, end) => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await record(page, 1);
    expect(suite.native.callsOf("hotkeys_suspend").length).toBe(1);
    await end(page);
    await page.locator(".recording-hint").waitFor({ state: "detached" });
    await until(() => suite.native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
    expect(suite.native.callsOf("hotkeys_check")).toEqual([]);
  });

  it("Escape with Ctrl, Alt or a held Super, and keys that form no hotkey, neither cancel nor check nor reach another handler", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await record(page, 1);
    await page.evaluate(() => {
      (window as unknown as { heard: number }).heard = 0;
      document.addEventListener("keydown", () => (window as unknown as { heard: number }).heard++);
    });
    for (const keys of [
      "Control+Escape",
      "Alt+Escape",
      "Meta+Escape",
      "Control+Enter",
      "Alt+Tab",
      "Control+ArrowLeft",
      "Control+Numpad5",
      "Control+Comma",
    ]) {
      await page.keyboard.press(keys);
    }
    await caughtUp(page);
    await stillHolds(
      async () => {
        expect(suite.native.callsOf("hotkeys_check")).toEqual([]);
        expect(suite.native.callsOf("hotkeys_resume")).toEqual([]);
        expect(await page.locator(".recording-hint").count()).toBe(1);
        expect(await page.evaluate(() => (window as unknown as { heard: number }).heard)).toBe(0);
      },
      "the recording, untouched",
      { ms: 200, after: "the keys were pressed" },
    );
  });

  const focused = (page: Page) =>
    page.evaluate(() => {
      const e = document.activeElement;
      return e ? `${e.tagName.toLowerCase()}.${[...e.classList].join(".")} ${e.textContent ?? ""}`.trim() : "";
    });

  it("a hotkey is recorded, listened to again and saved with the keyboard alone", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await row(page, 3).getByRole("button", { name: "Change" }).focus();
    await page.keyboard.press("Enter");
    await row(page, 3).locator(".recording-hint").waitFor();
    await until(async () => (await focused(page)).startsWith("div.hk-capture"), "the capture holds the focus");
    expect(await row(page, 3).locator(".hk-capture").getAttribute("aria-label")).toBe("Ports: Press the new shortcut…");
    // A combination is checked once its answer shows, and only then does Save exist to take the focus.
    const checked = async () => (await row(page, 3).locator(".hk-check kbd").textContent()) ?? "";
    const steps: [string, string, string, string?][] = [
      ["Ctrl+Alt+K is checked", "Control+Alt+KeyK", "div.hk-capture", "Ctrl+Alt+K"],
      ["Tab leaves the listening for Save", "Tab", "button.btn.primary Save"],
      ["Tab reaches Record", "Tab", "button.btn Record"],
      ["Record listens again", "Enter", "div.hk-capture"],
      ["Ctrl+Alt+J replaces the combination", "Control+Alt+KeyJ", "div.hk-capture", "Ctrl+Alt+J"],
      ["Enter leaves the listening for Save", "Enter", "button.btn.primary Save"],
    ];
    for (const [name, keys, wanted, check] of steps) {
      await page.keyboard.press(keys);
      await until(
        async () => (await focused(page)).startsWith(wanted) && (check === undefined || (await checked()) === check),
        name,
      );
    }
    expect(await row(page, 3).locator(".hk-check kbd").textContent()).toBe("Ctrl+Alt+J");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".hk-flash");
    expect(suite.native.callsOf("hotkeys_set").map((c) => c.args)).toEqual([{ target: "ports", accel: "Ctrl+Alt+J" }]);
    expect(suite.native.callsOf("hotkeys_check").map((c) => c.args.accel)).toEqual(["Ctrl+Alt+K", "Ctrl+Alt+J"]);
    await until(async () => (await focused(page)) === "button.btn.hk-change Change", "Change has the focus back");
  });

  it.each([
    ["Escape on the buttons cancels", async (page: Page) => page.keyboard.press("Escape")],
    ["the focus moving to another control cancels", async (page: Page) => page.locator(".lang-select").focus()],
  ])("%s and gives the hotkeys back", async (_name, leave) => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await record(page, 0);
    await page.keyboard.press("Tab");
    await until(async () => (await focused(page)) === "button.btn Record", "Record has the focus");
    await leave(page);
    await row(page, 0).locator(".hk-capture").waitFor({ state: "detached" });
    await until(() => suite.native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
    expect(suite.native.callsOf("hotkeys_set")).toEqual([]);
  });

  it("the row being recorded keeps the table's layout", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    const layout = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".hotkey-table tr")].map((tr) => {
          const cells = [...tr.children].map((td) => Math.round(td.getBoundingClientRect().left));
          return [getComputedStyle(tr).display, Math.round(tr.getBoundingClientRect().width), cells.length];
        }),
      );
    const before = await layout();
    await record(page, 2);
    expect(await layout()).toEqual(before);
    expect(before[2][0]).toBe("table-row");
  });

  it("leaving the tab while the suspend has not answered resumes the hotkeys", async () => {
    let answer: () => void = () => {};
    suite.native.commands.hotkeys_suspend = () => new Promise<null>((resolve) => (answer = () => resolve(null)));
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await row(page, 0).getByRole("button", { name: "Change" }).click();
    await until(() => suite.native.callsOf("hotkeys_suspend").length === 1, "the suspend was sent");
    await page.locator('.tab[data-tab="notes"]').click();
    await until(() => suite.native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
    answer();
  });

  it("leaving the tab while recording resumes the hotkeys", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await record(page, 0);
    await suite.native.emit("main", "window://toggle-tab", "notes");
    await until(() => suite.native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
  });

  it("while a row records, every Change, Clear and Restore defaults is off", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await record(page, 2);
    const disabled = await page
      .locator(".hotkeys button")
      .evaluateAll((all) => all.map((b) => [b.textContent, (b as HTMLButtonElement).disabled]));
    expect(disabled).toEqual([
      ["Change", true],
      ["Clear", true],
      ["Change", true],
      ["Change", true],
      ["Clear", true],
      ["Restore defaults", true],
    ]);
  });

  it.each([
    [
      "en",
      "a combination another program holds is named in words",
      ["Change", "Save"],
      { reason: "hotkey_taken", values: { accel: "Super+Alt+K" } },
      "Super+Alt+K is taken by another program; choose another combination.",
    ],
    [
      "ru",
      "a combination another program holds is named in words",
      ["Изменить", "Сохранить"],
      { reason: "hotkey_taken", values: { accel: "Super+Alt+K" } },
      "Super+Alt+K уже занято другой программой; выберите другое сочетание.",
    ],
    [
      "en",
      "a failure without a reason shows the native text",
      ["Change", "Save"],
      {},
      "Super+Alt+K: cannot register shortcut Super+Alt+K: the combination is taken",
    ],
  ] as const)(
    "in %s a refused save: %s, and the hotkeys come back",
    async (lang, _name, [change, save], reason, shown) => {
      suite.native.language = { pref: lang, resolved: lang };
      suite.native.commands.hotkeys_set = rejects({
        code: "hotkey",
        message: "Super+Alt+K: cannot register shortcut Super+Alt+K: the combination is taken",
        ...reason,
      });
      const page = await openSettings(suite.native);
      await page.waitForSelector(".hotkeys");
      await row(page, 0).getByRole("button", { name: change }).click();
      await row(page, 0).locator(".recording-hint").waitFor();
      await page.keyboard.press("Meta+Alt+KeyK");
      await row(page, 0).getByRole("button", { name: save }).click();
      await page.locator(".hotkeys .banner.error").waitFor();
      expect(await page.locator(".hotkeys .banner.error").textContent()).toBe(shown);
      await until(() => suite.native.callsOf("hotkeys_resume").length === 1, "the hotkeys were resumed");
      expect(await row(page, 0).locator(".hk-value").textContent()).toBe("Super+Alt+N");
    },
  );

  it("Restore defaults takes the answer and flashes it", async () => {
    fake.hotkeys = { notes: "Ctrl+Alt+1", quickNote: "Ctrl+Alt+2", clipboard: "", ports: "" };
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    expect(await texts(page, ".hk-value")).toEqual(["Ctrl+Alt+1", "Ctrl+Alt+2", "Not set", "Not set"]);
    await page.getByRole("button", { name: "Restore defaults" }).click();
    await page.waitForSelector(".hk-flash");
    expect(await page.locator(".hk-flash").textContent()).toBe("Restored defaults");
    expect(await texts(page, ".hk-value")).toEqual(["Super+Alt+N", "Not set", "Super+Alt+V", "Super+Alt+P"]);
  });

  it("Clear removes the binding and flashes Hotkey removed", async () => {
    const page = await openSettings(suite.native);
    await page.waitForSelector(".hotkeys");
    await row(page, 3).getByRole("button", { name: "Clear" }).click();
    await page.waitForSelector(".hk-flash");
    expect(await page.locator(".hk-flash").textContent()).toBe("Hotkey removed");
    expect(await row(page, 3).locator(".hk-value").textContent()).toBe("Not set");
    expect(await row(page, 3).locator(".hk-actions").textContent()).toBe("Change");
    expect(suite.native.callsOf("hotkeys_set").map((c) => c.args)).toEqual([{ target: "ports", accel: "" }]);
  });
});
