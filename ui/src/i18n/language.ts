// The language state of a page: which catalogue `t` reads, the preference the native side
// reports, the loading of the ten languages that the main script does not carry, and the
// start step that puts the first screen in the user's language.
import { useSyncExternalStore } from "react";
import { shell } from "../shell/bridge";
import { Events, subscribe as subscribeEvent } from "../shell/events";
import type { LanguageInfo } from "../shell/records";
import english from "./catalogues/en";
import vietnamese from "./catalogues/vi";
import englishChangelog from "./changelogs/en";
import vietnameseChangelog from "./changelogs/vi";
import { perLocale } from "../format/formatters";
import { formatLocaleOf, languageOf } from "./languages";
import { fill, lookup, lookupPlural, type Catalogue, type Values } from "./translate";

interface Assets {
  catalogue: () => Promise<{ default: Catalogue }>;
  changelog: () => Promise<{ default: string }>;
}

// One chunk per file, so a language costs nothing until it is first chosen.
const LOADERS: Record<string, Assets> = {
  zh: { catalogue: () => import("./catalogues/zh"), changelog: () => import("./changelogs/zh") },
  ja: { catalogue: () => import("./catalogues/ja"), changelog: () => import("./changelogs/ja") },
  hi: { catalogue: () => import("./catalogues/hi"), changelog: () => import("./changelogs/hi") },
  es: { catalogue: () => import("./catalogues/es"), changelog: () => import("./changelogs/es") },
  fr: { catalogue: () => import("./catalogues/fr"), changelog: () => import("./changelogs/fr") },
  ar: { catalogue: () => import("./catalogues/ar"), changelog: () => import("./changelogs/ar") },
  bn: { catalogue: () => import("./catalogues/bn"), changelog: () => import("./changelogs/bn") },
  ru: { catalogue: () => import("./catalogues/ru"), changelog: () => import("./changelogs/ru") },
  pt: { catalogue: () => import("./catalogues/pt"), changelog: () => import("./changelogs/pt") },
  id: { catalogue: () => import("./catalogues/id"), changelog: () => import("./changelogs/id") },
};

export type Translate = (key: string, values?: Values) => string;
// The text of a count of something: `n` chooses the plural form and fills "{n}" in the
// language's figures; other values fill as with `t`.
export type TranslateCount = (key: string, n: number, values?: Values) => string;

const pluralRules = perLocale((locale) => new Intl.PluralRules(locale));
const figures = perLocale((locale) => new Intl.NumberFormat(locale));

export interface LanguageSnapshot {
  readonly lang: string;
  readonly pref: string;
  readonly dateLocale: string;
  // Figures, dates and times: the date locale with Latin digits.
  readonly formatLocale: string;
  readonly t: Translate;
  readonly tn: TranslateCount;
  // The current language's changelog, when it has one.
  readonly changelogText: string | undefined;
}

const catalogues = new Map<string, Catalogue>([
  ["en", english],
  ["vi", vietnamese],
]);
const changelogs = new Map<string, string>([
  ["en", englishChangelog],
  ["vi", vietnameseChangelog],
]);

function snapshotOf(lang: string, pref: string): LanguageSnapshot {
  const catalogue = catalogues.get(lang);
  const dateLocale = languageOf(lang)?.dateLocale ?? "en-US";
  const formatLocale = formatLocaleOf(dateLocale);
  return {
    lang,
    pref,
    dateLocale,
    formatLocale,
    t: (key, values) => fill(lookup(key, catalogue, english), values),
    tn: (key, n, values) =>
      fill(lookupPlural(key, pluralRules(formatLocale).select(n), pluralRules("en-US").select(n), catalogue, english), {
        ...values,
        n: figures(formatLocale).format(n),
      }),
    changelogText: changelogs.get(lang),
  };
}

export function initialLanguage(browserLanguage: string | undefined): string {
  return (browserLanguage ?? "").toLowerCase().startsWith("vi") ? "vi" : "en";
}

let current = snapshotOf(initialLanguage(typeof navigator === "undefined" ? "" : navigator.language), "auto");
const watchers = new Set<() => void>();

function publish(next: LanguageSnapshot): void {
  current = next;
  if (typeof document !== "undefined") {
    const root = document.documentElement;
    root.lang = next.dateLocale;
    root.dir = languageOf(next.lang)?.rtl ? "rtl" : "ltr";
  }
  for (const watcher of [...watchers]) watcher();
}

export function languageState(): LanguageSnapshot {
  return current;
}

export function watchLanguage(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

// Every view that shows texts reads them through this, so a language change shows it again.
export function useLanguage(): LanguageSnapshot {
  return useSyncExternalStore(watchLanguage, languageState);
}

// The lookup in the current language, for code outside views.
export const t: Translate = (key, values) => current.t(key, values);
export const tn: TranslateCount = (key, n, values) => current.tn(key, n, values);

// Each application takes a number; only the newest one sets the language once its catalogue
// is there, so when changes overlap the last one asked for is the one in force.
let applications = 0;

export async function applyLanguage(resolved: string, pref: string): Promise<void> {
  const mine = ++applications;
  let code = languageOf(resolved) ? resolved : "en";
  const assets = LOADERS[code];
  if (assets && !catalogues.has(code)) {
    const [catalogue, changelog] = await Promise.allSettled([assets.catalogue(), assets.changelog()]);
    if (catalogue.status === "fulfilled") {
      catalogues.set(code, catalogue.value.default);
      if (changelog.status === "fulfilled") changelogs.set(code, changelog.value.default);
    } else {
      console.error(catalogue.reason);
      code = "en";
    }
  }
  if (mine !== applications) return;
  publish(snapshotOf(code, pref));
}

function isLanguageInfo(value: unknown): value is LanguageInfo {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as LanguageInfo).resolved === "string" &&
    typeof (value as LanguageInfo).pref === "string"
  );
}

// The user's choice from a picker. The native side stores it and tells every window; the
// answer is applied here at once. A failure changes nothing.
export async function setLanguage(choice: string): Promise<void> {
  let info: unknown;
  try {
    info = await shell().invoke("app_set_language", { language: choice });
  } catch (err) {
    console.error(err);
    return;
  }
  if (isLanguageInfo(info)) await applyLanguage(info.resolved, info.pref);
}

let started = false;

// Run once before the first render. Never fails: without an answer the page keeps its
// initial language and still follows later changes.
export async function startLanguage(): Promise<void> {
  if (started) return;
  started = true;
  publish(current);
  try {
    const info = await shell().invoke("app_get_language");
    if (isLanguageInfo(info)) await applyLanguage(info.resolved, info.pref);
  } catch (err) {
    console.error(err);
  }
  subscribeEvent(Events.uiLanguage, (payload) => {
    if (isLanguageInfo(payload)) void applyLanguage(payload.resolved, payload.pref);
  });
}
