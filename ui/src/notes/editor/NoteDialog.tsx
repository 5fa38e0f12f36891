import type { EditorView } from "@codemirror/view";
import type { Editor } from "@tiptap/core";
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Icon } from "../../components/Icon";
import { useModalFocus } from "../../components/modal";
import { dateTime, relativeTime } from "../../format/time";
import { useLanguage } from "../../i18n/language";
import { api } from "../../shell/commands";
import { errorText } from "../../shell/errors";
import { Events, useEvent } from "../../shell/events";
import type { Note } from "../../shell/records";
import { clearDraft, writeDraft, type NoteDraft } from "../draft";
import { RichNoteEditor } from "./RichNoteEditor";

// Longer bodies open as plain Markdown text: the rich editor takes about a second to open a
// body of this length in WebKit, and its cost grows faster than the length beyond it. The plain
// view draws only the lines in sight, whatever the length.
export const RICH_BODY_LIMIT = 32 * 1024;

// Its script is fetched only by the few bodies that need it.
const PlainNoteEditor = lazy(() => import("./PlainNoteEditor").then((m) => ({ default: m.PlainNoteEditor })));

export interface NoteDialogProps {
  note: Note | null;
  onClose: () => void;
  onDeleted: (note: Note) => void;
  // Unsaved work of an earlier run of the program on this note, to go on with.
  draft?: NoteDraft | null;
}

// Whether the stored note is still the version the dialog stands on. A draft of an older program
// kept a note without its version, known only by its update time.
function sameVersion(stored: Note, opened: Note): boolean {
  return opened.version === undefined ? stored.updatedAt === opened.updatedAt : stored.version === opened.version;
}

