import { memo, useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "../components/Icon";
import { SearchToolbar } from "../components/SearchToolbar";
import { dateTime, relativeTime } from "../format/time";
import { useLanguage } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { ClipPreview, previewText } from "./ClipPreview";
import { groupKey } from "./focus";
import { pathsOf } from "./format";
import { KindFilter } from "./KindFilter";
import { RecordingBar } from "./RecordingBar";
import { sameEntry, watcherIsFine, type ClipEntry } from "./records";
import { useClipEntries } from "./useClipEntries";
import "./clipboard.css";
import { focusUnlessOnTabs } from "../main/tab_keys";

export const TAB_LIMIT = 500;
const TOAST_MS = 2000;
// When the tab shows, the rows in sight are drawn first; the rest follow in later tasks, a
// block at a time, so the first rows do not wait for the hundreds below them.
const FIRST_ROWS = 40;
const ROWS_PER_TASK = 120;

// How many of `count` rows to draw: all of them once the first showing has caught up.
function useRowsDrawn(count: number): number {
  const [drawn, setDrawn] = useState(FIRST_ROWS);
  const caughtUp = drawn >= TAB_LIMIT;
  useEffect(() => {
    if (caughtUp || drawn >= count) return;
    const timer = setTimeout(() => setDrawn((n) => n + ROWS_PER_TASK), 0);
    return () => clearTimeout(timer);
  }, [caughtUp, drawn, count]);
  return caughtUp ? count : Math.min(drawn, count);
}

interface RowProps {
  entry: ClipEntry;
  // The time since the last copy, as text: given by the list, so that a row whose entry did not
  // change still follows the clock.
  ago: string;
  onCopied: () => void;
  onError: (text: string) => void;
}

// A reload answers every entry afresh; a row whose entry reads the same is not drawn again, so
// a new copy redraws one row of the 500, not all of them.
const Row = memo(
  function Row({ entry, ago, onCopied, onError }: RowProps) {
    const { t, tn, formatLocale } = useLanguage();
    const fail = (failure: unknown) => onError(errorText(failure));
    // The counts after the time, each after a blank as drawn.
    const counts = [
      entry.copyCount > 1 ? t("clip.copiedTimes", { n: entry.copyCount }) : null,
      entry.kind === "text" ? tn("clip.chars", entry.chars) : null,
      entry.kind === "files" ? `· ${tn("clip.files", pathsOf(entry).length)}` : null,
    ].filter((count) => count !== null);
    return (
      <li className={entry.pinned ? "pinned" : undefined} data-id={entry.id}>
        <button
          type="button"
          className={entry.pinned ? "icon pin on" : "icon pin"}
          title={t(entry.pinned ? "common.unpin" : "clip.pinHint")}
          onClick={() => api.clipPin(entry.id, !entry.pinned).catch(fail)}
        >
          <Icon name={entry.pinned ? "starFill" : "star"} />
        </button>
        <div
          className="clip-main"
          role="button"
          tabIndex={0}
          aria-label={[previewText(entry, t, tn, formatLocale), ago, ...counts].join(" ")}
          title={t("clip.clickToCopy")}
          onClick={() => api.clipCopy(entry.id).then(onCopied, fail)}
          onKeyDown={(e) => {
            if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
            e.preventDefault();
            api.clipCopy(entry.id).then(onCopied, fail);
          }}
        >
          <ClipPreview entry={entry} />{" "}
          <div className="note-meta">
            <span title={t("clip.firstCopied", { time: dateTime(entry.firstCopiedAt) })}>{ago}</span>
            {counts.map((count) => ` ${count}`)}
          </div>
        </div>
        <button
          type="button"
          className="icon delete"
          title={t("common.delete")}
          onClick={() => api.clipDelete(entry.id).catch(fail)}
        >
          <Icon name="xmark" />
        </button>
      </li>
    );
  },
  (before, after) =>
    sameEntry(before.entry, after.entry) &&
    before.ago === after.ago &&
    before.onCopied === after.onCopied &&
    before.onError === after.onError,
);

// The clipboard tab: search, kind chips, the saving strip and the auto-paste switch, the
// history. Every change goes through a command; its "clipboard://changed" brings the result.
export function ClipboardTab({ focusSignal }: Pick<TabViewProps, "focusSignal">) {
  const { t } = useLanguage();
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState<string | undefined>(undefined);
  const [confirming, setConfirming] = useState(false);
  const [toast, setToast] = useState<{ text: string; at: number } | null>(null);
  const { rows, status, error, setError, diskFull } = useClipEntries(query, TAB_LIMIT, kind, true);
  const drawn = useRowsDrawn(rows.length);
  const search = useRef<HTMLInputElement>(null);
  const clearButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  // Whether the focus goes back to Clear… when the confirmation closes: not when it closed
  // because the focus went elsewhere.
  const refocusClear = useRef(false);

  useEffect(() => {
    focusUnlessOnTabs(search.current);
  }, [focusSignal]);

  useEffect(() => {
    if (confirming) {
      cancelButton.current?.focus();
    } else if (refocusClear.current) {
      refocusClear.current = false;
      clearButton.current?.focus();
    }
  }, [confirming]);

  const closeConfirmation = (refocus: boolean) => {
    refocusClear.current = refocus;
    setConfirming(false);
  };

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const showToast = (key: string) => setToast({ text: t(key), at: Date.now() });
  const onCopied = useCallback(() => setToast({ text: t("clip.copiedToClipboard"), at: Date.now() }), [t]);
  const fail = (failure: unknown) => setError(errorText(failure));

  const clear = () => {
    api.clipClear(true).then(
      () => {
        closeConfirmation(true);
        showToast("clip.cleared");
      },
      (failure) => {
        closeConfirmation(true);
        fail(failure);
      },
    );
  };

  return (
    <div className="clipboard">
      <SearchToolbar value={query} onChange={setQuery} placeholder={t("clip.searchTab")} inputRef={search}>
        {confirming ? (
          <div
            className="clear-confirmation"
            role="group"
            // A press on its buttons keeps the focus where it is, so the confirmation sees no
            // focus leaving it before the click.
            onMouseDown={(e) => e.preventDefault()}
            onBlur={(e) => {
              if (!e.currentTarget.contains(e.relatedTarget as Node | null)) closeConfirmation(false);
            }}
            onKeyDown={(e) => groupKey(e, "button", () => closeConfirmation(true))}
          >
            <button type="button" className="btn danger clear-confirm" onClick={clear}>
              {t("clip.clearConfirm")}
            </button>
            <button type="button" className="btn" ref={cancelButton} onClick={() => closeConfirmation(true)}>
              {t("common.cancel")}
            </button>
          </div>
        ) : (
          <button type="button" className="btn clear" ref={clearButton} onClick={() => setConfirming(true)}>
            {t("clip.clear")}
          </button>
        )}
      </SearchToolbar>
      <KindFilter value={kind} onChange={setKind} />
      {status && (
        <>
          <RecordingBar status={status} onError={setError} />
          <label className="switch paste-pref" title={t("clip.pastePrefTitle")}>
            <input
              type="checkbox"
              checked={status.autoPaste}
              onChange={(e) => api.clipSetAutoPaste(e.target.checked).catch(fail)}
            />
            <span>
              {t("clip.pastePref")}
              <small className="muted">{t("clip.pastePrefHint")}</small>
            </span>
          </label>
        </>
      )}
      {status && !watcherIsFine(status) && (
        <div className="banner error watcher">
          {t("clip.watcher", { state: `${status.state} (${status.backend})`, detail: status.detail ?? "" })}
        </div>
      )}
      {diskFull && <div className="banner error disk-full">{t("clip.diskFull")}</div>}
      {error !== null && <div className="banner error load">{error}</div>}
      {rows.length > 0 ? (
        // WebKit reads a list drawn without bullets as no list at all.
        <ul className="clip-history" role="list" aria-label={t("tab.clipboard")}>
          {rows.slice(0, drawn).map((entry) => (
            <Row
              key={entry.id}
              entry={entry}
              ago={relativeTime(entry.lastCopiedAt)}
              onCopied={onCopied}
              onError={setError}
            />
          ))}
        </ul>
      ) : (
        <div className="empty">{t(query ? "common.noMatches" : "clip.emptyTab")}</div>
      )}
      {toast && (
        <div className="toast" role="status">
          {toast.text}
        </div>
      )}
    </div>
  );
}
