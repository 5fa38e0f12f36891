import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { displayAccel } from "../format/accel";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { useNativeQuery } from "../shell/native_query";
import type { HotkeyConfig, HotkeysView } from "../shell/records";
import { accelFromKeyEvent, isCancelPress, isLeavePress, isModifierKey, isSuperKey } from "./accel_capture";
import { captureKeys } from "./key_capture";
import { ManualShortcuts } from "./ManualShortcuts";
import type { HotkeyCheck, HotkeyCommand, HotkeyStrategy, ShortcutSettings } from "./records";
import { refusalText } from "./refusal";

const ROWS = [
  { target: "notes", key: "notes" },
  { target: "quick-note", key: "quickNote" },
  { target: "clipboard", key: "clipboard" },
  { target: "ports", key: "ports" },
] as const;

const FLASH_MS = 2500;

interface Recording {
  target: string;
  check: HotkeyCheck | null;
  // Whether key presses are taken as the combination. Tab and Enter end the listening so that
  // the keyboard reaches Save, Record and Cancel; Record listens again.
  listening: boolean;
}

function isHotkeysView(value: unknown): value is HotkeysView & { strategy?: HotkeyStrategy } {
  return typeof value === "object" && value !== null && typeof (value as HotkeysView).config === "object";
}

function isConfig(value: unknown): value is HotkeyConfig {
  return typeof value === "object" && value !== null && typeof (value as HotkeyConfig).notes === "string";
}

function isCheck(value: unknown): value is HotkeyCheck {
  return typeof value === "object" && value !== null && typeof (value as HotkeyCheck).normalized === "string";
}

