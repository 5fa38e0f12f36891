import { useEffect, useState } from "react";
import { relativeTime } from "../format/time";
import { useLanguage, type Translate } from "../i18n/language";
import { reasonText } from "../shell/errors";
import type { SyncStatus } from "../shell/records";
import { useSyncStatus } from "./subscriptions";

export type FooterDot = "off" | "warn" | "syncing" | "error" | "ok";

export interface FooterView {
  text: string;
  dot: FooterDot;
}

// Only the state and the fields the footer words are read.
export type FooterStatus = Pick<SyncStatus, "state"> &
  Partial<Pick<SyncStatus, "lastError" | "lastErrorKind" | "lastSyncAt" | "waitingFrom">>;

// The status's last error as the user reads it: a service out of reach, refused credentials,
// devices whose changes wait and the failures of a command error's reason in the catalogue's
// words (the transport's own, the keys waited for and the other details, in English, are in the
// log), any other error as the native side says it.
export function statusErrorText(
  status: Partial<Pick<SyncStatus, "lastError" | "lastErrorKind" | "waitingFrom">>,
  t: Translate,
) {
  const kind = status.lastErrorKind;
  if (kind === "network") return t("sync.error.network");
  if (kind === "notService") return t("sync.error.notService");
  if (kind === "auth") return t("sync.error.auth");
  if (kind === "waiting") {
    const names = (status.waitingFrom ?? []).map((name) => t("sync.error.waitingName", { name }));
    const lang = typeof document === "undefined" ? "" : document.documentElement.lang;
    const list = new Intl.ListFormat(lang || undefined, { type: "conjunction" });
    return t("sync.error.waiting", { devices: list.format(names) });
  }
  // A kind that is a command error's reason reads as its sentence; one of a newer native side
  // than this page, as its English text.
  return reasonText({ reason: kind }, t) ?? status.lastError ?? "";
}

export function footerView(status: FooterStatus, t: Translate, now: number): FooterView {
  const error = statusErrorText(status, t);
  switch (status.state) {
    case "disabled":
      return { text: t("sync.footer.off"), dot: "off" };
    case "locked":
      return { text: t("sync.footer.locked"), dot: "warn" };
    case "keyring":
      return { text: t("sync.footer.keyring"), dot: "warn" };
    case "syncing":
      return { text: t("sync.footer.syncing"), dot: "syncing" };
    case "offline":
      return { text: t("sync.footer.offline", { error }), dot: "warn" };
    case "error":
      return { text: t("sync.footer.error", { error }), dot: "error" };
    default:
      return typeof status.lastSyncAt === "number"
        ? { text: t("sync.footer.synced", { time: relativeTime(status.lastSyncAt, now) }), dot: "ok" }
        : { text: t("sync.footer.ready"), dot: "ok" };
  }
}

// One line under the content; shown again every 30 s so its relative time stays current.
export function SyncFooter({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { t } = useLanguage();
  const status = useSyncStatus();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  if (!status) return null;
  const view = footerView(status, t, Math.max(now, Date.now()));
  return (
    <button type="button" className="sync-footer" title={t("sync.footer.title")} onClick={onOpenSettings}>
      <span className={`sync-dot ${view.dot}`} />
      <span className="sync-text">{view.text}</span>
    </button>
  );
}
