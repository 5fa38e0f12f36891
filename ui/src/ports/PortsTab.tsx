import { useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "../components/Icon";
import { SearchToolbar } from "../components/SearchToolbar";
import { useLanguage } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { isWindowVisible } from "../shell/bridge";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { useNativeQuery } from "../shell/native_query";
import { filterRows } from "./filter";
import { PortTable } from "./PortRow";
import type { PortEntry } from "./records";
import { useRowActions } from "./useRowActions";
import "./ports.css";
import { focusUnlessOnTabs } from "../main/tab_keys";

export const SCAN_EVERY_MS = 2000;
export const TOAST_MS = 2500;

// The ports tab: the listening TCP ports and their owners, scanned while the window is shown,
// with open, copy and stop.
export function PortsTab({ focusSignal }: Pick<TabViewProps, "focusSignal">) {
  const { t } = useLanguage();
  const [rows, setRows] = useState<PortEntry[] | null>(null);
  const [filter, setFilter] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [toast, setToast] = useState<{ text: string; at: number } | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const native = useNativeQuery();

  const fail = useCallback((failure: unknown) => setError(errorText(failure)), []);

  // Of scans that overlap, an older answer never replaces a newer one's rows.
  const scan = useCallback(() => {
    native.latest(api.portsScan()).then((answer) => {
      setRows(Array.isArray(answer) ? (answer as PortEntry[]) : []);
      setError(null);
    }, fail);
  }, [native, fail]);

  const showToast = useCallback((text: string) => setToast({ text, at: Date.now() }), []);
  const { actions, on } = useRowActions({ native, rows, scan, fail, showToast });

  // On mount and on each focus signal: the filter takes the focus, then a scan.
  useEffect(() => {
    focusUnlessOnTabs(search.current);
    scan();
  }, [focusSignal, scan]);

  // The timer only asks; a hidden window never scans.
  useEffect(() => {
    const timer = setInterval(() => {
      native.whileMounted(isWindowVisible()).then(
        (visible) => {
          if (visible === true) scan();
        },
        () => {},
      );
    }, SCAN_EVERY_MS);
    return () => clearInterval(timer);
  }, [native, scan]);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const shown = rows === null ? [] : filterRows(rows, filter);

  return (
    <div className="ports">
      <SearchToolbar value={filter} onChange={setFilter} placeholder={t("ports.filter")} inputRef={search}>
        <button type="button" className="btn rescan" title={t("ports.rescan")} onClick={scan}>
          <Icon name="refresh" />
        </button>
      </SearchToolbar>
      {error !== null && <div className="banner error">{error}</div>}
      {rows === null ? (
        <div className="empty">{t("ports.scanning")}</div>
      ) : shown.length === 0 ? (
        <div className="empty">{filter !== "" ? t("ports.nothingOn", { query: filter }) : t("ports.none")}</div>
      ) : (
        <PortTable rows={shown} actions={actions} on={on} />
      )}
      {toast && (
        <div className="toast" role="status">
          {toast.text}
        </div>
      )}
    </div>
  );
}
