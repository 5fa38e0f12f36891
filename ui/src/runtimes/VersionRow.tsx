import { useState } from "react";
import { useLanguage } from "../i18n/language";
import { sizeText } from "./format";
import type { InstalledVersion, VersionChange } from "./records";

// What a card asks of the tab: a change of one version, run natively as the one job.
export interface CardActions {
  run: (lang: string, action: string, version: string) => void;
  upgrade: (change: VersionChange) => void;
}

// An installed version: its size, its update, and making it the default or uninstalling it, the
// latter after a question.
export function VersionRow({
  version,
  update,
  busy,
  lang,
  on,
}: {
  version: InstalledVersion;
  update: VersionChange | undefined;
  busy: boolean;
  lang: string;
  on: CardActions;
}) {
  const { t, formatLocale } = useLanguage();
  const [asking, setAsking] = useState(false);
  const size = sizeText(version.bytes, formatLocale);
  const updateTitle = !update
    ? ""
    : update.from === update.to
      ? t("rt.update.titleInPlace", { channel: version.version, version: update.toVersion })
      : t(version.isDefault ? "rt.update.titleDefault" : "rt.update.title", { version: update.toVersion });
  return (
    <li className={version.isDefault ? "is-default" : undefined} data-id={version.id}>
      <span className="rt-version">{version.version}</span>
      {version.isDefault && <span className="badge on">{t("rt.default")}</span>}
      {version.linked && (
        <span className="badge rt-linked" title={t("rt.linked.title")}>
          {t("rt.linked")}
        </span>
      )}
      <span className="muted small rt-size">{size}</span>
      {update && !asking && (
        <button
          type="button"
          className="btn rt-update"
          disabled={busy}
          title={updateTitle}
          onClick={() => on.upgrade(update)}
        >
          ↑ {update.toVersion}
        </button>
      )}
      <span className="spacer" />
      {asking ? (
        <>
          <span className="small rt-uninstall-question">
            {t("rt.uninstallConfirm", { version: version.version, size })}
          </span>
          <button
            type="button"
            className="btn danger rt-uninstall-confirm"
            disabled={busy}
            onClick={() => {
              setAsking(false);
              on.run(lang, "uninstall", version.id);
            }}
          >
            {t("rt.uninstall")}
          </button>
          <button type="button" className="btn" onClick={() => setAsking(false)}>
            {t("common.cancel")}
          </button>
        </>
      ) : (
        !version.isDefault && (
          <>
            <button
              type="button"
              className="btn rt-make-default"
              disabled={busy}
              onClick={() => on.run(lang, "set_default", version.id)}
            >
              {t("rt.makeDefault")}
            </button>
            <button type="button" className="btn rt-uninstall" disabled={busy} onClick={() => setAsking(true)}>
              {t("rt.uninstall")}
            </button>
          </>
        )
      )}
    </li>
  );
}
