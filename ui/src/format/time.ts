import { languageState } from "../i18n/language";
import { perLocale } from "./formatters";

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const UNITS: readonly (readonly [Intl.RelativeTimeFormatUnit, number])[] = [
  ["year", 365 * DAY],
  ["month", 30 * DAY],
  ["week", 7 * DAY],
  ["day", DAY],
  ["hour", HOUR],
  ["minute", MINUTE],
];

const formatterFor = perLocale((locale) => new Intl.RelativeTimeFormat(locale, { numeric: "auto" }));

// "3 minutes ago", "in 2 hours", "yesterday" in the given locale; under a minute either way
// the caller's "just now" text.
export function relativeTimeIn(locale: string, justNow: string, ms: number, now: number): string {
  const difference = ms - now;
  for (const [unit, length] of UNITS) {
    if (length <= Math.abs(difference)) {
      // Math.round takes halves toward positive infinity: -1.5 days is yesterday.
      return formatterFor(locale).format(Math.round(difference / length), unit);
    }
  }
  return justNow;
}

export function relativeTime(ms: number, now: number = Date.now()): string {
  const { formatLocale, t } = languageState();
  return relativeTimeIn(formatLocale, t("time.justNow"), ms, now);
}

// The fields a date's own toLocaleString shows.
const dateTimeFormat = perLocale(
  (locale) =>
    new Intl.DateTimeFormat(locale, {
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
      second: "numeric",
    }),
);

export function dateTimeIn(locale: string, ms: number): string {
  return dateTimeFormat(locale).format(ms);
}

export function dateTime(ms: number): string {
  return dateTimeIn(languageState().formatLocale, ms);
}

// Hours and minutes as a date's toLocaleTimeString writes them with those two fields.
const timeOfDayFormat = perLocale((locale) => new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }));

export function timeOfDay(ms: number): string {
  return timeOfDayFormat(languageState().formatLocale).format(ms);
}
