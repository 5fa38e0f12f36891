import type { UpdateStatus } from "../shell/records";

function present(text: string | null | undefined): string | undefined {
  return typeof text === "string" && text !== "" ? text : undefined;
}

// Which of an offered update's release notes to show in the given language.
export function chooseReleaseNotes(
  status: Pick<UpdateStatus, "notes" | "notesVi" | "notesI18n">,
  lang: string,
): string | undefined {
  if (lang === "vi") return present(status.notesVi) ?? present(status.notes);
  const translated =
    status.notesI18n && Object.prototype.hasOwnProperty.call(status.notesI18n, lang)
      ? status.notesI18n[lang]
      : undefined;
  return present(translated) ?? present(status.notes) ?? present(status.notesVi);
}
