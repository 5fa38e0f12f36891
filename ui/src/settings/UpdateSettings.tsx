import { useRef, useState } from "react";
import { relativeTime } from "../format/time";
import { useLanguage } from "../i18n/language";
import { ReleaseNotes } from "../main/ReleaseNotes";
import { isUpdateInfo, useUpdateInfo } from "../main/subscriptions";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import type { UpdateInfo } from "../shell/records";
import { checkAllowed, installOffer, shownReleaseNotes, updateStatusText } from "./update_view";

// The running version, what the updater does, and its check, install and automatic switch.
// The section follows the update subscription; the answers of a check and of the switch
// replace it as well, the last one to arrive winning.
export function UpdateSettings() {
  const { t, lang } = useLanguage();
  const followed = useUpdateInfo();
  const [answered, setAnswered] = useState<{ info: UpdateInfo; over: UpdateInfo | undefined } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(followed);
  latest.current = followed;

  // An answer stands until the subscription brings a newer record than the one it answered over.
  const info = answered && answered.over === followed ? answered.info : followed;
  if (!info) return null;
  const status = info.status;

  const take = (promise: Promise<UpdateInfo>) =>
    promise.then(
      (answer) => {
        if (isUpdateInfo(answer)) setAnswered({ info: answer, over: latest.current });
      },
      (failure) => setError(errorText(failure)),
    );

  // A build without an update server or key says so once, and its controls say why they are off.
  if (info.configured === false) {
    const why = t("update.unavailableWhy");
    return (
      <div className="update-settings">
        <p>
          {t("update.current", { version: info.currentVersion })}
          {" · "}
          <span className="muted">{t("update.unavailable")}</span>
        </p>
        <div className="row">
          <button type="button" className="btn" disabled title={why}>
            {t("update.checkNow")}
          </button>
        </div>
        <label className="switch" title={why}>
          <input type="checkbox" checked={false} disabled />
          {t("update.auto")}
        </label>
        <p className="muted small update-why">{why}</p>
      </div>
    );
  }
  const offer = installOffer(status);
  const notes = shownReleaseNotes(status, lang);
  return (
    <div className="update-settings">
      <p>
        {t("update.current", { version: info.currentVersion })}
        {" · "}
        <span className={status.state === "error" ? "error-text" : "muted"}>
          {updateStatusText(status, t, (ms) => relativeTime(ms))}
        </span>
      </p>
      <div className="row">
        {offer !== undefined && (
          <button
            type="button"
            className="btn primary"
            onClick={() => api.updateInstall().catch((failure) => setError(errorText(failure)))}
          >
            {t("update.installVersion", { version: offer })}
          </button>
        )}
        <button
          type="button"
          className="btn"
          disabled={!checkAllowed(status)}
          onClick={() => void take(api.updateCheck())}
        >
          {t("update.checkNow")}
        </button>
      </div>
      {notes !== undefined && <ReleaseNotes text={notes} />}
      <label className="switch">
        <input
          type="checkbox"
          checked={info.autoCheck === true}
          onChange={(e) => void take(api.updateSetAuto(e.target.checked))}
        />
        {t("update.auto")}
      </label>
      <p className="muted small">{t("update.explain")}</p>
      {/* The status line says, in the user's language, that the folder cannot be written. */}
      {error !== null && !(status.state === "error" && typeof status.unwritableFolder === "string") && (
        <div className="banner error">{error}</div>
      )}
    </div>
  );
}
