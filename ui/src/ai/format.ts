// The texts of the AI tab that follow from the records alone: durations, window labels, the
// time of a moment, a provider's error line, the ring selector's values and the tray wording.
import { dateTime, timeOfDay } from "../format/time";
import type { Platform } from "../format/platform";
import type { Translate } from "../i18n/language";
import type { RingChoice, UsageWindow } from "./records";

const MINUTE = 60_000;

// Minutes rounded up and never below 0; from a day on the minutes are left out.
export function durationText(ms: number, t: Translate): string {
  const minutes = Math.max(0, Math.ceil(ms / MINUTE));
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  if (d > 0) return t("ai.duration.dh", { d, h });
  if (h > 0) return t("ai.duration.hm", { h, m });
  return t("ai.duration.min", { m });
}

// The catalogue's name of the window, else the one the native side gave.
export function windowLabel(window: Pick<UsageWindow, "id" | "label">, t: Translate): string {
  const key = `ai.window.${window.id}`;
  const text = t(key);
  return text === key ? window.label : text;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// A moment of today by its time of day alone, any other by its date and time (local time).
export function timeText(ms: number, now: number): string {
  return sameDay(new Date(ms), new Date(now)) ? timeOfDay(ms) : dateTime(ms);
}

export type ErrorLine = { known: true; text: string } | { known: false; text: string };

const PLAIN_ERRORS = new Set(["login_expired", "no_data", "no_percent"]);

// A known error is a muted explanation; anything else is the native text as it came.
export function errorLine(error: string, asOf: number | null, now: number, t: Translate): ErrorLine {
  if (error === "rate_limited" || error === "offline") {
    return {
      known: true,
      text: asOf === null ? t(`ai.err.${error}_empty`) : t(`ai.err.${error}`, { time: timeText(asOf, now) }),
    };
  }
  if (PLAIN_ERRORS.has(error)) return { known: true, text: t(`ai.err.${error}`) };
  return { known: false, text: error };
}

// The ring selector's option values: "provider|window", empty for the automatic choice.
export function ringValue(choice: RingChoice | null): string {
  return choice ? `${choice.provider}|${choice.window}` : "";
}

export function ringChoiceOf(value: string): RingChoice | null {
  if (value === "") return null;
  const bar = value.indexOf("|");
  return { provider: value.slice(0, bar), window: value.slice(bar + 1) };
}

// The tab asks for a refresh when the figures were never refreshed or are over a minute old.
export const STALE_MS = 60_000;

export function isStale(updatedAt: number | null, now: number): boolean {
  return !updatedAt || now - updatedAt > STALE_MS;
}

// The tray's name on each desktop: the keys ending in ".win" on Windows, ".mac" on a Mac.
export function trayKey(base: string, platform: Platform): string {
  if (platform.isWindows) return `${base}.win`;
  if (platform.isMac) return `${base}.mac`;
  return base;
}
