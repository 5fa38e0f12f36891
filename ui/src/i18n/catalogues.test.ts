// The catalogues and changelogs are data the screens trust blindly: a missing key shows English,
// a lost placeholder shows "{name}" to the user, a broken section header hides a release's notes.
import { describe, expect, it } from "vitest";

import ar from "./catalogues/ar";
import bn from "./catalogues/bn";
import en from "./catalogues/en";
import es from "./catalogues/es";
import fr from "./catalogues/fr";
import hi from "./catalogues/hi";
import id from "./catalogues/id";
import ja from "./catalogues/ja";
import pt from "./catalogues/pt";
import ru from "./catalogues/ru";
import vi from "./catalogues/vi";
import zh from "./catalogues/zh";
import arLog from "./changelogs/ar";
import bnLog from "./changelogs/bn";
import enLog from "./changelogs/en";
import esLog from "./changelogs/es";
import frLog from "./changelogs/fr";
import hiLog from "./changelogs/hi";
import idLog from "./changelogs/id";
import jaLog from "./changelogs/ja";
import ptLog from "./changelogs/pt";
import ruLog from "./changelogs/ru";
import viLog from "./changelogs/vi";
import zhLog from "./changelogs/zh";
import { LANGUAGES } from "./languages";

// Counts that meet no noun: a part of a whole, a total in brackets, and a number of times
// written with the multiplication sign.
const COUNTS_WITHOUT_NOUN = ["clip.copiedTimes", "rt.pick.more", "rt.pick.all"];

const catalogues: Record<string, Record<string, string>> = { en, vi, zh, ja, hi, es, fr, ar, bn, ru, pt, id };
const others = Object.entries(catalogues).filter(([code]) => code !== "en");

// A count's text comes in the plural forms of its language ("clip.files.one", "clip.files.other");
// the families are the English keys that have both a "one" and an "other" form.
const FORMS = ["zero", "one", "two", "few", "many", "other"];
const pluralFamilies = new Set(
  Object.keys(en)
    .filter((key) => key.endsWith(".one"))
    .map((key) => key.slice(0, -".one".length))
    .filter((family) => `${family}.other` in en),
);
const familyOf = (key: string): string | undefined => {
  const family = key.slice(0, key.lastIndexOf("."));
  return pluralFamilies.has(family) ? family : undefined;
};
// The keys with each count's forms taken as one.
const textKeys = (catalogue: Record<string, string>) => [
  ...new Set(Object.keys(catalogue).map((key) => familyOf(key) ?? key)),
];
// The English text a key's text is held to: a plural form to the English "other" form.
const englishFor = (key: string): string => en[key] ?? en[`${familyOf(key)}.other`] ?? "";
const formsOf = (code: string) => {
  const locale = LANGUAGES.find((l) => l.code === code)?.dateLocale ?? code;
  const forms: string[] = new Intl.PluralRules(locale).resolvedOptions().pluralCategories;
  return FORMS.filter((form) => forms.includes(form));
};

const placeholders = (text: string) => [...new Set(text.match(/\{[A-Za-z]+\}/g) ?? [])].sort();
const count = (text: string, word: string) => text.split(word).length - 1;

