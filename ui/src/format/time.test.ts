import { describe, expect, it } from "vitest";
import { dateTimeIn, relativeTimeIn } from "./time";

const NOW = Date.UTC(2026, 9, 20, 12, 0, 0);
const S = 1000;
const M = 60 * S;
const H = 60 * M;
const D = 24 * H;

describe("relativeTime", () => {
  it.each([
    ["59 seconds ago is just now", -59 * S, "just now"],
    ["59 seconds ahead is just now", 59 * S, "just now"],
    ["60 seconds ago is a minute ago", -60 * S, "1 minute ago"],
    ["three minutes ago", -3 * M, "3 minutes ago"],
    ["two hours ahead", 2 * H, "in 2 hours"],
    ["36 hours ago rounds to yesterday", -36 * H, "yesterday"],
    ["36 hours ahead rounds to two days", 36 * H, "in 2 days"],
    ["25 days ago is four weeks ago", -25 * D, "4 weeks ago"],
    ["45 days ago is last month", -45 * D, "last month"],
    ["400 days ago is last year", -400 * D, "last year"],
  ])("%s", (_name, offset, text) => {
    expect(relativeTimeIn("en-US", "just now", NOW + offset, NOW)).toBe(text);
  });

  it("speaks the locale's own words", () => {
    expect(relativeTimeIn("fr-FR", "à l’instant", NOW - 36 * H, NOW)).toBe("hier");
    expect(relativeTimeIn("vi-VN", "vừa xong", NOW - 10 * S, NOW)).toBe("vừa xong");
  });
});

describe("dateTime", () => {
  it.each([["en-US"], ["de-DE"], ["ja-JP"], ["ar-EG"], ["hi-IN"]])(
    "writes what a date itself writes in %s",
    (locale) => {
      for (const ms of [NOW, NOW - 400 * D + 7 * H + 3 * S, 0]) {
        expect(dateTimeIn(locale, ms)).toBe(new Date(ms).toLocaleString(locale));
      }
    },
  );
});
