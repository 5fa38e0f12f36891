// The AI tab in Chromium against the fake AI-usage monitor: when it reads and refreshes, what
// the cards, gauges and lines show, the tray settings it sends, and its failures. Time moves
// on Playwright's clock.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeAiUsage, provider, usageWindow } from "./ai_fake";
import { caughtUp, rejects, stillHolds, until } from "./harness";
import { pageSuite } from "./page_suite";

let usage: FakeAiUsage;

const S = 1000;
const M = 60 * S;
const H = 60 * M;

const suite = pageSuite({
  setup: (native) => {
    usage = new FakeAiUsage(native);
  },
});

const argsOf = (cmd: string) => suite.native.callsOf(cmd).map((c) => c.args);
const refreshes = () => suite.native.callsOf("ai_usage_refresh").length;

// Opens the main window with its page on Playwright's clock, stopped at a fixed moment; the
// fake's figures are made relative to that moment.
async function openWindow(): Promise<{ page: Page; now: number }> {
  const page = await suite.native.open("main");
  // A fixed midday: a time a few hours either side of it is still today, whenever the tests run.
  const now = Date.UTC(2026, 5, 15, 12, 0, 0);
  // The stop lies far enough ahead that a busy machine has not passed it before the pause.
  const stop = now + 10_000;
  await page.clock.install({ time: now });
  await page.clock.pauseAt(stop);
  usage.now = () => stop;
  return { page, now: stop };
}

// Selects the tab and lets the bridge finish registering its listener (a few ms of the page's
// clock).
async function selectTab(page: Page): Promise<void> {
  await page.locator('.tab[data-tab="ai"]').click();
  await page.clock.runFor(20);
  await until(
    () => page.evaluate(() => window.__CV_FAKE__.listening("ai://usage") > 0),
    "the tab listens to ai://usage",
  );
}

async function openTab(page: Page): Promise<void> {
  await selectTab(page);
  await page.waitForSelector(".ai");
}

// An event to the main window as the native side sends it.
const deliver = (page: Page, name: string, payload: unknown) =>
  page.evaluate(([n, p]) => window.__CV_FAKE__.deliver(n as string, p), [name, payload] as const);

// Runs the stopped clock on, then lets the page draw what its timers changed.
async function runFor(page: Page, ms: number): Promise<void> {
  await page.clock.runFor(ms);
  await caughtUp(page);
}

const texts = (page: Page, selector: string) => page.locator(selector).allTextContents();

