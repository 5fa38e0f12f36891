import { memo, useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { Icon } from "../components/Icon";
import { dateTime, relativeTime } from "../format/time";
import { useLanguage, type Translate } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { useEvent } from "../shell/events";
import type { Note } from "../shell/records";
import type { NoteDialogProps } from "./editor/NoteDialog";
import { noteHeadline } from "./preview";

const LOAD_DELAY_MS = 80;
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

// The row shows two lines of the preview; a third, when there is one, makes the cut show its
// ellipsis. The lines after it are never seen and would only be laid out.
const ROW_PREVIEW_LINES = 3;

function headlineOf(note: Note, untitled: string): string {
  return noteHeadline(note, 0).headline || untitled;
}

interface RowActions {
  pin(note: Note): void;
  open(note: Note): void;
  remove(note: Note): void;
}

// One row. It is drawn again only when its note or the language changes: every load answers new
// note objects, so its times are worked out at each load and never by a timer. The lookup comes
// from the tab, which follows the language once for all its rows.
const NoteRow = memo(function NoteRow({ note, actions, t }: { note: Note; actions: RowActions; t: Translate }) {
  const { headline, preview: shown } = noteHeadline(note, ROW_PREVIEW_LINES);
  return (
    <li className={note.pinned ? "note pinned" : "note"}>
      <button
        type="button"
        className={note.pinned ? "icon pin on" : "icon pin"}
        title={note.pinned ? t("common.unpin") : t("common.pin")}
        onClick={() => actions.pin(note)}
      >
        <Icon name={note.pinned ? "starFill" : "star"} />
      </button>
      <button type="button" className="note-main note-open" onClick={() => actions.open(note)}>
        <span className="note-heading">{headline || t("notes.untitled")}</span>
        {shown !== "" && <span className="note-preview">{shown}</span>}
        <span className="note-meta">
          {note.conflictOf != null && (
            <span className="badge warn" title={t("notes.conflictHint")}>
              <Icon name="warning" size={12} />
              {t("notes.conflict")}
            </span>
          )}
          <span title={dateTime(note.updatedAt)}>{relativeTime(note.updatedAt)}</span>
        </span>
      </button>
      <button type="button" className="icon delete" title={t("common.delete")} onClick={() => actions.remove(note)}>
        <Icon name="trash" />
      </button>
    </li>
  );
});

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
  const queryNow = useRef(query);
  queryNow.current = query;
  const gone = useRef(false);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      clearTimeout(toastTimer.current);
    };
  }, []);

  const load = useCallback(() => {
    const trimmed = queryNow.current.trim();
    const answer = trimmed === "" ? api.notesList() : api.notesSearch(trimmed);
    answer.then(
      (rows) => {
        if (gone.current) return;
        setNotes(Array.isArray(rows) ? rows : []);
        setError(null);
      },
      (err) => {
        if (!gone.current) setError(errorText(err));
      },
    );
  }, []);

  useEffect(() => {
    const timer = setTimeout(load, LOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, load]);

  useEvent("notes://changed", load);

  // An open editor holds a draft: the tab stays mounted, hidden, when another tab comes forward.
  useEffect(() => holdMounted(editing !== null), [editing, holdMounted]);

  const focusSearch = () => search.current?.focus();
  useEffect(() => {
    if (editing === null) focusSearch();
  }, [focusSignal, editing]);

  const openEditor = (target: "new" | Note) => {
    setEditing(target);
    if (Dialog) return;
    loadDialog().then(
      (loaded) => {
        if (!gone.current) setDialog(() => loaded);
      },
      (err) => {
        if (gone.current) return;
        setEditing(null);
        setError(errorText(err));
      },
    );
  };
  const openNew = useRef(openEditor);
  openNew.current = openEditor;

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
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editing, confirming]);

  const offerUndo = useCallback((note: Note) => {
    clearTimeout(toastTimer.current);
    setDeleted(note);
    toastTimer.current = setTimeout(() => setDeleted(null), UNDO_MS);
  }, []);

  const togglePin = (note: Note) => {
    api.notesUpdate(note.id, { pinned: !note.pinned }).catch((err) => {
      if (!gone.current) setError(errorText(err));
    });
  };

  const confirmDelete = (note: Note) => {
    setConfirming(null);
    api.notesDelete(note.id).then(
      () => {
        if (!gone.current) offerUndo(note);
      },
      (err) => {
        if (!gone.current) setError(errorText(err));
      },
    );
  };

  const undo = (note: Note) => {
    clearTimeout(toastTimer.current);
    setDeleted(null);
    api.notesRestore(note.id).catch((err) => {
      if (!gone.current) setError(errorText(err));
    });
  };

  // The rows hold on to one set of actions for the tab's life, so that a change of the tab's own
  // state (an editor opening, a toast) draws none of them again.
  const actions = useRef<RowActions>({ pin: togglePin, open: openEditor, remove: setConfirming });
  actions.current = { pin: togglePin, open: openEditor, remove: setConfirming };
  const rowActions = useMemo<RowActions>(
    () => ({
      pin: (note) => actions.current.pin(note),
      open: (note) => actions.current.open(note),
      remove: (note) => actions.current.remove(note),
    }),
    [],
  );

  const closeEditor = useCallback(() => setEditing(null), []);
  const untitled = t("notes.untitled");

  return (
    <div className="notes">
      <div className="toolbar">
        <input
          ref={search}
          className="search"
          type="search"
          value={query}
          placeholder={t("notes.search")}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              setQuery("");
            } else if (e.key === "Enter") {
              e.preventDefault();
              if (notes.length > 0) openEditor(notes[0]);
            }
          }}
        />
        <button type="button" className="btn primary" title={t("notes.newHint")} onClick={() => openEditor("new")}>
          <Icon name="plus" />
          {t("notes.new")}
        </button>
      </div>
      {error !== null && <div className="banner error">{error}</div>}
      {notes.length === 0 ? (
        <div className="empty">{query !== "" ? t("notes.noMatches") : t("notes.empty")}</div>
      ) : (
        <ul className="note-list">
          {notes.map((note) => (
            <NoteRow key={note.id} note={note} actions={rowActions} t={t} />
          ))}
        </ul>
      )}
      {editing !== null &&
        (Dialog ? (
          <Dialog
            key={editing === "new" ? "new" : editing.id}
            note={editing === "new" ? null : editing}
            onClose={closeEditor}
            onDeleted={offerUndo}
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