// The four global hotkeys: shown, recorded from a key press, checked by the native side and
// saved on confirmation. The global hotkeys are off while a row records.
export function HotkeySettings() {
  const { t } = useLanguage();
  const [config, setConfig] = useState<HotkeyConfig | null>(null);
  const [strategy, setStrategy] = useState<HotkeyStrategy | null>(null);
  const [manual, setManual] = useState<{ commands: HotkeyCommand[]; bindIn: ShortcutSettings } | null>(null);
  const [recording, setRecording] = useState<Recording | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [flash, setFlashText] = useState<string | null>(null);
  const native = useNativeQuery();
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Set from the moment hotkeys_suspend is sent until the hotkeys are given back, so leaving
  // the tab resumes them even while the suspend has not answered.
  const suspended = useRef(false);
  // Which recording is current: a check or suspend answer of an earlier one is dropped.
  const session = useRef(0);
  const superHeld = useRef(false);
  const starting = useRef(false);
  const table = useRef<HTMLTableElement>(null);
  // The row whose Change button takes the focus back once its recording or clearing is done.
  const refocus = useRef<string | null>(null);

  useEffect(() => {
    native.whileMounted(api.hotkeysGet()).then(
      (view) => {
        if (!isHotkeysView(view)) return;
        setConfig(view.config);
        setStrategy(typeof view.strategy === "string" ? view.strategy : null);
        if (view.strategy === "Manual" && Array.isArray(view.commands))
          setManual({ commands: view.commands, bindIn: view.bindIn === "kde" ? "kde" : "unknown" });
      },
      () => {},
    );
    return () => {
      session.current += 1;
      clearTimeout(flashTimer.current);
      if (suspended.current) {
        suspended.current = false;
        api.hotkeysResume().catch(() => {});
      }
    };
  }, [native]);

  const showFlash = (text: string) => {
    clearTimeout(flashTimer.current);
    setFlashText(text);
    flashTimer.current = setTimeout(() => setFlashText(null), FLASH_MS);
  };

  // Called with the answer of a request the view took.
  const resumeAfterFailure = (failure: unknown) => {
    suspended.current = false;
    setError(errorText(failure));
    api.hotkeysResume().catch(() => {});
  };

  const finish = (change?: { target: string; accel: string }) => {
    refocus.current = change?.target ?? recording?.target ?? null;
    session.current += 1;
    superHeld.current = false;
    setRecording(null);
    if (change) {
      native.whileMounted(api.hotkeysSet(change.target, change.accel)).then((answer) => {
        // The native side has registered the new bindings itself.
        suspended.current = false;
        if (isConfig(answer)) setConfig(answer);
        showFlash(change.accel === "" ? t("hk.removed") : t("hk.saved", { accel: change.accel }));
        setError(null);
      }, resumeAfterFailure);
    } else {
      native.whileMounted(api.hotkeysResume()).then(() => {
        suspended.current = false;
        setError(null);
      }, resumeAfterFailure);
    }
  };

  const finishRef = useRef(finish);
  finishRef.current = finish;

  const start = (target: string) => {
    // A second Change while the first suspend travels starts nothing.
    if (starting.current) return;
    starting.current = true;
    setError(null);
    setFlashText(null);
    clearTimeout(flashTimer.current);
    const mine = ++session.current;
    suspended.current = true;
    native.whileMounted(api.hotkeysSuspend()).then(
      () => {
        starting.current = false;
        if (session.current === mine) setRecording({ target, check: null, listening: true });
      },
      (failure) => {
        starting.current = false;
        if (session.current === mine) resumeAfterFailure(failure);
      },
    );
  };

  const recordingTarget = recording?.target;
  const listening = recording?.listening === true;
  const listen = (on: boolean) => setRecording((now) => (now ? { ...now, listening: on } : now));

  // The focus follows the recording: into the capture while it listens, onto its first button
  // once Tab or Enter ended the listening, and back to the row's Change button at the end.
  // This and the capture below are layout effects: they run before the browser takes its next
  // input, so a key pressed as soon as the recording shows (Escape at once) is the recording's.
  useLayoutEffect(() => {
    const place = table.current;
    if (!place) return;
    if (recordingTarget !== undefined) {
      const row = place.querySelector(`tr[data-target="${recordingTarget}"]`);
      row?.querySelector<HTMLElement>(listening ? ".hk-capture" : ".hk-value button")?.focus();
    } else if (refocus.current !== null) {
      place.querySelector<HTMLElement>(`tr[data-target="${refocus.current}"] .hk-change`)?.focus();
      refocus.current = null;
    }
  }, [recordingTarget, listening, config]);

  useLayoutEffect(() => {
    if (recordingTarget === undefined) return;
    const mine = session.current;
    return captureKeys({
      press: (event) => {
        if (!listening) {
          // Escape closes the recording from its buttons too; every other key works as usual.
          if (!isCancelPress(event, false)) return false;
          finishRef.current();
          return true;
        }
        if (isModifierKey(event)) {
          if (isSuperKey(event)) superHeld.current = true;
          return true;
        }
        if (isCancelPress(event, superHeld.current)) {
          finishRef.current();
          return true;
        }
        if (isLeavePress(event, superHeld.current)) {
          listen(false);
          return true;
        }
        const accel = accelFromKeyEvent(event, superHeld.current);
        if (accel === undefined) return true;
        // Of the checks of one recording, the answer to a later key press is never replaced.
        native.latest(api.hotkeysCheck(recordingTarget, accel)).then(
          (check) => {
            if (session.current !== mine || !isCheck(check)) return;
            setRecording((now) => (now && now.target === recordingTarget ? { ...now, check } : now));
          },
          () => {},
        );
        return true;
      },
      release: (event) => {
        if (isSuperKey(event)) superHeld.current = false;
      },
      blur: () => finishRef.current(),
    });
  }, [recordingTarget, listening, native]);

  if (!config) return null;
  // Keys set here would bind nothing: the desktop's own settings bind the commands.
  if (manual !== null) {
    return (
      <div className="hotkeys">
        <ManualShortcuts commands={manual.commands} bindIn={manual.bindIn} />
      </div>
    );
  }
  const busy = recording !== null;

  return (
    <div className="hotkeys">
      <table className="hotkey-table" ref={table}>
        <tbody>
          {ROWS.map((row) => {
            const accel = config[row.key] ?? "";
            const recorded = recording?.target === row.target ? recording : null;
            return (
              <tr
                key={row.target}
                data-target={row.target}
                className={recorded ? "recording" : undefined}
                onBlur={(e) => {
                  // The focus moved on to another control of the page: the recording is left.
                  const next = e.relatedTarget;
                  if (recorded && next instanceof Node && !e.currentTarget.contains(next)) finish();
                }}
              >
                <td className="hk-label">
                  {t(`hk.${row.key}`)}
                  <div className="muted small">{t(`hk.${row.key}.hint`)}</div>
                </td>
                <td className="hk-value">
                  {recorded ? (
                    <HotkeyCapture
                      label={t(`hk.${row.key}`)}
                      recording={recorded}
                      onSave={(normalized) => finish({ target: row.target, accel: normalized })}
                      onRecord={() => listen(true)}
                      onCancel={() => finish()}
                    />
                  ) : accel !== "" ? (
                    <kbd>{displayAccel(accel)}</kbd>
                  ) : (
                    <span className="muted">{t("hk.notSet")}</span>
                  )}
                </td>
                <td className="hk-actions">
                  {!recorded && (
                    <>
                      <button type="button" className="btn hk-change" disabled={busy} onClick={() => start(row.target)}>
                        {t("hk.change")}
                      </button>
                      {accel !== "" && (
                        <button
                          type="button"
                          className="btn"
                          disabled={busy}
                          onClick={() => finish({ target: row.target, accel: "" })}
                        >
                          {t("hk.clear")}
                        </button>
                      )}
                    </>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {error !== null && <div className="banner error">{error}</div>}
      {flash !== null && <div className="muted small hk-flash">{flash}</div>}
      <div className="row">
        <button
          type="button"
          className="btn"
          disabled={busy}
          onClick={() =>
            native.whileMounted(api.hotkeysReset()).then(
              (answer) => {
                if (isConfig(answer)) setConfig(answer);
                showFlash(t("hk.restored"));
              },
              (failure) => setError(errorText(failure)),
            )
          }
        >
          {t("hk.reset")}
        </button>
      </div>
      <p className="muted small">
        {strategy === "GnomeKeybinding" ? t("hk.gnome") : ""}
        {t("hk.ime")}
      </p>
    </div>
  );
}

// The value cell of the row being recorded. While it listens the focus sits on the capture,
// which names the row, and each checked combination is announced from there.
function HotkeyCapture({
  label,
  recording,
  onSave,
  onRecord,
  onCancel,
}: {
  label: string;
  recording: Recording;
  onSave: (normalized: string) => void;
  onRecord: () => void;
  onCancel: () => void;
}) {
  const { t } = useLanguage();
  const { check, listening } = recording;
  const refused = check ? refusalText(check, t) : null;
  const savable = check !== null && refused === null;
  return (
    <div className="hk-capture" tabIndex={-1} role="group" aria-label={`${label}: ${t("hk.press")}`}>
      <div aria-live="polite">
        {!check ? (
          <span className="recording-hint">
            {t("hk.press")} <span className="muted">{t("hk.escCancel")}</span>
          </span>
        ) : (
          <div className="hk-check">
            <kbd>{displayAccel(check.normalized)}</kbd>
            {refused !== null ? (
              <small className="error-text">{t("hk.tryAnother", { error: refused })}</small>
            ) : (
              <>
                {check.conflicts.length > 0 && (
                  <small className="warn-text">{t("hk.conflict", { who: check.conflicts.join(", ") })}</small>
                )}
                {check.inputMethodWarning && <small className="warn-text">{t("hk.imeWarning")}</small>}
              </>
            )}
          </div>
        )}
      </div>
      {(savable || !listening) && (
        <div className="row tight">
          {savable && (
            <button type="button" className="btn primary" onClick={() => onSave(check.normalized)}>
              {t("hk.save")}
            </button>
          )}
          {!listening && (
            <button type="button" className="btn" onClick={onRecord}>
              {t("hk.record")}
            </button>
          )}
          <button type="button" className="btn" onClick={onCancel}>
            {t("common.cancel")}
          </button>
          {listening && <span className="muted small">{t("hk.orAnother")}</span>}
        </div>
      )}
    </div>
  );
}