describe("reading and refreshing", () => {
  it.each([
    ["figures 61 s old show at once, then one refresh runs", 61 * S, 1],
    ["figures 30 s old need no refresh", 30 * S, 0],
    ["figures never refreshed are refreshed", null, 1],
    ["a zero time counts as never refreshed", 0, 1],
  ])("%s", async (_name, age, refreshed) => {
    const { page, now } = await openWindow();
    usage.view.providers = [provider("codex", { windows: [usageWindow("five_hour", { usedPercent: 42 })] })];
    usage.view.updatedAt = age === null ? null : age === 0 ? 0 : now - age;
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    const refresh = suite.native.commands.ai_usage_refresh;
    suite.native.commands.ai_usage_refresh = async (args, label) => {
      await held;
      return refresh!(args, label);
    };
    await openTab(page);
    await page.waitForSelector(".ai-card .gauge");
    expect(await texts(page, ".gauge-value")).toEqual(["42%"]);
    // The held refresh keeps the page from catching up.
    if (refreshed) await until(() => refreshes() === 1, "the old figures were refreshed");
    else await caughtUp(page);
    await stillHolds(() => expect(refreshes()).toBe(refreshed), `the refreshes at ${refreshed}`, {
      ms: 200,
      after: "the figures showed",
    });
    if (refreshed) expect(await page.locator(".ai-refresh").textContent()).toBe("Refreshing…");
    release();
    await until(async () => (await page.locator(".ai-refresh").textContent()) === "Refresh", "the refresh ended");
    await caughtUp(page);
    await stillHolds(() => expect(refreshes()).toBe(refreshed), "no further refresh", {
      ms: 200,
      after: "the refresh ended",
    });
  });

  it("nothing shows before the first answer, and a failed read is not reported", async () => {
    suite.native.commands.ai_usage_get = rejects({ code: "internal", message: "view lock poisoned" });
    const { page } = await openWindow();
    await selectTab(page);
    await until(() => suite.native.callsOf("ai_usage_get").length === 1, "the view was asked for");
    await caughtUp(page);
    await stillHolds(
      async () => {
        expect(await page.locator(".content").innerHTML()).toBe(
          '<div id="tabpanel-ai" class="tab-view" role="tabpanel" aria-labelledby="tab-ai"></div>',
        );
        expect(refreshes()).toBe(0);
      },
      "the empty tab, without a refresh",
      { ms: 200, after: "the failed read was answered" },
    );
  });

  it("each focus signal and each event read the view again, and the event's answer redraws", async () => {
    const { page, now } = await openWindow();
    usage.view.updatedAt = now;
    await openTab(page);
    expect(await page.locator(".empty").textContent()).toBe(
      "No AI tools detected (Claude Code, Codex, Antigravity). They appear here once installed and used.",
    );
    await deliver(page, "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: null });
    await until(() => suite.native.callsOf("ai_usage_get").length === 2, "the focus signal read the view");
    usage.view = {
      ...usage.view,
      providers: [provider("claude", { source: "live", windows: [usageWindow("weekly", { usedPercent: 7 })] })],
    };
    await deliver(page, "ai://usage", { ignored: true });
    await page.waitForSelector(".ai-card");
    expect(suite.native.callsOf("ai_usage_get").length).toBe(3);
    expect(suite.native.callsOf("ai_usage_refresh").length).toBe(0);
  });

  it("leaving the tab and coming back reads the view afresh", async () => {
    const { page, now } = await openWindow();
    usage.view.updatedAt = now;
    await openTab(page);
    await page.locator('.tab[data-tab="notes"]').click();
    await page.waitForSelector(".ai", { state: "detached" });
    await openTab(page);
    await until(() => suite.native.callsOf("ai_usage_get").length === 2, "the view was read again");
  });

  it("a failed refresh shows its banner and keeps the figures until a refresh succeeds", async () => {
    const { page, now } = await openWindow();
    usage.view.updatedAt = now;
    usage.view.providers = [provider("codex", { windows: [usageWindow("five_hour", { usedPercent: 42 })] })];
    await openTab(page);
    const refresh = suite.native.commands.ai_usage_refresh;
    suite.native.commands.ai_usage_refresh = rejects("ai_usage_refresh: the shell is gone");
    await page.locator(".ai-refresh").click();
    await page.waitForSelector(".ai-banner");
    expect(await page.locator(".banner.error.ai-banner").textContent()).toBe("ai_usage_refresh: the shell is gone");
    expect(await texts(page, ".gauge-value")).toEqual(["42%"]);
    suite.native.commands.ai_usage_refresh = refresh;
    await page.locator(".ai-refresh").click();
    await page.waitForSelector(".ai-banner", { state: "detached" });
  });
});

describe("provider cards", () => {
  it("a card shows its name, plan, source, gauges with their levels, labels, resets and details", async () => {
    const { page, now } = await openWindow();
    usage.view.updatedAt = now;
    usage.view.providers = [
      provider("claude", {
        plan: "Max",
        source: "live",
        asOf: now,
        windows: [
          usageWindow("five_hour", { usedPercent: 59.6, resetsAt: now + 59_999 }),
          usageWindow("weekly", { usedPercent: 84.6, resetsAt: now + 3 * H + 5 * M }),
          usageWindow("weekly_opus", { usedPercent: 85, resetsAt: now + 2 * 24 * H + 4 * H + 10 * M }),
          usageWindow("extra", { usedPercent: 150, detail: "$12.00 / $10.00" }),
          usageWindow("window", { label: "2-hour", usedPercent: 0, resetsAt: now - 5 * M }),
        ],
      }),
    ];
    await openTab(page);
    await page.waitForSelector(".ai-card");
    const card = await page.evaluate(() => {
      const root = document.querySelector(".ai-card")!;
      return {
        title: root.querySelector(".ai-card-title")?.textContent,
        badges: [...root.querySelectorAll(".badge")].map((b) => [b.className, b.textContent, b.getAttribute("title")]),
        cells: [...root.querySelectorAll(".gauge-cell")].map((cell) => ({
          gauge: cell.querySelector(".gauge")?.getAttribute("class"),
          centre: cell.querySelector(".gauge-value")?.textContent,
          label: cell.querySelector(".gauge-label")?.textContent,
          subs: [...cell.querySelectorAll(".gauge-sub")].map((s) => [s.className, s.textContent]),
        })),
      };
    });
    const at = (ms: number) =>
      new Date(ms).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit", timeZone: "UTC" });
    const on = (ms: number) => new Date(ms).toLocaleString("en-US", { timeZone: "UTC" });
    const today = (ms: number) => new Date(ms).toISOString().slice(0, 10) === new Date(now).toISOString().slice(0, 10);
    const timeText = (ms: number) => (today(ms) ? at(ms) : on(ms));
    expect(card).toEqual({
      title: "Claude",
      badges: [
        ["badge plan", "Max", null],
        ["badge live", " Live", "Live"],
      ],
      cells: [
        {
          gauge: "gauge ok",
          centre: "60%",
          label: "5-hour limit",
          subs: [
            ["gauge-sub", "resets in 1 min"],
            ["gauge-sub muted", timeText(now + 59_999)],
          ],
        },
        {
          gauge: "gauge warn",
          centre: "85%",
          label: "Weekly limit",
          subs: [
            ["gauge-sub", "resets in 3 h 5 min"],
            ["gauge-sub muted", timeText(now + 3 * H + 5 * M)],
          ],
        },
        {
          gauge: "gauge high",
          centre: "85%",
          label: "Weekly (Opus)",
          subs: [
            ["gauge-sub", "resets in 2 d 4 h"],
            ["gauge-sub muted", timeText(now + 52 * H + 10 * M)],
          ],
        },
        { gauge: "gauge high", centre: "100%", label: "Extra usage", subs: [["gauge-sub muted", "$12.00 / $10.00"]] },
        {
          gauge: "gauge ok",
          centre: "0%",
          label: "2-hour",
          subs: [
            ["gauge-sub", "resets in 0 min"],
            ["gauge-sub muted", timeText(now - 5 * M)],
          ],
        },
      ],
    });
    expect(await page.locator(".gauge").first().getAttribute("aria-label")).toBe("60%");
  });

  it("figures from a tool's logs show their time, with the full date and time as tooltip", async () => {
    const { page, now } = await openWindow();
    const asOf = now - 26 * H;
    usage.view.updatedAt = now;
    usage.view.providers = [provider("codex", { asOf, windows: [usageWindow("five_hour", { usedPercent: 10 })] })];
    await openTab(page);
    await page.waitForSelector(".badge.as-of");
    const full = new Date(asOf).toLocaleString("en-US", { timeZone: "UTC" });
    expect(await page.locator(".badge.as-of").textContent()).toBe(full);
    expect(await page.locator(".badge.as-of").getAttribute("title")).toBe(`From the tool's logs · as of ${full}`);
  });

  it.each([
    [
      "a no_percent tool with a quota hit shows the hit's time",
      2 * H,
      "quota_hit",
      "This tool does not report how much of its quota is used.",
    ],
    [
      "a no_percent tool without a time shows a dash",
      null,
      "quota_hit",
      "This tool does not report how much of its quota is used.",
    ],
  ])("%s", async (_name, ago, id, explanation) => {
    const { page, now } = await openWindow();
    const asOf = ago === null ? null : now - ago;
    usage.view.updatedAt = now;
    usage.view.providers = [
      provider("antigravity", { error: "no_percent", asOf, windows: [usageWindow(id, { label: "Quota" })] }),
    ];
    await openTab(page);
    await page.waitForSelector(".ai-line");
    expect(await page.locator(".ai-error").getAttribute("class")).toBe("muted small ai-error");
    expect(await page.locator(".ai-error").textContent()).toBe(explanation);
    const time =
      asOf === null
        ? "–"
        : new Date(asOf).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit", timeZone: "UTC" });
    expect(await texts(page, ".ai-line span")).toEqual(["Last ran out of quota", time]);
    expect(await page.locator(".gauges").count()).toBe(0);
  });

  it("lines of windows without a percentage: extra usage off, a detail, nothing", async () => {
    const { page, now } = await openWindow();
    usage.view.updatedAt = now;
    usage.view.providers = [
      provider("claude", {
        windows: [
          usageWindow("extra_off", { label: "Extra" }),
          usageWindow("monthly", { detail: "12 of 50 requests" }),
          usageWindow("weekly_sonnet"),
        ],
      }),
    ];
    await openTab(page);
    await page.waitForSelector(".ai-line");
    const lines = await page.evaluate(() =>
      [...document.querySelectorAll(".ai-line")].map((l) => [...l.children].map((c) => c.textContent)),
    );
    expect(lines).toEqual([
      ["Extra usage", "Off"],
      ["Monthly limit", "12 of 50 requests"],
      ["Weekly (Sonnet)", "–"],
    ]);
  });

  it("an error beside figures keeps the figures: offline with their time", async () => {
    const { page, now } = await openWindow();
    const asOf = now - 3 * M;
    usage.view.updatedAt = now;
    usage.view.providers = [
      provider("claude", { error: "offline", asOf, windows: [usageWindow("five_hour", { usedPercent: 33 })] }),
    ];
    await openTab(page);
    await page.waitForSelector(".ai-error");
    const at = new Date(asOf).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit", timeZone: "UTC" });
    expect(await page.locator(".ai-error").textContent()).toBe(`Offline. Showing numbers from ${at}.`);
    expect(await texts(page, ".gauge-value")).toEqual(["33%"]);
  });

  it("a live card whose fetch failed has no Live badge; its kept figures show their time", async () => {
    const { page, now } = await openWindow();
    const asOf = now - 3 * M;
    usage.view.updatedAt = now;
    usage.view.providers = [
      provider("claude", {
        source: "live",
        error: "rate_limited",
        asOf,
        windows: [usageWindow("five_hour", { usedPercent: 33 })],
      }),
    ];
    await openTab(page);
    await page.waitForSelector(".ai-error");
    const at = new Date(asOf).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit", timeZone: "UTC" });
    const on = new Date(asOf).toLocaleString("en-US", { timeZone: "UTC" });
    expect(await page.locator(".ai-card .badge.live").count()).toBe(0);
    expect(await page.locator(".ai-card .badge.as-of").textContent()).toBe(at);
    expect(await page.locator(".ai-card .badge.as-of").getAttribute("title")).toBe(on);
  });

  it.each([
    ["a provider's unknown error", "provider"],
    ["a failed refresh", "refresh"],
    ["names, plans, labels and details", "fields"],
  ])("outside text is shown as text and runs nothing: %s", async (_name, where) => {
    const markup = '<img src=x onerror="window.__ran=true">';
    const { page, now } = await openWindow();
    usage.view.updatedAt = now;
    usage.view.providers = [
      where === "fields"
        ? provider("codex", {
            name: markup,
            plan: markup,
            windows: [
              usageWindow("odd", { label: markup, usedPercent: 5, detail: markup }),
              usageWindow("other", { label: markup, detail: markup }),
            ],
          })
        : provider("codex", { error: where === "provider" ? markup : null }),
    ];
    if (where === "refresh") suite.native.commands.ai_usage_refresh = rejects({ code: "internal", message: markup });
    await openTab(page);
    if (where === "refresh") await page.locator(".ai-refresh").click();
    await page.waitForSelector(".ai-card");
    const selector = { provider: ".ai-card .banner.error", refresh: ".ai-banner", fields: ".ai-card-title" }[where]!;
    await page.waitForSelector(selector);
    await caughtUp(page);
    const shown = () =>
      page.evaluate(() => ({
        images: document.querySelectorAll(".ai img").length,
        ran: (window as unknown as { __ran?: boolean }).__ran === true,
      }));
    await stillHolds(async () => expect(await shown()).toEqual({ images: 0, ran: false }), "the markup ran nothing", {
      ms: 200,
      after: "it showed",
    });
    expect(await page.locator(selector).textContent()).toBe(markup);
    if (where === "fields") {
      expect(await texts(page, ".badge.plan, .gauge-label, .gauge-sub, .ai-line span")).toEqual([
        markup,
        markup,
        markup,
        markup,
        markup,
      ]);
      expect(await texts(page, "option")).toEqual(["Automatic (highest 5-hour limit)", `${markup} · ${markup} (5%)`]);
    }
  });

  it("the countdowns and time texts move on every 30 s without a new read", async () => {
    const { page, now } = await openWindow();
    usage.view.updatedAt = now;
    usage.view.providers = [
      provider("codex", { windows: [usageWindow("five_hour", { usedPercent: 50, resetsAt: now + 3 * M })] }),
    ];
    await openTab(page);
    await page.waitForSelector(".gauge-sub");
    expect(await page.locator(".gauge-sub").first().textContent()).toBe("resets in 3 min");
    const reads = suite.native.callsOf("ai_usage_get").length;
    const countdown = () => page.locator(".gauge-sub").first().textContent();
    await runFor(page, 29 * S);
    expect(await countdown(), "29 s on the page's clock").toBe("resets in 3 min");
    await runFor(page, S);
    expect(await countdown(), "30 s on the page's clock").toBe("resets in 3 min");
    await runFor(page, 30 * S);
    expect(await countdown(), "60 s on the page's clock").toBe("resets in 2 min");
    await runFor(page, 120 * S);
    expect(await countdown(), "180 s on the page's clock").toBe("resets in 0 min");
    expect(suite.native.callsOf("ai_usage_get").length, "reads in the 180 s on the page's clock").toBe(reads);
  });
});

describe("tray ring settings", () => {
  const twoTools = (now: number) => [
    provider("claude", {
      source: "live",
      windows: [usageWindow("five_hour", { usedPercent: 20.4 }), usageWindow("weekly", { usedPercent: 64 })],
    }),
    provider("codex", {
      windows: [usageWindow("five_hour", { usedPercent: 71.5, resetsAt: now + H }), usageWindow("quota_hit")],
    }),
  ];

  it("the tray ring's window is marked, and the selector lists the windows with a percentage", async () => {
    const { page, now } = await openWindow();
    usage.view = { ...usage.view, updatedAt: now, providers: twoTools(now) };
    usage.view.ringShows = usage.tracked();
    await openTab(page);
    await page.waitForSelector(".ai-ring-pick");
    expect(await page.locator(".ai-tray .switch").textContent()).toBe("Show a usage ring in the top bar");
    expect(await page.locator(".ai-tray .switch input").isChecked()).toBe(true);
    expect(await page.locator(".ai-ring-pick .muted").textContent()).toBe("Track:");
    const options = await page.evaluate(() =>
      [...document.querySelectorAll("option")].map((o) => [o.value, o.textContent]),
    );
    expect(options).toEqual([
      ["", "Automatic (highest 5-hour limit)"],
      ["claude|five_hour", "Claude · 5-hour limit (20%)"],
      ["claude|weekly", "Claude · Weekly limit (64%)"],
      ["codex|five_hour", "Codex · 5-hour limit (72%)"],
    ]);
    expect(await page.locator("select").inputValue()).toBe("");
    const marked = page.locator(".gauge-cell.on-bar");
    expect(await marked.count()).toBe(1);
    expect(await marked.getAttribute("data-window")).toBe("five_hour");
    expect(await marked.locator("xpath=ancestor::section").getAttribute("data-provider")).toBe("codex");
    expect(await marked.getAttribute("title")).toBe("In top bar");
    expect(await page.locator(".gauge-cell:not(.on-bar)[title]").count()).toBe(0);
  });

  it("on a Mac the switch and the mark name the menu bar", async () => {
    await suite.fresh({ userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" });
    const { page, now } = await openWindow();
    usage.view = { ...usage.view, updatedAt: now, providers: twoTools(now) };
    usage.view.ringShows = usage.tracked();
    await openTab(page);
    await page.waitForSelector(".on-bar");
    expect(await page.locator(".ai-tray .switch").textContent()).toBe("Show a usage ring in the menu bar");
    expect(await page.locator(".on-bar").getAttribute("title")).toBe("In the menu bar");
  });

  it("with the tray ring off there is no selector and no marked cell", async () => {
    const { page, now } = await openWindow();
    usage.view = { ...usage.view, updatedAt: now, providers: twoTools(now), trayEnabled: false };
    usage.view.ringShows = usage.tracked();
    await openTab(page);
    await page.waitForSelector(".ai-card");
    expect(await page.locator(".ai-tray .switch input").isChecked()).toBe(false);
    expect(await page.locator(".ai-ring-pick").count()).toBe(0);
    expect(await page.locator(".on-bar").count()).toBe(0);
  });

  it.each([
    ["a window is sent as provider and window", "claude|weekly", { provider: "claude", window: "weekly" }],
    ["the automatic option is sent as null", "", null],
  ])("%s", async (_name, value, choice) => {
    const { page, now } = await openWindow();
    usage.view = {
      ...usage.view,
      updatedAt: now,
      providers: twoTools(now),
      ring: value === "" ? { provider: "codex", window: "five_hour" } : null,
    };
    usage.view.ringShows = usage.tracked();
    await openTab(page);
    await page.waitForSelector(".ai-ring-pick");
    await page.locator("select").selectOption(value);
    await until(() => suite.native.callsOf("ai_set_ring").length === 1, "the choice was sent");
    expect(argsOf("ai_set_ring")).toEqual([{ choice }]);
    await until(async () => (await page.locator("select").inputValue()) === value, "the event brought the choice");
    const marked = await page.evaluate(() => {
      const cell = document.querySelector(".gauge-cell.on-bar");
      return cell && `${cell.closest("section")?.getAttribute("data-provider")}|${cell.getAttribute("data-window")}`;
    });
    expect(marked).toBe(value === "" ? "codex|five_hour" : value);
  });

  it("the switch and the selector move only with the native answer", async () => {
    const { page, now } = await openWindow();
    usage.view = { ...usage.view, updatedAt: now, providers: twoTools(now) };
    await openTab(page);
    await page.waitForSelector(".ai-ring-pick");
    suite.native.commands.ai_set_tray = rejects({ code: "internal", message: "settings write failed: disk full" });
    suite.native.commands.ai_set_ring = rejects({ code: "internal", message: "settings write failed: read-only" });
    await page.locator(".ai-tray .switch input").click();
    await page.waitForSelector(".ai-banner");
    expect(await page.locator(".ai-banner").textContent()).toBe("settings write failed: disk full");
    expect(await page.locator(".ai-tray .switch input").isChecked()).toBe(true);
    await page.locator("select").selectOption("claude|weekly");
    await until(
      async () => (await page.locator(".ai-banner").textContent()) === "settings write failed: read-only",
      "the second failure showed",
    );
    expect(await page.locator("select").inputValue()).toBe("");

    usage.view = { ...usage.view, trayEnabled: false };
    usage.changed();
    await page.waitForSelector(".ai-ring-pick", { state: "detached" });
    expect(await page.locator(".ai-tray .switch input").isChecked()).toBe(false);
  });

  it("turning the ring off sends enabled false, and the event hides the selector", async () => {
    const { page, now } = await openWindow();
    usage.view = { ...usage.view, updatedAt: now, providers: twoTools(now) };
    await openTab(page);
    await page.waitForSelector(".ai-ring-pick");
    await page.locator(".ai-tray .switch input").click();
    await page.waitForSelector(".ai-ring-pick", { state: "detached" });
    expect(argsOf("ai_set_tray")).toEqual([{ enabled: false }]);
  });
});

describe("Claude login in the Keychain", () => {
  it.each([
    ["not asked yet: the banner asks, and its button sends on", false, ".ai-keychain .btn.primary", { on: true }],
    ["allowed: the link stops it", true, ".btn.link.ai-keychain-stop", { on: false }],
  ])("%s", async (_name, keychain, button, sent) => {
    const { page, now } = await openWindow();
    usage.view = { ...usage.view, updatedAt: now, claudeKeychain: keychain, providers: [provider("codex")] };
    await openTab(page);
    await page.waitForSelector(button);
    if (keychain === false) {
      expect(await page.locator(".ai-keychain b").textContent()).toBe("Show your Claude limits too?");
      expect(await page.locator(".ai-keychain .small").textContent()).toContain("only sent to api.anthropic.com.");
      expect(await page.locator(button).textContent()).toBe("Read Claude login");
    } else {
      expect(await page.locator(button).textContent()).toBe("Stop reading the Claude login from the Keychain");
    }
    await page.locator(button).click();
    await until(() => suite.native.callsOf("ai_set_claude_keychain").length === 1, "the choice was sent");
    expect(argsOf("ai_set_claude_keychain")).toEqual([sent]);
    await page.waitForSelector(button, { state: "detached" });
  });

  it("where the question does not arise neither banner nor link shows", async () => {
    const { page, now } = await openWindow();
    usage.view = { ...usage.view, updatedAt: now, providers: [provider("codex")] };
    await openTab(page);
    await page.waitForSelector(".ai-card");
    expect(await page.locator(".ai-keychain, .ai-keychain-stop").count()).toBe(0);
  });
});
