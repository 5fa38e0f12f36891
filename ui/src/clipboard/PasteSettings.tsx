import { useCallback, useEffect, useState } from "react";
import { Icon } from "../components/Icon";
import { PLATFORM } from "../format/platform";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { useNativeQuery } from "../shell/native_query";
import type { PasteInfo, PasteMethod } from "./records";
import "./clipboard.css";

const METHODS: readonly PasteMethod[] = ["auto", "uinput", "portal"];

// How picking an entry in the popup reaches the program the user was typing in, from the
// native side's paste information; the body of the Settings tab's auto-paste section.
export function PasteSettings() {
  const { t } = useLanguage();
  const [info, setInfo] = useState<PasteInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [manualOpen, setManualOpen] = useState(false);
  const native = useNativeQuery();

  const reload = useCallback(() => {
    native.latest(api.clipPasteInfo()).then(
      (answer) => {
        if (typeof answer === "object" && answer !== null) setInfo(answer as PasteInfo);
      },
      (failure) => setError(errorText(failure)),
    );
  }, [native]);

  useEffect(reload, [reload]);

  // Every change runs alike: busy, the command, its failure shown, then the state afresh.
  const act = (command: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    native
      .whileMounted(command())
      .catch((failure) => setError(errorText(failure)))
      .finally(() => {
        setBusy(false);
        reload();
      });
  };

  if (!info) return null;
  const banner = error !== null && <div className="banner error">{error}</div>;

  if (info.native) {
    return (
      <div className="paste-settings">
        <p className="muted small">
          {t(PLATFORM.isMac ? "paste.mac" : PLATFORM.isWindows ? "paste.windows" : "paste.x11")}
        </p>
        {PLATFORM.isMac &&
          (info.needsPermission ? (
            <div className="banner warn">
              {t("paste.macNeeded")}
              <div className="row">
                <button
                  type="button"
                  className="btn primary"
                  disabled={busy}
                  onClick={() => act(api.clipAccessibilityRequest)}
                >
                  {t("paste.macAllow")}
                </button>
                <button type="button" className="btn" onClick={reload}>
                  {t("paste.macRecheck")}
                </button>
              </div>
            </div>
          ) : (
            <p className="small">✓ {t("paste.macAllowed")}</p>
          ))}
        {banner}
      </div>
    );
  }

  return (
    <div className="paste-settings">
      <p className="muted small">
        {t("paste.intro")}
        <b>{t(info.effective === "uinput" ? "paste.usingInstant" : "paste.usingPortal")}</b>.
      </p>
      <div className="radio-list">
        {METHODS.map((method) => (
          <label className="radio" key={method}>
            <input
              type="radio"
              name="paste-method"
              value={method}
              checked={info.method === method}
              // Instant paste cannot be chosen where the device it needs is not there to use.
              disabled={method === "uinput" && !info.uinputAvailable && info.method !== "uinput"}
              onChange={() => act(() => api.clipSetPasteMethod(method))}
            />
            <span>
              {t(`paste.${method}`)}
              <small className="muted"> · {t(`paste.${method}.hint`)}</small>
            </span>
          </label>
        ))}
      </div>
      {info.setupCommand !== null && (
        <div className="setup-box">
          {info.uinputAvailable ? (
            <div className="row">
              <span className="ok-text">
                <Icon name="check" size={14} /> {t("paste.enabled")}
              </span>
              {info.ruleInstalled && (
                <button type="button" className="btn" disabled={busy} onClick={() => act(api.clipUinputDisable)}>
                  {t(busy ? "common.waitingPassword" : "paste.disable")}
                </button>
              )}
            </div>
          ) : (
            <>
              <div>
                <b>{t("paste.off")}</b>
                {t("paste.offExplain")}
              </div>
              <div className="row">
                {info.canEnable && (
                  <button
                    type="button"
                    className="btn primary"
                    disabled={busy}
                    onClick={() => act(api.clipUinputEnable)}
                  >
                    {t(busy ? "common.waitingPassword" : "paste.enable")}
                  </button>
                )}
                <button type="button" className="btn" onClick={() => setManualOpen((open) => !open)}>
                  {t(manualOpen ? "paste.hide" : "paste.manual")}
                </button>
              </div>
              {manualOpen && (
                <>
                  <pre className="setup-command">{info.setupCommand}</pre>
                  <div className="row">
                    <button
                      type="button"
                      className="btn"
                      onClick={() => api.clipboardWrite(info.setupCommand ?? "").catch(() => {})}
                    >
                      {t("paste.copyCommand")}
                    </button>
                    <button type="button" className="btn" onClick={reload}>
                      {t("paste.checkAgain")}
                    </button>
                  </div>
                </>
              )}
            </>
          )}
        </div>
      )}
      {banner}
    </div>
  );
}
