import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { HintBar } from "../components/HintBar";
import { Icon } from "../components/Icon";
import { PLATFORM } from "../format/platform";
import { relativeTime } from "../format/time";
import { useLanguage } from "../i18n/language";
import { hideWindow } from "../shell/bridge";
import { api } from "../shell/commands";
import { errorText, failureCode } from "../shell/errors";
import { useWindowShown } from "../shell/window";
import { ClipPreview, compactText } from "./ClipPreview";
import { tileFor } from "./format";
import { KindFilter } from "./KindFilter";
import { pasteReason } from "./pasteReason";
import { RecordingBar } from "./RecordingBar";
import { sameEntry, watcherIsFine, type ClipEntry } from "./records";
import { useClipEntries } from "./useClipEntries";
import "./clipboard.css";

export const POPUP_LIMIT = 50;
// A message of the popup stays this long, unless a load clears it first; why a pick was not pasted
// stays until the next key.
export const POPUP_ERROR_MS = 8000;

function ClipIcon({ entry }: { entry: ClipEntry }) {
  const tile = tileFor(entry, PLATFORM.isWindows);
  if ("thumb" in tile) return <img className="clip-icon thumb" src={tile.thumb} alt="" decoding="async" />;
  return (
    <span className={tile.pinned ? "clip-icon pinned" : "clip-icon"}>
      <Icon name={tile.icon} />
    </span>
  );
}

// The row's element id, which the search names as the active one of the list.
const optionId = (id: number) => `clip-option-${id}`;
const LIST_ID = "clip-popup-list";

interface PopupRowProps {
  entry: ClipEntry;
  index: number;
  selected: boolean;
  ago: string;
  onPointer: (index: number, at: PointerAt) => void;
  onPick: (index: number) => void;
}

// Where the pointer is on the screen.
interface PointerAt {
  x: number;
  y: number;
}

// An arrow key redraws the two rows whose selection moved, a reload only the rows that changed.
const PopupRow = memo(
  function PopupRow({ entry, index, selected, ago, onPointer, onPick }: PopupRowProps) {
    const { t, tn, formatLocale } = useLanguage();
    return (
      <li
        id={optionId(entry.id)}
        role="option"
        aria-selected={selected}
        // Rows out of sight are not laid out, and WebKit then names them by nothing: the name is
        // the row's own text.
        aria-label={`${compactText(entry, t, tn, formatLocale)} ${ago}`}
        data-id={entry.id}
        className={selected ? "selected" : undefined}
        onMouseMove={(e) => onPointer(index, { x: e.screenX, y: e.screenY })}
        onClick={() => onPick(index)}
      >
        <ClipIcon entry={entry} />
        <div className="clip-body">
          <ClipPreview entry={entry} compact />
        </div>
        {/* Not drawn between the flex items, but it parts the words of the row's text. */}{" "}
        <span className="clip-meta">{ago}</span>
      </li>
    );
  },
  (before, after) =>
    sameEntry(before.entry, after.entry) &&
    before.index === after.index &&
    before.selected === after.selected &&
    before.ago === after.ago &&
    before.onPointer === after.onPointer &&
    before.onPick === after.onPick,
);

