import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ComponentType,
  type MutableRefObject,
} from "react";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { focusLost } from "../components/modal";
import { Icon } from "../components/Icon";
import { SearchToolbar } from "../components/SearchToolbar";
import { useLanguage, type Translate } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { Events, useEvent } from "../shell/events";
import { useNativeQuery } from "../shell/native_query";
import { useWorkWhenShown } from "../shell/window";
import type { Note } from "../shell/records";
import { readDraft, type NoteDraft } from "./draft";
import type { NoteDialogProps } from "./editor/NoteDialog";
import { NoteRows, type RowAction } from "./noteRows";
import { noteHeadline } from "./preview";
import { focusUnlessOnTabs } from "../main/tab_keys";

const UNDO_MS = 5000;

type Editing = "new" | Note | null;

// The editor and its rich-text kit are a script of their own, fetched the first time a note
// is opened; a failed fetch is tried again at the next opening.
let dialogScript: Promise<ComponentType<NoteDialogProps>> | null = null;
let loadedDialog: ComponentType<NoteDialogProps> | null = null;
function loadDialog(): Promise<ComponentType<NoteDialogProps>> {
  dialogScript ??= import("./editor/NoteDialog").then(
    (module) => (loadedDialog = module.NoteDialog),
    (err: unknown) => {
      dialogScript = null;
      throw err;
    },
  );
  return dialogScript;
}

function isTextField(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement && target.matches("input, textarea, select, [contenteditable], [contenteditable] *")
  );
}

function headlineOf(note: Note, untitled: string): string {
  return noteHeadline(note, 0).headline || untitled;
}

// The rows live in an element React leaves empty; they are drawn again when a load answers or
// the language changes. A click reaches the row's button through the list.
function NoteList({
  notes,
  t,
  onAction,
  rows,
}: {
  notes: readonly Note[];
  t: Translate;
  onAction: (action: RowAction, note: Note) => void;
  rows: MutableRefObject<NoteRows | null>;
}) {
  const list = useRef<HTMLDivElement>(null);
  const drawn = useRef<NoteRows | null>(null);
  useLayoutEffect(() => {
    drawn.current ??= new NoteRows(list.current!);
    drawn.current.draw(notes, t);
    rows.current = drawn.current;
  }, [notes, t, rows]);
  useLayoutEffect(
    () => () => {
      rows.current = null;
    },
    [rows],
  );
  return (
    <div
      ref={list}
      className="note-list"
      role="list"
      aria-label={t("tab.notes")}
      onClick={(e) => {
        const hit = rows.current?.actionAt(e.target);
        if (hit) onAction(hit.action, hit.note);
      }}
    />
  );
}

