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

export function languageOf(code: string): Language | undefined {
  return LANGUAGES.find((l) => l.code === code);
}