describe("every catalogue", () => {
  it.each(others)("%s has exactly the English keys, in the English order", (_code, catalogue) => {
    expect(textKeys(catalogue)).toEqual(textKeys(en));
  });

  it.each(Object.entries(catalogues))(
    "%s gives every count exactly its language's plural forms, in order",
    (code, catalogue) => {
      for (const family of pluralFamilies) {
        const forms = Object.keys(catalogue)
          .filter((key) => familyOf(key) === family)
          .map((key) => key.slice(family.length + 1));
        expect([family, forms]).toEqual([family, formsOf(code)]);
      }
    },
  );

  it.each(Object.entries(catalogues))("%s puts a plural form wherever a count meets a noun", (_code, catalogue) => {
    const counts = Object.entries(catalogue)
      .filter(([key, text]) => text.includes("{n}") && familyOf(key) === undefined)
      .map(([key]) => key);
    expect(counts).toEqual(COUNTS_WITHOUT_NOUN);
  });

  it.each(others)("%s keeps the placeholders of each English text", (_code, catalogue) => {
    for (const [key, text] of Object.entries(catalogue)) {
      expect([key, placeholders(text)]).toEqual([key, placeholders(englishFor(key))]);
    }
  });

  it.each(others)("%s keeps the product word, addresses and commands where English has them", (_code, catalogue) => {
    for (const [key, text] of Object.entries(catalogue)) {
      const english = englishFor(key);
      expect([key, count(text, "Corvantis")]).toEqual([key, count(english, "Corvantis")]);
      for (const kept of english.match(/https:\/\/[^\s,)]+|api\.anthropic\.com|`[^`]*`/g) ?? []) {
        expect([key, text.includes(kept)]).toEqual([key, true]);
      }
    }
  });

  it.each(others)("%s keeps the blank that a text begins or ends with, since screens join them", (_code, catalogue) => {
    for (const [key, text] of Object.entries(catalogue)) {
      const english = englishFor(key);
      expect([key, text.startsWith(" "), text.endsWith(" ")]).toEqual([
        key,
        english.startsWith(" "),
        english.endsWith(" "),
      ]);
    }
  });

  it.each(Object.entries(catalogues))(
    "%s holds plain one-line texts: no markup, no line breaks, none empty",
    (_code, catalogue) => {
      for (const [key, text] of Object.entries(catalogue)) {
        expect([
          key,
          /[\r\n\u2028\u2029]/.test(text),
          /<\/?[A-Za-z][^>]*>|&[A-Za-z]+;|&#\d+;/.test(text),
          text.trim() === "",
        ]).toEqual([key, false, false, false]);
      }
    },
  );
});

// Keys the screens build from what the native side sends; each value must have its text.
const builtFamilies: Record<string, string[]> = {
  "tab.": ["notes", "clipboard", "ports", "versions", "ai", "system", "settings"],
  "clip.kind.": ["all", "text", "image", "files"],
  "ai.window.": ["five_hour", "weekly", "weekly_opus", "weekly_sonnet", "monthly", "extra", "extra_off", "quota_hit"],
  "ai.err.": [
    "login_expired",
    "no_data",
    "no_percent",
    "rate_limited",
    "offline",
    "rate_limited_empty",
    "offline_empty",
  ],
  "rt.issue.": ["not_loaded", "shadowed", "other"],
  "rt.job.": [
    "install",
    "uninstall",
    "set_default",
    "install_manager",
    "upgrade",
    "done",
    "failed",
    "cancelled",
    "doneManager",
    "update",
    "doneUpdate",
    "doneUpgrade",
  ],
  "sync.state.": ["idle", "syncing", "offline", "error", "locked", "disabled"],
  "sys.": ["cpu", "ram", "disk"],
  // The reasons of the command errors the pages word themselves.
  "error.": [
    "not_a_version",
    "not_installed",
    "is_default",
    "job_running",
    "no_manager",
    "no_in_place_update",
    "not_a_folder",
    "manager_present",
    "manager_unsupported",
    "shell_unsupported",
    "unsafe_line",
    "foreign_path_record",
    "unsafe_path_folder",
    "open_failed",
    "update_unreachable",
    "update_insecure",
    "update_download",
    "update_signature",
    "update_package",
    "update_install",
    "update_restore",
    "update_restart",
    "update_busy",
    "update_nothing",
    "update_none",
    "hotkey_taken",
    "sync_service_failed",
    "sync_crypto_failed",
    "short_passphrase",
    "not_a_sync_code",
    "sync_off",
    "sync_not_locked",
    "sync_code_missing",
    "sync_key_unreadable",
    "files_gone",
    "picture_gone",
    "no_permission",
    "read_only",
    "disk_full",
    "file_missing",
    "system_failed",
    "storage_failed",
    "autostart_failed",
    "note_gone",
    "note_empty",
    "entry_gone",
    "clipboard_write_failed",
    "autostart_unavailable",
  ],
};

// Platform variants: the generic text and each variant the screens choose by the platform flags.
const variantKeys = [
  "welcome.intro",
  "welcome.intro.mac",
  "sys.tray",
  "sys.tray.win",
  "sys.tray.mac",
  "sys.trayHint.win",
  "ai.tray",
  "ai.tray.win",
  "ai.tray.mac",
  "ai.onTopBar",
  "ai.onTopBar.win",
  "ai.onTopBar.mac",
  "clip.pasteFailed",
  "clip.pasteFailedMac",
  "paste.windows",
  "paste.mac",
  "rt.issue.not_loaded.win",
  "rt.mise.intro",
  "rt.mise.introWin",
];

describe("the English catalogue", () => {
  it.each(Object.entries(builtFamilies))("has a text for every value of the built family %s", (prefix, values) => {
    expect(values.map((value) => prefix + value).filter((key) => !(key in en))).toEqual([]);
  });

  it("has every platform variant the screens choose from", () => {
    expect(variantKeys.filter((key) => !(key in en))).toEqual([]);
  });

  it("groups its keys by family, each family in one run", () => {
    const families = Object.keys(en).map((key) => key.split(".")[0]);
    const runs = families.filter((family, i) => i === 0 || families[i - 1] !== family);
    expect(runs).toEqual([...new Set(runs)]);
  });
});

// Rows that are fixed word for word in all twelve languages.
const fixedRows: Array<[string, Record<string, string>]> = [
  [
    "tab.notes",
    {
      en: "Notes",
      vi: "Ghi chú",
      zh: "笔记",
      ja: "メモ",
      hi: "नोट्स",
      es: "Notas",
      fr: "Notes",
      ar: "الملاحظات",
      bn: "নোট",
      ru: "Заметки",
      pt: "Notas",
      id: "Catatan",
    },
  ],
  [
    "tab.clipboard",
    {
      en: "Clipboard",
      vi: "Clipboard",
      zh: "剪贴板",
      ja: "クリップボード",
      hi: "क्लिपबोर्ड",
      es: "Portapapeles",
      fr: "Presse-papiers",
      ar: "الحافظة",
      bn: "ক্লিপবোর্ড",
      ru: "Буфер обмена",
      pt: "Área de transferência",
      id: "Clipboard",
    },
  ],
  [
    "tab.versions",
    {
      en: "Runtimes",
      vi: "Runtime",
      zh: "运行时",
      ja: "ランタイム",
      hi: "रनटाइम",
      es: "Runtimes",
      fr: "Runtimes",
      ar: "بيئات التشغيل",
      bn: "রানটাইম",
      ru: "Среды",
      pt: "Runtimes",
      id: "Runtime",
    },
  ],
  [
    "time.justNow",
    {
      en: "just now",
      vi: "vừa xong",
      zh: "刚刚",
      ja: "たった今",
      hi: "अभी-अभी",
      es: "ahora mismo",
      fr: "à l’instant",
      ar: "الآن",
      bn: "এইমাত্র",
      ru: "только что",
      pt: "agora mesmo",
      id: "baru saja",
    },
  ],
];

describe("the rows fixed in every language", () => {
  it.each(fixedRows)("%s reads as fixed", (key, texts) => {
    expect(Object.fromEntries(Object.keys(catalogues).map((code) => [code, catalogues[code][key]]))).toEqual(texts);
  });

  it("the Russian update offer keeps its own word order", () => {
    expect(ru["update.available"]).toBe("Доступен Corvantis {version}.");
  });
});

const changelogs: Record<string, string> = {
  en: enLog,
  vi: viLog,
  zh: zhLog,
  ja: jaLog,
  hi: hiLog,
  es: esLog,
  fr: frLog,
  ar: arLog,
  bn: bnLog,
  ru: ruLog,
  pt: ptLog,
  id: idLog,
};

const groupNames: Record<string, string[]> = {
  en: ["New", "Improved", "Fixed"],
  vi: ["Mới", "Cải thiện", "Sửa lỗi"],
  zh: ["新功能", "改进", "修复"],
  ja: ["新機能", "改善", "修正"],
  hi: ["नया", "सुधार", "ठीक किया गया"],
  es: ["Nuevo", "Mejorado", "Corregido"],
  fr: ["Nouveautés", "Améliorations", "Corrections"],
  ar: ["جديد", "تحسينات", "إصلاحات"],
  bn: ["নতুন", "উন্নতি", "সংশোধন"],
  ru: ["Новое", "Улучшено", "Исправлено"],
  pt: ["Novo", "Melhorado", "Corrigido"],
  id: ["Baru", "Ditingkatkan", "Diperbaiki"],
};

const allReleases = [
  "0.9.0 — 2026-10-20",
  "0.8.1 — 2026-10-14",
  "0.8.0 — 2026-10-14",
  "0.7.1 — 2026-10-13",
  "0.7.0 — 2026-10-12",
  "0.6.3 — 2026-10-12",
  "0.6.2 — 2026-10-12",
  "0.6.1 — 2026-10-12",
  "0.6.0 — 2026-10-11",
  "0.5.0 — 2026-10-11",
  "0.4.0 — 2026-10-10",
  "0.3.1 — 2026-10-09",
  "0.3.0 — 2026-10-09",
  "0.2.2 — 2026-10-09",
  "0.2.1 — 2026-10-08",
  "0.2.0 — 2026-10-08",
];
const mainReleases = [
  "0.9.0",
  "0.7.0",
  "0.6.1",
  "0.6.0",
  "0.5.0",
  "0.4.0",
  "0.3.1",
  "0.3.0",
  "0.2.2",
  "0.2.1",
  "0.2.0",
];
const expectedReleases = (code: string) =>
  code === "en" || code === "vi"
    ? allReleases
    : allReleases.filter((head) => mainReleases.includes(head.split(" ")[0]));

// Reads a changelog the way its format is defined, keeping whatever does not fit it.
function readChangelog(text: string, groups: string[]) {
  const lines = text.split(/\r?\n/);
  const firstSection = lines.findIndex((line) => line.startsWith("## "));
  const preamble = lines.slice(0, firstSection);
  const sections: string[] = [];
  const strays: string[] = [];
  let groupsInSection = 0;
  let entriesInGroup = 0;
  for (const line of lines.slice(firstSection)) {
    if (line.startsWith("## ")) {
      if (!/^## \d+\.\d+\.\d+ — \d{4}-\d{2}-\d{2}$/.test(line)) strays.push(line);
      if (sections.length > 0 && (groupsInSection === 0 || entriesInGroup === 0)) strays.push(`empty before ${line}`);
      sections.push(line.slice(3));
      groupsInSection = 0;
      entriesInGroup = 0;
    } else if (line.startsWith("### ")) {
      if (!groups.includes(line.slice(4)) || (groupsInSection > 0 && entriesInGroup === 0)) strays.push(line);
      groupsInSection += 1;
      entriesInGroup = 0;
    } else if (line.startsWith("- ") && groupsInSection > 0 && line.trim().length > 2) {
      entriesInGroup += 1;
    } else if (line.trim() !== "") {
      strays.push(line);
    }
  }
  if (groupsInSection === 0 || entriesInGroup === 0) strays.push("empty last section");
  return { title: preamble[0] ?? "", intro: preamble.slice(1).join(" ").trim(), sections, strays };
}

describe("every changelog", () => {
  it.each(Object.keys(changelogs))("%s has a title, an introduction and its releases newest first", (code) => {
    const read = readChangelog(changelogs[code], groupNames[code]);
    expect(read.title.startsWith("# ")).toBe(true);
    expect(read.intro).not.toBe("");
    expect(read.sections).toEqual(expectedReleases(code));
  });

  it.each(Object.keys(changelogs))("%s holds only its own group headings and entries in its sections", (code) => {
    expect(readChangelog(changelogs[code], groupNames[code]).strays).toEqual([]);
  });

  it("a header with a hyphen instead of the em dash, or a group in another language, is refused", () => {
    const broken = "# T\n\nIntro.\n\n## 0.9.0 - 2026-10-20\n### Mới\n- A\n";
    expect(readChangelog(broken, groupNames.en).strays).toEqual(["## 0.9.0 - 2026-10-20", "### Mới"]);
  });
});
