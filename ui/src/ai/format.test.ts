import { describe, expect, it } from "vitest";
import { platformOf } from "../format/platform";
import { languageState } from "../i18n/language";
import { durationText, errorLine, isStale, ringChoiceOf, ringValue, timeText, trayKey, windowLabel } from "./format";

const { t } = languageState();
const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;
// Local noon, so that a few hours either way stay on the same day in any time zone.
const NOW = new Date(2026, 9, 20, 12, 0, 0).getTime();

const timeOfDay = (ms: number) => new Date(ms).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit" });
const dateTime = (ms: number) => new Date(ms).toLocaleString("en-US");

describe("duration text", () => {
  it.each([
    ["59,999 ms is a minute, rounded up", 59_999, "1 min"],
    ["a whole minute", M, "1 min"],
    ["a minute and a moment is two", M + 1, "2 min"],
    ["nothing left", 0, "0 min"],
    ["a reset already passed", -5 * M, "0 min"],
    ["3 hours 5 minutes", 3 * H + 5 * M, "3 h 5 min"],
    ["a whole hour", H, "1 h 0 min"],
    ["2 days 4 hours 10 minutes drop the minutes", 2 * D + 4 * H + 10 * M, "2 d 4 h"],
    ["a whole day", D, "1 d 0 h"],
  ])("%s", (_name, ms, text) => {
    expect(durationText(ms, t)).toBe(text);
  });
});

describe("window label", () => {
  it.each([
    ["a known id reads the catalogue", { id: "five_hour", label: "5h" }, "5-hour limit"],
    ["extra usage turned off", { id: "extra_off", label: "Extra" }, "Extra usage"],
    ["the quota hit", { id: "quota_hit", label: "Quota" }, "Last ran out of quota"],
    ["an id the catalogue lacks reads the native label", { id: "window", label: "2-hour" }, "2-hour"],
    ["an unusual window length reads the native label", { id: "three_day", label: "3-day" }, "3-day"],
  ])("%s", (_name, window, text) => {
    expect(windowLabel(window, t)).toBe(text);
  });
});

describe("time text", () => {
  it.each([
    ["earlier today reads the time of day", NOW - 3 * H],
    ["later today reads the time of day", NOW + 5 * H],
  ])("%s", (_name, ms) => {
    expect(timeText(ms, NOW)).toBe(timeOfDay(ms));
  });
  it.each([
    ["yesterday reads date and time", NOW - D],
    ["tomorrow reads date and time", NOW + D],
  ])("%s", (_name, ms) => {
    expect(timeText(ms, NOW)).toBe(dateTime(ms));
  });
});

describe("error line", () => {
  const AS_OF = NOW - 2 * H;
  it.each([
    [
      "rate limited with the figures' time",
      "rate_limited",
      AS_OF,
      {
        known: true,
        text: `The provider is limiting how often usage can be checked. Showing numbers from ${timeOfDay(AS_OF)}; retrying shortly.`,
      },
    ],
    [
      "rate limited without figures",
      "rate_limited",
      null,
      { known: true, text: "The provider is limiting how often usage can be checked; retrying shortly." },
    ],
    [
      "offline with the figures' time",
      "offline",
      AS_OF,
      { known: true, text: `Offline. Showing numbers from ${timeOfDay(AS_OF)}.` },
    ],
    ["offline without figures", "offline", null, { known: true, text: "Offline; retrying shortly." }],
    [
      "an expired login",
      "login_expired",
      AS_OF,
      { known: true, text: "Claude Code login expired. Open Claude Code once to refresh it." },
    ],
    [
      "no numbers yet",
      "no_data",
      null,
      { known: true, text: "No numbers yet: they appear after you use this tool once." },
    ],
    [
      "no percentage",
      "no_percent",
      null,
      { known: true, text: "This tool does not report how much of its quota is used." },
    ],
    [
      "anything else is the raw text",
      "HTTP 502 from the usage endpoint",
      null,
      { known: false, text: "HTTP 502 from the usage endpoint" },
    ],
    ["markup stays text", "<img src=x onerror=alert(1)>", null, { known: false, text: "<img src=x onerror=alert(1)>" }],
  ])("%s", (_name, error, asOf, line) => {
    expect(errorLine(error, asOf, NOW, t)).toEqual(line);
  });
});

describe("ring selector values", () => {
  it.each([
    ["the automatic choice is empty", null, ""],
    ["a window is provider and id", { provider: "codex", window: "five_hour" }, "codex|five_hour"],
    ["a window id with an underscore", { provider: "claude", window: "weekly_opus" }, "claude|weekly_opus"],
  ])("%s", (_name, choice, value) => {
    expect(ringValue(choice)).toBe(value);
    expect(ringChoiceOf(value)).toEqual(choice);
  });
});

describe("stale figures", () => {
  it.each([
    ["never refreshed", null, true],
    ["a zero time counts as never", 0, true],
    ["61 seconds old", NOW - 61 * S, true],
    ["exactly a minute old is not yet stale", NOW - 60 * S, false],
    ["30 seconds old", NOW - 30 * S, false],
  ])("%s", (_name, updatedAt, stale) => {
    expect(isStale(updatedAt, NOW)).toBe(stale);
  });
});

describe("tray wording", () => {
  it.each([
    ["Linux reads the plain key", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "ai.tray"],
    ["Windows reads the .win key", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "ai.tray.win"],
    ["a Mac reads the .mac key", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "ai.tray.mac"],
  ])("%s", (_name, userAgent, key) => {
    expect(trayKey("ai.tray", platformOf(userAgent))).toBe(key);
  });
  it.each([
    [
      "ai.tray",
      "Show a usage ring in the top bar",
      "Show a usage ring in the system tray",
      "Show a usage ring in the menu bar",
    ],
    ["ai.onTopBar", "In top bar", "In the system tray", "In the menu bar"],
    ["sys.tray", "Show in the top bar", "Show in the system tray", "Show in the menu bar"],
  ])("%s in its three wordings", (base, plain, win, mac) => {
    const texts = [
      { isWindows: false, isMac: false },
      { isWindows: true, isMac: false },
      { isWindows: false, isMac: true },
    ].map((p) => t(trayKey(base, p)));
    expect(texts).toEqual([plain, win, mac]);
  });
});
