import { useState } from "react";
import { Icon } from "../components/Icon";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText, reasonText } from "../shell/errors";
import type { Translate } from "../i18n/language";
import { updateVersion, type UpdateInfo, type UpdateStatus } from "../shell/records";
import { chooseReleaseNotes } from "./notes_choice";
import { ReleaseNotes } from "./ReleaseNotes";

// What an error status says: a folder the user may not write in the user's language; else what
// failed, worded from its reason (of `failure`, a failed install command, when there is one, else of
// the status); else the updater's message inside the page's frame.
export function updateErrorText(status: UpdateStatus, t: Translate, failure?: unknown): string {
  if (status.state === "error" && typeof status.unwritableFolder === "string") {
    return t("update.cannotWrite", { folder: status.unwritableFolder });
  }
  const failed = failure ?? (status.state === "error" ? status : undefined);
  const worded = failed === undefined ? undefined : reasonText(failed);
  if (worded !== undefined) return worded;
  return t("update.failed", {
    error: failure !== undefined ? errorText(failure) : status.state === "error" ? status.message : "",
  });
}

export function downloadProgress(downloaded: number | undefined, total: number | null | undefined): string {
  if (typeof total !== "number" || total === 0 || !Number.isFinite(total)) return "";
  return ` ${Math.round(((downloaded ?? 0) / total) * 100)}%`;
}

export function WhatsNewToggle({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  const { t } = useLanguage();
  return (
    <button type="button" className="btn link whatsnew-toggle" aria-expanded={open} onClick={onToggle}>
      {t("update.whatsNew")}
      <Icon name="chevronDown" size={12} className={open ? "chevron open" : "chevron"} />
    </button>
  );
}

// The offer of a newer version and what becomes of it: download, install, failure.
export function UpdateBanner({ info }: { info: UpdateInfo | undefined }) {
  const { t, lang } = useLanguage();
  const [dismissed, setDismissed] = useState<string | null>(null);
  // A failed install command, worded when it is shown.
  const [installError, setInstallError] = useState<unknown>(undefined);
  const [open, setOpen] = useState(false);

  const status = info?.status;
  const version = status ? updateVersion(status) : undefined;
  if (!status || !version || version === dismissed) return null;

  const install = () => {
    setInstallError(undefined);
    api.updateInstall().catch((err: unknown) => setInstallError(err));
  };
  const later = () => setDismissed(version);

  let text: string;
  let buttons: JSX.Element | null = null;
  let notes: string | undefined;
  switch (status.state) {
    case "available":
      notes = chooseReleaseNotes(status, lang);
      text = t("update.available", { version });
      buttons = (
        <>
          {notes && <WhatsNewToggle open={open} onToggle={() => setOpen(!open)} />}
          <button type="button" className="btn primary" onClick={install}>
            {t("update.now")}
          </button>
          <button type="button" className="btn" onClick={later}>
            {t("update.later")}
          </button>
        </>
      );
      break;
    case "downloading":
      text = t("update.downloading", { version, progress: downloadProgress(status.downloaded, status.total) });
      break;
    case "installing":
      text = t("update.installing", { version });
      break;
    default:
      text = updateErrorText(status, t, installError);
      buttons = (
        <>
          <button type="button" className="btn primary" onClick={install}>
            {t("update.retry")}
          </button>
          <button type="button" className="btn" onClick={later}>
            {t("update.later")}
          </button>
        </>
      );
  }

  return (
    <div className={status.state === "error" ? "update-banner error" : "update-banner"} role="status">
      <div className="update-row">
        <Icon name="refresh" size={15} className="update-icon" />
        <span className="update-text">{text}</span>
        {buttons}
      </div>
      {notes && open && <ReleaseNotes text={notes} />}
    </div>
  );
}
