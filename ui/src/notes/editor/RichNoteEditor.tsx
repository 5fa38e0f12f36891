import type { Editor } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { EditorContent, useEditor } from "@tiptap/react";
import { useRef } from "react";
import { useLanguage } from "../../i18n/language";
import { api } from "../../shell/commands";
import { Events, useEvent } from "../../shell/events";
import { reasonText } from "../../shell/errors";
import { caretAfterSelectedBlock, caretAtEnd } from "./caret";
import { bodyMarkdown, noteEditorExtensions, type BodyReading } from "./extensions";
import { sourceKeeper, type SourceKeeper } from "./keep_source";
import { NoteToolbar } from "./NoteToolbar";
import { tablesKeptAsBlocks, withTablesAsMarkdown } from "./pasted_tables";
import { pictureSource, retryWaitingPictures } from "./pictures";

export interface RichNoteEditorProps {
  markdown: string;
  autofocus: boolean;
  onChange: (markdown: string) => void;
  onReady: (editor: Editor) => void;
  onError: (text: string) => void;
}

// Picture files of a paste or a drop: files of an image type, or else items of kind file
// with one.
function pictureFiles(data: DataTransfer | null): File[] {
  if (!data) return [];
  const files = [...data.files].filter((file) => file.type.startsWith("image/"));
  if (files.length > 0) return files;
  return [...data.items]
    .filter((item) => item.kind === "file" && item.type.startsWith("image/"))
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null);
}

function base64Of(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? "");
      const comma = url.indexOf(",");
      if (comma < 0) reject(new Error("unreadable file"));
      else resolve(url.slice(comma + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("unreadable file"));
    reader.readAsDataURL(file);
  });
}

// A file, or null for the native side's clipboard picture.
type PictureSource = File | null;

// A pasted picture larger than this is taken from the system clipboard by the native side, which
// reads the file as it was copied, instead of sending its bytes through the page as base64.
const NATIVE_PASTE_FROM = 1024 * 1024;

export function RichNoteEditor({ markdown, autofocus, onChange, onReady, onError }: RichNoteEditorProps) {
  const { t } = useLanguage();
  const callbacks = useRef({ onChange, onReady, onError, t });
  callbacks.current = { onChange, onReady, onError, t };
  // The stored body as read, and once the document first changes, what the body writes for the
  // document as opened: a document that writes the same (the kit's own trailing paragraph, say)
  // is no change of the body.
  const reading = useRef<BodyReading>({ stored: markdown, opened: null });
  const openedDoc = useRef<ProseMirrorNode | null>(null);
  const opened = useRef<string | null>(null);
  const reported = useRef(false);
  const keeper = useRef<SourceKeeper | null>(null);
  const editorRef = useRef<Editor | null>(null);

  // One action's pictures one after another, in order; a drop puts its first at the drop point.
  const addPictures = async (sources: readonly PictureSource[], at?: number) => {
    let position = at;
    for (const source of sources) {
      let id: string | null;
      try {
        id = source === null ? await api.noteImagePaste() : await api.noteImageAdd(await base64Of(source));
      } catch (failure) {
        // A refused picture gets the editor's advice; a failure of the computer (a full disk) its own words.
        callbacks.current.onError(reasonText(failure) ?? callbacks.current.t("notes.imageFailed"));
        continue;
      }
      const editor = editorRef.current;
      if (typeof id !== "string" || id === "" || !editor || editor.isDestroyed) continue;
      const picture = { type: "image", attrs: { src: pictureSource(id) } };
      if (position === undefined) editor.chain().focus().insertContent(picture).run();
      else editor.chain().focus().insertContentAt(position, picture).run();
      caretAfterSelectedBlock(editor);
      position = undefined;
    }
  };
  const adder = useRef(addPictures);
  adder.current = addPictures;

  const editor = useEditor(
    {
      // Read by the extensions from `reading`.
      extensions: noteEditorExtensions(t("notes.bodyPlaceholder"), reading.current, t("editor.taskEmpty")),
      // The kit's own "end" selects a last block that holds no text (a picture).
      autofocus: false,
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      editorProps: {
        attributes: { class: "note-rich", spellcheck: "false" },
        transformPastedHTML: withTablesAsMarkdown,
        transformPasted: tablesKeptAsBlocks,
        handlePaste: (_view, event) => {
          const data = event.clipboardData;
          if (!data) return false;
          // Text wins over a picture.
          if (data.getData("text/plain").trim() !== "") return false;
          const files = pictureFiles(data);
          if (files.length > 0) {
            event.preventDefault();
            const one = files.length === 1 ? files[0] : undefined;
            void adder.current(one !== undefined && one.size > NATIVE_PASTE_FROM ? [null] : files);
            return true;
          }
          // The webview handed the page nothing at all: the picture may be on the system
          // clipboard only, which the native side reads.
          if (data.types.length === 0) {
            event.preventDefault();
            void adder.current([null]);
            return true;
          }
          return false;
        },
        handleDrop: (view, event, _slice, moved) => {
          if (moved) return false;
          const files = pictureFiles(event.dataTransfer);
          if (files.length === 0) return false;
          event.preventDefault();
          const at = view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos;
          void adder.current(files, at);
          return true;
        },
      },
      onBeforeCreate: ({ editor: made }) => {
        // The view gets its node views when it is made. The content component sets them again
        // once mounted, for node views drawn by React, which this body has none of; as they are
        // new functions, the view would throw away the whole drawn document and draw it again.
        made.createNodeViews = () => {};
      },
      onCreate: ({ editor: created }) => {
        editorRef.current = created;
        openedDoc.current ??= created.state.doc;
        if (autofocus) caretAtEnd(created);
        callbacks.current.onReady(created);
      },
      onUpdate: ({ editor: updated, transaction }) => {
        // The kit may change the document (its trailing paragraph) before it reports itself
        // ready: the document before the first change is then the opened one.
        openedDoc.current ??= transaction.before;
        if (!reported.current && updated.state.doc.eq(openedDoc.current)) return;
        if (keeper.current === null) {
          const manager = updated.markdown;
          const body = reading.current.opened;
          keeper.current =
            manager && body
              ? sourceKeeper(manager, markdown, body, openedDoc.current)
              : { write: () => bodyMarkdown(updated) };
          opened.current = keeper.current.write(openedDoc.current);
        }
        const written = keeper.current.write(updated.state.doc);
        if (!reported.current && written === opened.current) return;
        reported.current = true;
        callbacks.current.onChange(written);
      },
      onDestroy: () => {
        editorRef.current = null;
      },
    },
    [],
  );

  useEvent(Events.notesPictures, retryWaitingPictures);
  // While this editor is open, Ctrl+V with a picture and no text on the clipboard comes as this
  // event instead of a paste event: the shell takes the key before WebKit reads the clipboard into
  // the page, seconds for a big picture, and the native side reads it itself.
  useEvent(Events.windowPastePicture, () => {
    const editor = editorRef.current;
    if (editor && !editor.isDestroyed && editor.isFocused) void adder.current([null]);
  });

  return (
    <div className="note-editor">
      {editor && <NoteToolbar editor={editor} onPictures={(files) => void addPictures(files)} />}
      <div className="note-rich-wrap">
        <EditorContent editor={editor} />
      </div>
    </div>
  );
}