export function NotesTab({ focusSignal, holdMounted }: TabViewProps) {
  const { t } = useLanguage();
  const [query, setQuery] = useState("");
  const [notes, setNotes] = useState<readonly Note[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [deleted, setDeleted] = useState<Note | null>(null);
  const [editing, setEditing] = useState<Editing>(null);
  const [confirming, setConfirming] = useState<Note | null>(null);
  const [Dialog, setDialog] = useState<ComponentType<NoteDialogProps> | null>(() => loadedDialog);
  const search = useRef<HTMLInputElement>(null);
  const rows = useRef<NoteRows | null>(null);
  // A note just deleted and its place in the list: once the list no longer holds it, the focus
  // it left goes to the row that took its place.
  const leftBehind = useRef<{ id: string; index: number } | null>(null);
  const queryNow = useRef(query);
  queryNow.current = query;
  const native = useNativeQuery();
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Unsaved work the editor kept when the program last ended with it open: the editor opens on
  // it again.
  const [draft, setDraft] = useState<NoteDraft | null>(readDraft);

  useEffect(() => () => clearTimeout(toastTimer.current), []);

  // A load goes out at once with the query in force when it starts. Of loads that overlap, an
  // answer is shown unless that of a later load was shown first, so a slow answer to an earlier
  // query never replaces the rows of a later one.
  const load = useCallback(() => {
    const trimmed = queryNow.current.trim();
    native.latest(trimmed === "" ? api.notesList() : api.notesSearch(trimmed)).then(
      (rows) => {
        setNotes(Array.isArray(rows) ? rows : []);
        setError(null);
      },
      (err) => setError(errorText(err)),
    );
  }, [native]);

  // The tab loads as it comes up, and a change of the query once the script that made it has
  // run: the changes of one script (a paste, an input method's text) load once, with the query
  // they leave. The search goes out before the engine draws the typed text, which takes it
  // 5 to 15 ms in a focused field: a load in a task of its own waited for that drawing.
  const first = useRef(true);
  const loadQueued = useRef(false);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      load();
      return;
    }
    if (loadQueued.current) return;
    loadQueued.current = true;
    queueMicrotask(() => {
      loadQueued.current = false;
      load();
    });
  }, [query, load]);

  // A change made while the window is hidden (a quick note) is loaded as it is next shown.
  useEvent(Events.notesChanged, useWorkWhenShown(load));

  // An open editor holds a draft: the tab stays mounted, hidden, when another tab comes forward.
  useEffect(() => holdMounted(editing !== null), [editing, holdMounted]);

  const focusSearch = () => focusUnlessOnTabs(search.current);
  // The search takes the focus as the tab comes up and at each showing from outside; a closed
  // editor gives it back where it was, to the search only when that is gone.
  const signalSeen = useRef<number | null>(null);
  useEffect(() => {
    if (editing !== null) return;
    const fromOutside = signalSeen.current !== focusSignal;
    signalSeen.current = focusSignal;
    if (fromOutside || focusLost()) focusSearch();
  }, [focusSignal, editing]);

  useLayoutEffect(() => {
    const gone = leftBehind.current;
    if (gone === null || notes.some((note) => note.id === gone.id)) return;
    leftBehind.current = null;
    if (!focusLost()) return;
    const next = notes.length > 0 ? rows.current?.openButtonAt(Math.min(gone.index, notes.length - 1)) : null;
    (next ?? search.current)?.focus();
  }, [notes]);

  const openEditor = (target: "new" | Note) => {
    setEditing(target);
    if (Dialog) return;
    native.whileMounted(loadDialog()).then(
      (loaded) => setDialog(() => loaded),
      (err) => {
        setEditing(null);
        setError(errorText(err));
      },
    );
  };
  const openNew = useRef(openEditor);
  openNew.current = openEditor;

  useEffect(() => {
    if (draft !== null) openNew.current(draft.note ?? "new");
    // Only the draft found when the tab came up.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (editing !== null || confirming !== null) return;
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const key = e.key.toLowerCase();
      if (key === "f") {
        e.preventDefault();
        search.current?.focus();
        search.current?.select();
      } else if (key === "n") {
        e.preventDefault();
        openNew.current("new");
      } else if (key === "z" && !e.shiftKey && !isTextField(e.target) && undoNow.current) {
        // Ctrl+Z outside a text field takes back the deletion the toast offers.
        e.preventDefault();
        undoNow.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editing, confirming]);

  const notesNow = useRef(notes);
  notesNow.current = notes;
  const offerUndo = useCallback((note: Note) => {
    leftBehind.current = { id: note.id, index: notesNow.current.findIndex((n) => n.id === note.id) };
    clearTimeout(toastTimer.current);
    setDeleted(note);
    toastTimer.current = setTimeout(() => setDeleted(null), UNDO_MS);
  }, []);

  const togglePin = (note: Note) => {
    native.whileMounted(api.notesUpdate(note.id, { pinned: !note.pinned })).catch((err) => setError(errorText(err)));
  };

  const confirmDelete = (note: Note) => {
    setConfirming(null);
    native.whileMounted(api.notesDelete(note.id)).then(
      () => offerUndo(note),
      (err) => setError(errorText(err)),
    );
  };

  const undo = (note: Note) => {
    clearTimeout(toastTimer.current);
    setDeleted(null);
    native.whileMounted(api.notesRestore(note.id)).catch((err) => setError(errorText(err)));
  };

  const undoNow = useRef<(() => void) | null>(null);
  undoNow.current = deleted !== null ? () => undo(deleted) : null;

  const rowAction = (action: RowAction, note: Note) => {
    if (action === "pin") togglePin(note);
    else if (action === "open") openEditor(note);
    else setConfirming(note);
  };

  const closeEditor = useCallback(() => {
    setEditing(null);
    setDraft(null);
  }, []);
  const untitled = t("notes.untitled");

  return (
    <div className="notes">
      <SearchToolbar
        value={query}
        onChange={setQuery}
        placeholder={t("notes.search")}
        inputRef={search}
        onEnter={() => {
          if (notes.length > 0) openEditor(notes[0]);
        }}
      >
        <button type="button" className="btn primary" title={t("notes.newHint")} onClick={() => openEditor("new")}>
          <Icon name="plus" />
          {t("notes.new")}
        </button>
      </SearchToolbar>
      {error !== null && <div className="banner error">{error}</div>}
      {notes.length === 0 ? (
        <div className="empty">{query !== "" ? t("notes.noMatches") : t("notes.empty")}</div>
      ) : (
        <NoteList notes={notes} t={t} onAction={rowAction} rows={rows} />
      )}
      {editing !== null &&
        (Dialog ? (
          <Dialog
            key={editing === "new" ? "new" : editing.id}
            note={editing === "new" ? null : editing}
            onClose={closeEditor}
            onDeleted={offerUndo}
            draft={draft}
          />
        ) : (
          <div className="dialog-backdrop" />
        ))}
      {confirming !== null && (
        <ConfirmDialog
          title={t("notes.deleteTitle")}
          message={t("notes.deleteBody", { name: headlineOf(confirming, untitled) })}
          confirmLabel={t("common.delete")}
          onConfirm={() => confirmDelete(confirming)}
          onCancel={() => setConfirming(null)}
        />
      )}
      {deleted !== null && (
        <div className="toast" role="status">
          <span>{t("notes.deleted")}</span>
          <button type="button" onClick={() => undo(deleted)}>
            {t("common.undo")}
          </button>
        </div>
      )}
    </div>
  );
}