// The clipboard popup: the search keeps the focus, the keys act on the list, and picking an
// entry pastes it into the window that was in front (auto-paste on) or copies it.
export function ClipboardPopup() {
  const { t } = useLanguage();
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState<string | undefined>(undefined);
  const [selected, setSelected] = useState(0);
  const entries = useClipEntries(query, POPUP_LIMIT, kind);
  const { rows, status, error, diskFull } = entries;
  const [errorStamp, setErrorStamp] = useState(0);
  // Why the last pick was copied but not pasted. The pick's own copy reloads the rows, and the
  // popup is shown again to say it, so neither takes it away: the user's next key in the popup
  // does, or a later showing.
  const [pickFailure, setPickFailure] = useState<string | null>(null);
  const showingForFailure = useRef(false);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  // The pointer's last position seen since the popup was shown; none until its first event.
  const pointerAt = useRef<PointerAt | null>(null);
  // An entry whose pin was just flipped: the selection goes with it once the reload shows it moved.
  const following = useRef<{ id: number; pinned: boolean } | null>(null);

  const setError = (text: string) => {
    entries.setError(text);
    setErrorStamp((n) => n + 1);
  };

  useEffect(() => {
    search.current?.focus();
  }, []);

  // The engine styles and lays out a hidden page only when asked: the popup's first rows are laid
  // out while it waits hidden, with their fonts loaded, so that its first showing only paints.
  const laidOut = useRef(false);
  useLayoutEffect(() => {
    if (laidOut.current || rows.length === 0) return;
    laidOut.current = true;
    list.current?.getBoundingClientRect();
  }, [rows]);

  useEffect(() => {
    if (error === null) return;
    const timer = setTimeout(() => entries.setError(null), POPUP_ERROR_MS);
    return () => clearTimeout(timer);
    // A newer error, even of the same text, starts a new wait.
  }, [error, errorStamp]); // eslint-disable-line react-hooks/exhaustive-deps

  useWindowShown(() => {
    if (showingForFailure.current) showingForFailure.current = false;
    else setPickFailure(null);
    setQuery("");
    setSelected(0);
    following.current = null;
    // A window that appears under a resting pointer gets a motion event from the engine; only a
    // move away from where the pointer was first seen is the user's.
    pointerAt.current = null;
  }, search);

  const lastIndex = Math.max(0, rows.length - 1);
  // Rows that went away (a delete) leave the selection on the last one still there.
  const current = Math.min(selected, lastIndex);
  const fail = (failure: unknown) => setError(errorText(failure));

  useLayoutEffect(() => {
    const wanted = following.current;
    if (wanted === null) return;
    const at = rows.findIndex((row) => row.id === wanted.id);
    if (at >= 0 && rows[at].pinned !== wanted.pinned) return; // the reload has not come yet
    following.current = null;
    if (at >= 0) setSelected(at);
  }, [rows]);

  const onPointer = useCallback((index: number, at: PointerAt) => {
    const before = pointerAt.current;
    pointerAt.current = at;
    if (before === null || (before.x === at.x && before.y === at.y)) return;
    following.current = null;
    setSelected(index);
  }, []);

  useLayoutEffect(() => {
    const row = list.current?.children[current] as HTMLElement | undefined;
    row?.scrollIntoView({ block: "nearest" });
  }, [current]);

  const pick = (index: number, copyOnly: boolean) => {
    const entry = rows[index];
    if (!entry) return;
    const done =
      status !== null && status.autoPaste && !copyOnly
        ? api.clipPaste(entry.id)
        : api.clipCopy(entry.id).then(() => hideWindow());
    done.catch((failure) => {
      const code = failureCode(failure);
      if (code === "accessibility_needed") {
        setPickFailure(t("clip.needAccessibility"));
      } else if (code === "paste_failed") {
        const error = pasteReason(errorText(failure), t);
        setPickFailure(t(PLATFORM.isMac ? "clip.pasteFailedMac" : "clip.pasteFailed", { error }));
      } else {
        setError(errorText(failure));
        return;
      }
      // The failed paste has hidden the popup: shown again, it brings the message before the user.
      showingForFailure.current = true;
      api.show("clipboard").catch(() => {
        showingForFailure.current = false;
      });
    });
  };

  // The rows call the latest pick through a handle that stays the same, so they need not redraw
  // when the rows or the status it reads change.
  const latestPick = useRef(pick);
  latestPick.current = pick;
  const onPick = useCallback((index: number) => latestPick.current(index, false), []);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.nativeEvent.isComposing) return;
    setPickFailure(null);
    const entry = rows[current];
    if (e.key === "ArrowDown") {
      e.preventDefault();
      following.current = null;
      setSelected(Math.min(current + 1, lastIndex));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      following.current = null;
      setSelected(Math.max(current - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      pick(current, e.ctrlKey || e.metaKey);
    } else if (e.key === "Escape") {
      e.preventDefault();
      if (query !== "") setQuery("");
      else hideWindow().catch(fail);
    } else if (e.key === "Delete") {
      if (!entry || query !== "") return;
      e.preventDefault();
      api.clipDelete(entry.id).catch(fail);
    } else if ((e.ctrlKey || e.metaKey) && (e.key === "p" || e.key === "P")) {
      if (!entry) return;
      e.preventDefault();
      following.current = { id: entry.id, pinned: !entry.pinned };
      api.clipPin(entry.id, !entry.pinned).catch((failure) => {
        following.current = null;
        fail(failure);
      });
    }
  };

  let banner: string | null = pickFailure ?? error ?? (diskFull ? t("clip.diskFull") : null);
  if (banner === null && status && !watcherIsFine(status)) {
    banner = t("clip.watcher", { state: status.state, detail: status.detail ?? "" });
  }
  const autoPaste = status?.autoPaste === true;

  return (
    <main className="popup clip" data-mod="clipboard" data-view="clip-popup" onKeyDown={onKeyDown}>
      <h1 className="visually-hidden">{t("tab.clipboard")}</h1>
      {/* The search is the list's combobox: the focus stays in it while the arrows move the
          selection, which a screen reader follows through the active descendant. */}
      <input
        ref={search}
        className="popup-search"
        role="combobox"
        aria-expanded={rows.length > 0}
        aria-controls={rows.length > 0 ? LIST_ID : undefined}
        aria-autocomplete="list"
        aria-activedescendant={rows[current] ? optionId(rows[current].id) : undefined}
        value={query}
        placeholder={t("clip.searchPopup")}
        onChange={(e) => {
          setQuery(e.target.value);
          following.current = null;
          setSelected(0);
        }}
      />
      <KindFilter value={kind} onChange={setKind} compact />
      {status?.paused && <RecordingBar status={status} compact onError={setError} />}
      {banner !== null && <div className="clip-banner">{banner}</div>}
      {rows.length > 0 ? (
        <ul className="clip-list" id={LIST_ID} ref={list} role="listbox" aria-label={t("tab.clipboard")}>
          {rows.map((entry, i) => (
            <PopupRow
              key={entry.id}
              entry={entry}
              index={i}
              selected={i === current}
              ago={relativeTime(entry.lastCopiedAt)}
              onPointer={onPointer}
              onPick={onPick}
            />
          ))}
        </ul>
      ) : (
        <div className="clip-list empty">{t(query ? "common.noMatches" : "clip.empty")}</div>
      )}
      <HintBar
        className="popup-hint"
        hints={[
          { keys: ["Enter"], text: t(autoPaste ? "hint.paste" : "hint.copy") },
          autoPaste && { keys: ["Ctrl", "Enter"], text: t("hint.copyOnly") },
          { keys: ["Ctrl", "P"], text: t("hint.pin") },
          { keys: ["Del"], text: t("hint.delete") },
          { keys: ["Esc"], text: t("hint.close") },
        ]}
      />
    </main>
  );
}
