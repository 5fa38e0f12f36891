import { useRef, useState, type KeyboardEvent } from "react";
import { HintBar } from "../components/HintBar";
import { useLanguage } from "../i18n/language";
import { hideWindow } from "../shell/bridge";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { useEscapeHides, useWindowShown } from "../shell/window";

type Status = { kind: "saved" } | { kind: "error"; text: string } | null;

// The quick-note popup: a typed thought becomes a note with Enter, without the main window.
// The page stays loaded while the window is hidden, so an unsaved text waits for the next show.
export function QuickNotePopup() {
  const { t } = useLanguage();
  const [text, setText] = useState("");
  const [status, setStatus] = useState<Status>(null);
  const input = useRef<HTMLTextAreaElement>(null);
  // Enter pressed again before the first answer must not send a second note.
  const saving = useRef(false);

  useWindowShown(() => setStatus(null), input);
  useEscapeHides();

  const save = async (open: boolean) => {
    const body = text.trim();
    if (body === "" || saving.current) return;
    saving.current = true;
    try {
      try {
        await api.notesCreate(body);
      } catch (err) {
        setStatus({ kind: "error", text: errorText(err) });
        return;
      }
      setText("");
      setStatus({ kind: "saved" });
      try {
        if (open) await api.show("notes");
        else await hideWindow();
      } catch (err) {
        setStatus({ kind: "error", text: errorText(err) });
      }
    } finally {
      saving.current = false;
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    void save(e.ctrlKey || e.metaKey);
  };

  return (
    <main className="popup" data-mod="notes" data-view="note-popup">
      <h1 className="visually-hidden">{t("hk.quickNote")}</h1>
      <textarea
        ref={input}
        className="popup-input"
        rows={3}
        autoFocus
        value={text}
        placeholder={t("notePopup.placeholder")}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {status === null ? (
        <div className="popup-hint">
          <HintBar
            hints={[
              { keys: ["Enter"], text: t("hint.save") },
              { keys: ["Shift", "Enter"], text: t("hint.newline") },
              { keys: ["Ctrl", "Enter"], text: t("hint.saveOpen") },
              { keys: ["Esc"], text: t("hint.close") },
            ]}
          />
        </div>
      ) : (
        <div className={status.kind === "error" ? "popup-hint error" : "popup-hint"}>
          {status.kind === "error" ? status.text : t("notePopup.saved")}
        </div>
      )}
    </main>
  );
}
