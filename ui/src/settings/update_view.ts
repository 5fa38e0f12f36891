// What the updates section shows for an update status: pure rules over the native record.
import type { Translate } from "../i18n/language";
import { chooseReleaseNotes } from "../main/notes_choice";
import { downloadProgress, updateErrorText } from "../main/UpdateBanner";
import { updateVersion, type UpdateStatus } from "../shell/records";

const BUSY = new Set(["checking", "downloading", "installing"]);

// The release kept by the updater, the same rule as the update banner's.
export function pendingVersion(status: UpdateStatus): string | undefined {
  return updateVersion(status);
}

// The version the install button offers, when it is offered at all.
export function installOffer(status: UpdateStatus): string | undefined {
  return status.state === "available" || status.state === "error" ? pendingVersion(status) : undefined;
}

export function checkAllowed(status: UpdateStatus): boolean {
  return !BUSY.has(status.state);
}

export function updateStatusText(status: UpdateStatus, t: Translate, relative: (ms: number) => string): string {
  const version = updateVersion(status) ?? "";
  switch (status.state) {
    case "checking":
      return t("update.checking");
    case "upToDate":
      return typeof status.checkedAt === "number"
        ? t("update.upToDate", { time: relative(status.checkedAt) })
        : t("update.notChecked");
    case "available":
      return t("update.available", { version });
    case "downloading":
      return t("update.downloading", { version, progress: downloadProgress(status.downloaded, status.total) });
    case "installing":
      return t("update.installing", { version });
    case "error":
      return updateErrorText(status, t);
    default:
      return t("update.notChecked");
  }
}

// Release notes are shown only while a release is offered, in the UI language where it has them.
export function shownReleaseNotes(status: UpdateStatus, lang: string): string | undefined {
  return status.state === "available" ? chooseReleaseNotes(status, lang) : undefined;
}