// The note editor. Its state is made when it opens and is not refreshed from outside: a version
// of the note from another device that arrives meanwhile (or before a draft was opened again) is
// told at once, and the user may take it; a save without that keeps both. A save sends only what
// differs from the version the dialog stands on, so fields nobody touched here revert nothing.
export function NoteDialog({ note, onClose: close, onDeleted, draft = null }: NoteDialogProps) {
  const { t } = useLanguage();
  // The version the dialog stands on: the note as opened, or the other version once taken.
  const [opened, setOpened] = useState<Note | null>(note);
  const [title, setTitle] = useState(draft?.title ?? note?.title ?? "");
  const [body, setBody] = useState(draft?.body ?? note?.body ?? "");
  // What the body editor starts from; a version taken makes a new body editor.
  const [start, setStart] = useState({ body: draft?.body ?? note?.body ?? "", key: 0 });
  const [pinned, setPinned] = useState(draft?.pinned ?? note?.pinned ?? false);
  const [touched, setTouched] = useState(draft?.touched ?? false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [prompting, setPrompting] = useState(false);
  const [confirming, setConfirming] = useState(false);
  // Once a new note was created, the dialog goes on editing that note: a Save after a failed
  // pin updates it and never creates a second one.
  const [created, setCreated] = useState<Note | null>(null);
  // Another version of the note stored since it was opened: the note as it is now, or "deleted".
  const [arrived, setArrived] = useState<Note | "deleted" | null>(null);
  const savingNow = useRef(false);
  const bodyEditor = useRef<Editor | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  useModalFocus(dialog);
  const [plain] = useState(() => (draft?.body ?? note?.body ?? "").length > RICH_BODY_LIMIT);
  // A plain body opens with the caret at its end, as the rich one does.
  const plainView = useRef<EditorView | null>(null);

  // The dialog's keys are heard only where the focus is. The body takes it once the editor is
  // ready, a task after it is drawn, which a long body makes late: until then the focus stays
  // where the opening click left it, outside, and an Escape pressed meanwhile reached nobody.
  // The dialog itself holds it from the start, and a press on any part of it that takes no
  // focus of its own keeps it there.
  useLayoutEffect(() => {
    const element = dialog.current;
    if (element && !element.contains(document.activeElement)) element.focus({ preventScroll: true });
  }, []);

  const isNew = note === null;
  const base = opened ?? created;
  const changed = title !== (opened?.title ?? "") || touched || pinned !== (opened?.pinned ?? false);
  const blank = title.trim() === "" && body.trim() === "";

  // What would be lost is kept as the draft until the dialog ends, in whichever way.
  const ended = useRef(false);
  useEffect(() => {
    if (ended.current) return;
    if (changed && !blank) writeDraft({ note: base, title, body, pinned, touched });
    else clearDraft();
  }, [changed, blank, base, title, body, pinned, touched]);
  const onClose = () => {
    ended.current = true;
    clearDraft();
    close();
  };

  // Asked at the opening (a version may have come while the list was drawn, or while the
  // program was closed over a draft) and at every change of the notes; only the last answer
  // counts. The dialog's own save is no arrival.
  const asked = useRef(0);
  const lookAgain = useCallback(async () => {
    if (opened === null || savingNow.current) return;
    const question = ++asked.current;
    let stored: Note | null;
    try {
      stored = await api.notesGet(opened.id);
    } catch {
      return;
    }
    if (question !== asked.current || ended.current || savingNow.current) return;
    setArrived(stored === null ? "deleted" : sameVersion(stored, opened) ? null : stored);
  }, [opened]);
  useEffect(() => {
    void lookAgain();
  }, [lookAgain]);
  useEvent(Events.notesChanged, () => void lookAgain());

  // The other version replaces what the dialog holds; what was typed here is let go.
  const takeOther = () => {
    if (arrived === null || arrived === "deleted") return;
    setOpened(arrived);
    setTitle(arrived.title);
    setBody(arrived.body);
    setPinned(arrived.pinned);
    setTouched(false);
    setArrived(null);
    setStart((was) => ({ body: arrived.body, key: was.key + 1 }));
  };
  const heading = isNew ? t("notes.newTitle") : t("notes.editTitle");

  const save = async () => {
    if (savingNow.current) return;
    if (blank) {
      onClose();
      return;
    }
    savingNow.current = true;
    setSaving(true);
    setError(null);
    try {
      if (base === null) {
        const made = await api.notesCreate(body, title);
        setCreated(made);
        if (pinned) await api.notesUpdate(made.id, { pinned: true });
      } else {
        const text = {
          title: title !== base.title ? title : undefined,
          body: touched && body !== base.body ? body : undefined,
        };
        const edited = text.title !== undefined || text.body !== undefined;
        await api.notesUpdate(base.id, {
          ...text,
          pinned: pinned !== base.pinned ? pinned : undefined,
          // A version from another device that arrived while this one was open (or kept as a
          // draft over a restart) is not written over: the edit is kept beside it.
          ...(edited && base.version !== undefined ? { baseVersion: base.version } : {}),
          ...(edited && base.version === undefined ? { baseUpdatedAt: base.updatedAt } : {}),
        });
      }
      onClose();
    } catch (err) {
      setError(errorText(err));
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const requestClose = () => {
    if (changed && !blank) setPrompting(true);
    else onClose();
  };

  const deleteNote = async () => {
    setConfirming(false);
    if (note === null) return;
    try {
      await api.notesDelete(note.id);
    } catch (err) {
      setError(errorText(err));
      return;
    }
    onDeleted(note);
    onClose();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const key = e.key.toLowerCase();
    if ((e.ctrlKey || e.metaKey) && !e.shiftKey && (key === "s" || key === "enter")) {
      e.preventDefault();
      void save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (prompting) setPrompting(false);
      else requestClose();
    }
  };

  const onChange = useCallback((markdown: string) => {
    setBody(markdown);
    setTouched(true);
  }, []);
  const onReady = useCallback((editor: Editor) => {
    bodyEditor.current = editor;
  }, []);
  const onError = useCallback((text: string) => setError(text), []);

  const firstLine = body.split("\n")[0] ?? "";
  const deleteName = title.trim() !== "" ? title : firstLine.trim() !== "" ? firstLine : t("notes.untitled");
  const saveLabel = saving ? t("notes.saving") : t("notes.save");

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) requestClose();
      }}
    >
      <div
        ref={dialog}
        className="dialog note-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={heading}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div className="dialog-head">
          <input
            className="note-title-input"
            value={title}
            autoFocus={isNew}
            placeholder={t("notes.titlePlaceholder")}
            onChange={(e) => setTitle(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) {
                e.preventDefault();
                // The kit's focus command moves the focus only on the next frame; the keys typed
                // right after Enter belong in the body, not the title.
                const body = bodyEditor.current;
                body?.commands.focus("start");
                body?.view.focus();
                plainView.current?.dispatch({ selection: { anchor: 0 }, scrollIntoView: true });
                plainView.current?.focus();
              }
            }}
          />
          <button
            type="button"
            className={pinned ? "icon pin on" : "icon pin"}
            title={pinned ? t("common.unpin") : t("common.pin")}
            onClick={() => setPinned((on) => !on)}
          >
            <Icon name={pinned ? "starFill" : "star"} size={18} />
          </button>
        </div>
        {plain ? (
          <div className="note-editor">
            <div className="banner small">{t("notes.plainText")}</div>
            <Suspense fallback={null}>
              <PlainNoteEditor
                key={start.key}
                text={start.body}
                focused={note !== null}
                onChange={onChange}
                view={plainView}
              />
            </Suspense>
          </div>
        ) : (
          <RichNoteEditor
            key={start.key}
            markdown={start.body}
            autofocus={!isNew}
            onChange={onChange}
            onReady={onReady}
            onError={onError}
          />
        )}
        {note?.conflictOf != null && (
          <div className="banner warn-text small" title={t("notes.conflictHint")}>
            {t("notes.conflict")}: {t("notes.conflictHint")}
          </div>
        )}
        {arrived !== null && (
          <div className="banner warn-text small note-arrived" role="status">
            <span>{arrived === "deleted" ? t("notes.arrivedDeleted") : t("notes.arrived")}</span>
            {arrived !== "deleted" && (
              <button type="button" className="btn" onClick={takeOther}>
                {t("notes.takeOther")}
              </button>
            )}
          </div>
        )}
        {error !== null && <div className="banner error">{error}</div>}
        <div className="dialog-foot">
          {prompting ? (
            <>
              <span className="muted">{t("notes.unsaved")}</span>
              <span className="spacer" />
              <button type="button" className="btn" onClick={() => setPrompting(false)}>
                {t("notes.keepEditing")}
              </button>
              <button type="button" className="btn" onClick={onClose}>
                {t("notes.discard")}
              </button>
              <button type="button" className="btn primary" disabled={saving} onClick={() => void save()}>
                {saveLabel}
              </button>
            </>
          ) : (
            <>
              {note !== null && (
                <button type="button" className="btn danger" onClick={() => setConfirming(true)}>
                  {t("common.delete")}
                </button>
              )}
              {note !== null ? (
                <span className="muted small" title={t("notes.created", { time: dateTime(note.createdAt) })}>
                  {t("notes.updated", { time: relativeTime(note.updatedAt) })}
                </span>
              ) : (
                <span className="muted small">{t("notes.editorHint")}</span>
              )}
              <span className="spacer" />
              <button type="button" className="btn" onClick={requestClose}>
                {t("notes.close")}
              </button>
              <button
                type="button"
                className="btn primary"
                disabled={saving || (!isNew && !changed)}
                onClick={() => void save()}
              >
                {saveLabel}
              </button>
            </>
          )}
        </div>
      </div>
      {confirming && (
        <ConfirmDialog
          title={t("notes.deleteTitle")}
          message={t("notes.deleteBody", { name: deleteName })}
          confirmLabel={t("common.delete")}
          onConfirm={() => void deleteNote()}
          onCancel={() => setConfirming(false)}
        />
      )}
    </div>
  );
}
