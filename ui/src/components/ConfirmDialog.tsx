import { useEffect, useId, useRef } from "react";
import { useLanguage } from "../i18n/language";
import { Icon } from "./Icon";
import { useModalFocus } from "./modal";

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

// Asks before something that cannot be undone. Escape cancels the dialog alone: it is taken
// before any other key handler of the page sees it. The focus stays in the dialog while it is
// open and goes back where it was when it closes.
export function ConfirmDialog({ title, message, confirmLabel, onConfirm, onCancel }: ConfirmDialogProps) {
  const { t } = useLanguage();
  const titleId = useId();
  const messageId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  useModalFocus(dialog);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;

  useEffect(() => {
    cancelRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      cancel.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  return (
    <div
      className="confirm-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div
        ref={dialog}
        className="confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={messageId}
      >
        <div className="confirm-body">
          <div className="confirm-icon">
            <Icon name="trash" size={20} />
          </div>
          <div>
            <h3 id={titleId}>{title}</h3>
            <p className="muted" id={messageId}>
              {message}
            </p>
          </div>
        </div>
        <div className="dialog-foot">
          <span className="spacer" />
          <button type="button" className="btn" ref={cancelRef} onClick={onCancel}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn danger-solid" onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
