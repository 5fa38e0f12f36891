// The sync section of the settings tab in Chromium and WebKitGTK against the fake native side: the status
// panel, turning off, unlocking, turning on and joining as typed, and the one-time recovery key
// that outlives a tab switch until it is confirmed, copied out of every clipboard history.
import { describe, expect, it } from "vitest";
import { caughtUp, Rejection, stillHolds, until } from "./harness";
import { pageSuite } from "./page_suite";
import type { TestPage as Page } from "./test_page";
import {
  FakeSettings,
  leaveAndReturn,
  openSettings,
  RECOVERY_KEY,
  section,
  SYNC_CODE,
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

describe("sync", () => {
  it("the panel follows each status the native side sends", async () => {
    fake.sync = syncStatus("idle");
    const page = await openSettings(suite.native);
    await page.waitForSelector(".sync-panel");
    const table: [string, ReturnType<typeof syncStatus>, string[]][] = [
      ["idle without a last sync shows the state alone", syncStatus("idle"), ["Up to date"]],
      [
        "a last round without conflicts",
        syncStatus("idle", { lastReport: syncReport({ pulled: 3, pushed: 0, conflicts: 0 }) }),
        ["Up to date", "↓ 3 · ↑ 0"],
      ],
      [
        "a last round with conflicts",
        syncStatus("idle", { lastReport: syncReport({ pulled: 3, pushed: 1, conflicts: 2 }) }),
        ["Up to date", "↓ 3 · ↑ 1 · 2 conflicts kept as copies"],
      ],
      [
        "an offline state with its last error",
        syncStatus("offline", { lastError: "network error: timed out" }),
        ["Offline", "network error: timed out"],
      ],
      ["syncing", syncStatus("syncing"), ["Syncing"]],
    ];
    for (const [name, status, values] of table) {
      if (name !== table[0][0]) fake.setSync(status);
      const wanted = [...values, "Show sync code"];
      await until(async () => JSON.stringify(await texts(page, ".sync-panel dd")) === JSON.stringify(wanted), name);
      expect([name, await texts(page, ".sync-panel dd")]).toEqual([name, wanted]);
    }
  });

  it("a keyring that holds sync up says how in plain words, and a closed one offers to try again", async () => {
    fake.sync = syncStatus("keyring", { keyring: "waiting", account: "a1" });
    const page = await openSettings(suite.native);
    await page.waitForSelector(".sync-keyring");
    const table: [string, ReturnType<typeof syncStatus>, string, string][] = [
      [
        "waiting",
        syncStatus("keyring", { keyring: "waiting", account: "a1" }),
        "Sync keeps its keys in the system keyring. Unlock the keyring when it asks, and sync goes on.",
        "Sync now",
      ],
      [
        "cancelled",
        syncStatus("keyring", {
          keyring: "cancelled",
          account: "a1",
          lastError: "could not read OS keyring: the keyring was not unlocked: its prompt was dismissed",
        }),
        "The keyring was not unlocked, so sync is paused. Your sync code is still there: try again and unlock the keyring.",
        "Try again",
      ],
      [
        "locked",
        syncStatus("keyring", {
          keyring: "locked",
          account: "a1",
          lastError: "the keyring was not unlocked within 60 s",
        }),
        "The keyring stayed locked, so sync could not read its keys. Nothing is lost: unlock the keyring and try again.",
        "Try again",
      ],
      [
        "unavailable",
        syncStatus("keyring", {
          keyring: "unavailable",
          account: "a1",
          lastError: "no credential store on this desktop",
        }),
        "This desktop has no keyring (Secret Service), where sync keeps its keys. Start one, such as GNOME Keyring, and try again.",
        "Try again",
      ],
    ];
    for (const [name, status, text, button] of table) {
      fake.setSync(status);
      await until(async () => (await page.locator(".sync-keyring").textContent()) === text, name);
      expect([name, await texts(page, ".sync-panel dd")]).toEqual([
        name,
        ["Waiting for the keyring", "Show sync code"],
      ]);
      expect([name, await page.locator(".sync-panel .row .btn").first().textContent()]).toEqual([name, button]);
      expect([name, await page.locator(".sync-panel .row .btn").first().isDisabled()]).toEqual([
        name,
        button === "Sync now",
      ]);
    }
    await page.getByRole("button", { name: "Try again" }).click();
    await until(async () => suite.native.callsOf("sync_now").length === 1, "the retry asked sync to run");
  });

  it.each([
    ["en", "This build has no sync service: set CV_SYNC_URL"],
    ["fr", "Cette version n’a pas de service de synchronisation : définissez CV_SYNC_URL"],
  ])(
    "a build without a sync service says so in the user's language (%s); its buttons say why they are off",
    async (name, why) => {
      if (name === "fr") suite.native.language = { pref: "fr", resolved: "fr" };
      fake.sync = syncStatus("disabled", { notice: "no_service" });
      const page = await openSettings(suite.native);
      await page.waitForSelector(".sync-no-service");
      const buttons = page.locator(".sync-form .row button");
      expect(await buttons.count()).toBe(2);
      for (const i of [0, 1]) {
        expect(await buttons.nth(i).isDisabled()).toBe(true);
        expect(await buttons.nth(i).getAttribute("title")).toBe(why);
      }
      expect(await page.locator(".sync-form .banner.error").count()).toBe(0);
      if (name === "en") {
        expect(await page.locator(".sync-no-service").textContent()).toBe(
          "This build has no sync service, so sync cannot be turned on here. To sync through a service of your own, " +
            "start Corvantis with CV_SYNC_URL set to its address.",
        );
      }
    },
  );

  it("a last sync time follows the state word", async () => {
    fake.sync = syncStatus("idle", { lastSyncAt: Date.now() - 5 * 60_000 });
    const page = await openSettings(suite.native);
    await page.waitForSelector(".sync-panel");
    expect(await page.locator(".sync-panel dd").first().textContent()).toBe("Up to date · last sync 5 minutes ago");
    expect(await page.locator(".sync-panel .sync-state").getAttribute("class")).toBe("sync-state idle");
  });

  it("the turn-off switch keeps its place across Cancel; turning off shows the start view", async () => {
    fake.sync = syncStatus("idle");
    const page = await openSettings(suite.native);
    await page.getByRole("button", { name: "Turn off sync…" }).click();
    await page.locator(".disconnect-box input[type=checkbox]").check();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Turn off sync…" }).click();
    expect(await page.locator(".disconnect-box input[type=checkbox]").isChecked()).toBe(true);
    await page.getByRole("button", { name: "Turn off and delete" }).click();
    await page.waitForSelector(".sync-form");
    expect(suite.native.callsOf("sync_disconnect").map((c) => c.args)).toEqual([{ deleteCloud: true }]);
  });

  it("locked offers only the unlock form and shows the wrong-secret text", async () => {
    fake.sync = syncStatus("locked");
    const page = await openSettings(suite.native);
    const sync = syncSection(page);
    await sync.locator("form.sync-form").waitFor();
    expect(await sync.locator("button").allTextContents()).toEqual(["Unlock"]);
    expect(await sync.getByRole("button", { name: "Unlock" }).isDisabled()).toBe(true);
    await sync.locator("input[type=password]").fill(" my secret ");
    await sync.locator("input[type=password]").press("Enter");
    await sync.locator(".banner.error").waitFor();
    expect(await sync.locator(".banner.error").textContent()).toBe(
      "This is not the passphrase or the recovery key of this sync account. Check it and try again.",
    );
    expect(suite.native.callsOf("sync_unlock").map((c) => c.args)).toEqual([{ secret: " my secret " }]);
    expect(await sync.locator("input[type=password]").inputValue()).toBe(" my secret ");
  });

  it.each([
    [
      "ru",
      "Это не парольная фраза и не ключ восстановления этого аккаунта синхронизации. Проверьте и попробуйте ещё раз.",
    ],
    ["ja", "この同期アカウントのパスフレーズでも回復キーでもありません。確認してもう一度お試しください。"],
  ] as const)("in %s a wrong secret is said in the user's words", async (lang, shown) => {
    suite.native.language = { pref: lang, resolved: lang };
    fake.sync = syncStatus("locked");
    const page = await openSettings(suite.native);
    const sync = syncSection(page);
    await sync.locator("input[type=password]").fill("not it");
    await sync.locator("input[type=password]").press("Enter");
    await sync.locator(".banner.error").waitFor();
    expect(await sync.locator(".banner.error").textContent()).toBe(shown);
  });

  it.each([
    ["seven characters keep the button off and Enter does nothing", "1234567", true],
    ["four characters beyond the basic plane enable it", "😀😀😀😀", false],
  ])("passphrase: %s", async (_name, pass, disabled) => {
    const page = await openSettings(suite.native);
    await page.getByRole("button", { name: "Turn on sync" }).click();
    const inputs = page.locator(".sync-form input[type=password]");
    await inputs.nth(0).fill(pass);
    await inputs.nth(1).fill(pass);
    expect(await page.locator(".sync-form button[type=submit]").isDisabled()).toBe(disabled);
    await inputs.nth(1).press("Enter");
    if (disabled) {
      await caughtUp(page);
      await stillHolds(() => expect(suite.native.callsOf("sync_enable")).toEqual([]), "sync not turned on", {
        ms: 200,
        after: "Enter was pressed",
      });
    } else {
      await page.locator(".sync-form .banner.error").waitFor();
      expect(await page.locator(".sync-form .banner.error").textContent()).toBe(
        "passphrase must be at least 8 characters",
      );
      expect(suite.native.callsOf("sync_enable").map((c) => c.args)).toEqual([{ passphrase: pass }]);
    }
  });

  it("turning on that the keyring held up ends, says so in plain words and can be tried again", async () => {
    const page = await openSettings(suite.native);
    suite.native.commands.sync_enable = () => {
      throw new Rejection({
        code: "keyring",
        message: "could not save to OS keyring: the keyring was not unlocked within 60 s",
      });
    };
    await page.getByRole("button", { name: "Turn on sync" }).click();
    const inputs = page.locator(".sync-form input[type=password]");
    await inputs.nth(0).fill("correct horse");
    await inputs.nth(1).fill("correct horse");
    await page.locator(".sync-form button[type=submit]").click();
    await page.locator(".sync-form .banner.error").waitFor();
    expect(await page.locator(".sync-form .banner.error").textContent()).toBe(
      "Sync could not use the keyring (could not save to OS keyring: the keyring was not unlocked within 60 s). " +
        "Unlock the keyring when your desktop asks for its password, then try again.",
    );
    expect(await page.locator(".sync-form button[type=submit]").textContent()).toBe("Turn on sync");
    expect(await page.locator(".sync-form button[type=submit]").isDisabled()).toBe(false);
  });

  it("a different repetition shows the mismatch only while the repetition is not empty", async () => {
    const page = await openSettings(suite.native);
    await page.getByRole("button", { name: "Turn on sync" }).click();
    const inputs = page.locator(".sync-form input[type=password]");
    await inputs.nth(0).fill("correct horse");
    await inputs.nth(1).fill("correct");
    expect(await texts(page, ".sync-form small.error-text")).toEqual(["Passphrases do not match"]);
    await inputs.nth(1).fill("");
    expect(await texts(page, ".sync-form small.error-text")).toEqual([]);
  });

  it.each([
    ["Turn on sync", ".sync-form input[type=password] >> nth=1"],
    ["I have a sync code", ".sync-form input[type=text]"],
  ])("Escape leaves the form of %s, its button holding the focus again", async (button, field) => {
    const page = await openSettings(suite.native);
    await page.getByRole("button", { name: button }).click();
    await page.locator(field).press("Escape");
    await page.locator(".sync-form form, form.sync-form").waitFor({ state: "detached" });
    await until(
      () => page.evaluate((name) => document.activeElement?.textContent === name, button),
      `${button} has the focus`,
    );
  });

  it.each([
    [
      "a service out of reach, without the transport's words",
      { code: "network", message: "network error: Could not resolve host: sync.example" },
      "The sync service cannot be reached. Check the connection and try again.",
    ],
    [
      "a code no account has",
      { code: "bad_code", message: "no sync account has this sync code: check it for a typing mistake" },
      "No sync account has this sync code. Check it for a typing mistake.",
    ],
    [
      "a wrong passphrase",
      { code: "wrong_secret", message: "wrong passphrase or recovery key" },
      "This is not the passphrase or the recovery key of this sync account. Check it and try again.",
    ],
    [
      "a code with no data yet",
      { code: "not_initialized", message: "this sync code has no data yet" },
      "This sync code holds no synced data yet. Try again once the computer that made it has synced.",
    ],
    [
      "credentials the service refused",
      { code: "auth", message: "storage rejected the credentials: HTTP 403" },
      "The sync service refused this computer's credentials.",
    ],
    [
      "a service that refused the request, by its reason",
      { code: "internal", message: "storage error: HTTP 400", reason: "sync_service_failed", values: {} },
      "The sync service refused the request or gave an answer Corvantis cannot read. The details are in the log.",
    ],
    [
      "a full disk, by its reason",
      { code: "internal", message: "database error: database or disk is full", reason: "disk_full", values: {} },
      "The disk is full, so Corvantis could not save. Free some space and try again.",
    ],
    [
      "any other failure as the native side says it",
      { code: "internal", message: "database error: full" },
      "database error: full",
    ],
  ])("joining answered with %s shows it in the user's words", async (_name, failure, shown) => {
    const page = await openSettings(suite.native);
    suite.native.commands.sync_join = () => {
      throw new Rejection(failure);
    };
    await page.getByRole("button", { name: "I have a sync code" }).click();
    await page.locator(".sync-form input[type=text]").fill(SYNC_CODE);
    await page.locator(".sync-form input[type=password]").fill("my passphrase");
    await page.getByRole("button", { name: "Join" }).click();
    await page.locator(".sync-form .banner.error").waitFor();
    expect(await page.locator(".sync-form .banner.error").textContent()).toBe(shown);
  });

  it.each([
    [
      "a service out of reach in the user's language",
      "network error: HTTP 404 from something other than the sync service",
      "notService",
      "something on the network answered in place of the sync service, such as a sign-in page",
    ],
    [
      "a failure of the service by its reason's sentence",
      "storage error: HTTP 400",
      "sync_service_failed",
      "The sync service refused the request or gave an answer Corvantis cannot read. The details are in the log.",
    ],
  ])("the panel says %s", async (_name, lastError, lastErrorKind, shown) => {
    fake.sync = syncStatus("offline", { lastError, lastErrorKind });
    const page = await openSettings(suite.native);
    await page.waitForSelector(".sync-panel");
    expect(await texts(page, ".sync-panel dd")).toEqual(["Offline", shown, "Show sync code"]);
  });

  it("a lower-case code with spaces is sent as typed", async () => {
    const page = await openSettings(suite.native);
    await page.getByRole("button", { name: "I have a sync code" }).click();
    const join = page.getByRole("button", { name: "Join" });
    expect(await join.isDisabled()).toBe(true);
    await page.locator(".sync-form input[type=text]").fill("cv1 abcdef ghjklm");
    await page.locator(".sync-form input[type=password]").fill("my passphrase");
    await join.click();
    await page.waitForSelector(".sync-panel");
    expect(suite.native.callsOf("sync_join").map((c) => c.args)).toEqual([
      { code: "cv1 abcdef ghjklm", secret: "my passphrase" },
    ]);
  });

  it("the recovery key survives a hotkey tab switch; copies are sensitive; Done waits for the tick", async () => {
    const page = await openSettings(suite.native);
    await page.getByRole("button", { name: "Turn on sync" }).click();
    const inputs = page.locator(".sync-form input[type=password]");
    await inputs.nth(0).fill("correct horse");
    await inputs.nth(1).fill("correct horse");
    await page.getByRole("button", { name: "Turn on sync" }).click();
    await page.waitForSelector(".recovery-key");

    await suite.native.emit("main", "window://toggle-tab", "notes");
    await page.waitForSelector(".settings", { state: "detached" });
    await suite.native.emit("main", "window://toggle-tab", "settings");
    await page.waitForSelector(".recovery-key");
    expect(await page.locator(".recovery-key").textContent()).toBe(RECOVERY_KEY);
    expect(await page.locator(".sync-form .sync-code").textContent()).toBe(SYNC_CODE);

    // Picked by place, not by the label "Copy": a copied button reads "Copied" once its write is answered.
    const copies = page.locator(".sync-form .btn:not(.primary)");
    expect(await texts(page, ".sync-form .btn:not(.primary)")).toEqual(["Copy", "Copy"]);
    await copies.nth(0).click();
    await until(() => suite.native.callsOf("clipboard_write").length === 1, "the sync code's copy was sent");
    await copies.nth(1).click();
    await until(() => suite.native.callsOf("clipboard_write").length === 2, "both copies were sent");
    expect(suite.native.callsOf("clipboard_write").map((c) => c.args)).toEqual([
      { text: SYNC_CODE, sensitive: true },
      { text: RECOVERY_KEY, sensitive: true },
    ]);
    // A button reads "Copied" once its write is answered, a moment after the call was recorded.
    await until(
      async () => JSON.stringify(await texts(page, ".sync-form .btn:not(.primary)")) === '["Copied","Copied"]',
      "both buttons say Copied",
    );

    const done = page.getByRole("button", { name: "Done" });
    expect(await done.isDisabled()).toBe(true);
    await page.getByText("I have saved my recovery key").click();
    await done.click();
    await page.waitForSelector(".sync-panel");
    await leaveAndReturn(suite.native, page);
    await page.waitForSelector(".sync-panel");
    expect(await page.locator(".recovery-key").count()).toBe(0);
  });

  it("the revealed sync code copies as sensitive", async () => {
    fake.sync = syncStatus("idle");
    const page = await openSettings(suite.native);
    await page.getByRole("button", { name: "Show sync code" }).click();
    await page.waitForSelector(".sync-code-row");
    expect(await page.locator(".sync-code").textContent()).toBe(SYNC_CODE);
    await page.locator(".sync-code-row").getByRole("button", { name: "Copy" }).click();
    await until(() => suite.native.callsOf("clipboard_write").length === 1, "the copy was sent");
    expect(suite.native.callsOf("clipboard_write")[0].args).toEqual({ text: SYNC_CODE, sensitive: true });
  });

  it("the notice of a removed bucket shows above the intro", async () => {
    fake.sync = syncStatus("disabled", { notice: "bucket_removed" });
    const page = await openSettings(suite.native);
    await page.waitForSelector(".sync-form .banner.info");
    expect(await page.locator(".sync-form .banner.info").textContent()).toContain("no longer supported");
  });
});
