// The twelve UI languages, in the order every language picker lists them.
export interface Language {
  readonly code: string;
  readonly name: string;
  readonly dateLocale: string;
  readonly rtl: boolean;
}

export const LANGUAGES: readonly Language[] = [
  { code: "en", name: "English", dateLocale: "en-US", rtl: false },
  { code: "vi", name: "Tiếng Việt", dateLocale: "vi-VN", rtl: false },
  { code: "zh", name: "简体中文", dateLocale: "zh-CN", rtl: false },
  { code: "ja", name: "日本語", dateLocale: "ja-JP", rtl: false },
  { code: "hi", name: "हिन्दी", dateLocale: "hi-IN", rtl: false },
  { code: "es", name: "Español", dateLocale: "es-ES", rtl: false },
  { code: "fr", name: "Français", dateLocale: "fr-FR", rtl: false },
  { code: "ar", name: "العربية", dateLocale: "ar", rtl: true },
  { code: "bn", name: "বাংলা", dateLocale: "bn-BD", rtl: false },
  { code: "ru", name: "Русский", dateLocale: "ru-RU", rtl: false },
  { code: "pt", name: "Português", dateLocale: "pt-BR", rtl: false },
  { code: "id", name: "Bahasa Indonesia", dateLocale: "id-ID", rtl: false },
];

// The locale figures, dates and times are written in: the date locale with Latin digits. Ports,
// PIDs, addresses, versions and accelerators are Latin digits in every language, so counts and
// dates beside them are too, and no line mixes two kinds of digits (Arabic and Bengali would
// otherwise write their own).
export function formatLocaleOf(dateLocale: string): string {
  return `${dateLocale}-u-nu-latn`;
}

export function languageOf(code: string): Language | undefined {
  return LANGUAGES.find((l) => l.code === code);
}
