function present(text: string | null | undefined): string | undefined {
  return typeof text === "string" && text !== "" ? text : undefined;
}

// The release notes an offered update carries, each possibly missing or empty.
export interface OfferedNotes {
  notes?: string | null;
  notesVi?: string | null;
  notesI18n?: Record<string, string> | null;
}

// Which of an offered update's release notes to show in the given language.
export function chooseReleaseNotes(status: OfferedNotes, lang: string): string | undefined {
  if (lang === "vi") return present(status.notesVi) ?? present(status.notes);
  const translated =
    status.notesI18n && Object.prototype.hasOwnProperty.call(status.notesI18n, lang)
      ? status.notesI18n[lang]
      : undefined;
  return present(translated) ?? present(status.notes) ?? present(status.notesVi);
}
