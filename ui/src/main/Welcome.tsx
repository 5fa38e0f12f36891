import { useEffect, useState } from "react";
import { displayAccel } from "../format/accel";
import { PLATFORM } from "../format/platform";
import { LANGUAGES } from "../i18n/languages";
import { setLanguage, useLanguage } from "../i18n/language";
import type { Values } from "../i18n/translate";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import type { HotkeysView } from "../shell/records";
import { ManualShortcuts } from "../settings/ManualShortcuts";
import { isAppInfo, type AppInfo } from "../settings/records";
import { TrayNotice } from "../settings/TrayNotice";
import { writeSeen } from "./seen";

interface Failure {
  key: string;
  values: Values;
}

function KeyCaps({ accel }: { accel: string }) {
  const shown = displayAccel(accel);
  const caps = PLATFORM.isMac ? [shown] : shown.split("+");
  return (
    <span className="welcome-caps">
      {caps.map((cap, i) => (
        <kbd key={i}>{cap}</kbd>
      ))}
    </span>
  );
}

// First use only: the shortcuts, start at log-in, and onboarding finished on "Get started".
export function Welcome({ onDone }: { onDone: () => void }) {
  const { t, lang, pref } = useLanguage();
  const [offerInstant, setOfferInstant] = useState(false);
  const [view, setView] = useState<HotkeysView | null>(null);
  const [tray, setTray] = useState<AppInfo["tray"]>("shown");
  const [autostart, setAutostart] = useState(true);
  const [instant, setInstant] = useState(true);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);

  useEffect(() => {
    let gone = false;
    api.onboarding().then(
      (info) => {
        if (!gone) setOfferInstant(info?.offerUinput === true);
      },
      () => {},
    );
    api.hotkeysGet().then(
      (answer) => {
        if (!gone && answer?.config) setView(answer);
      },
      () => {},
    );
    api.appInfo().then(
      (info) => {
        if (!gone && isAppInfo(info) && typeof info.tray === "string") setTray(info.tray);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  const start = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await api.autostartSet(autostart);
    } catch {
      // start at log-in can be switched on later in the settings
    }
    if (offerInstant && instant) {
      try {
        await api.clipUinputEnable();
      } catch (err) {
        setFailure({ key: "welcome.instantFailed", values: { error: errorText(err) } });
        setOfferInstant(false);
        setBusy(false);
        return;
      }
    }
    try {
      await api.onboardingFinish();
    } catch (err) {
      setFailure({ key: "welcome.failed", values: { error: errorText(err) } });
      setBusy(false);
      return;
    }
    try {
      const info = await api.updateStatus();
      // A new user is not greeted with the notes of the version they just installed.
      if (typeof info?.currentVersion === "string") writeSeen(info.currentVersion);
    } catch {
      // without the updater's answer there is no version to mark
    }
    onDone();
  };

  const hotkeys = view?.config;
  const rows: [string | undefined, string][] = hotkeys
    ? [
        [hotkeys.notes, "welcome.notes"],
        [hotkeys.clipboard, "welcome.clipboard"],
        [hotkeys.ports, "welcome.ports"],
      ]
    : [];
  // Where nothing binds the keys, the desktop's own settings bind the commands instead; where
  // no tray shows, the intro does not send the user there.
  const manual = view?.strategy === "Manual" && Array.isArray(view.commands);
  const trayShown = tray === "shown";
  const intro = PLATFORM.isMac
    ? "welcome.intro.mac"
    : trayShown
      ? manual
        ? "welcome.inTray"
        : "welcome.intro"
      : manual
        ? null
        : "welcome.shortcuts";

  return (
    <main className="welcome">
      <select
        className="lang-select welcome-lang"
        aria-label={t("settings.language")}
        value={pref === "auto" ? lang : pref}
        onChange={(e) => void setLanguage(e.target.value)}
      >
        {LANGUAGES.map((l) => (
          <option key={l.code} value={l.code}>
            {l.name}
          </option>
        ))}
      </select>
      <h1>{t("welcome.title")}</h1>
      {!trayShown && <TrayNotice tray={tray} className="banner warn welcome-tray" />}
      {intro !== null && <p className="muted">{t(intro)}</p>}
      {view && manual && <ManualShortcuts commands={view.commands} bindIn={view.bindIn} />}
      {hotkeys && !manual && (
        <div className="welcome-keys">
          {rows.map(([accel, key]) => (
            <div className="welcome-key" key={key}>
              {accel ? <KeyCaps accel={accel} /> : <span />}
              <span>{t(key)}</span>
            </div>
          ))}
        </div>
      )}
      <label className="welcome-option">
        <input type="checkbox" checked={autostart} onChange={(e) => setAutostart(e.target.checked)} />
        <span>
          <span>
            {t("welcome.autostart")} <span className="muted">{t("welcome.recommended")}</span>
          </span>
          <span className="welcome-hint muted small">{t("welcome.autostartHint")}</span>
        </span>
      </label>
      {offerInstant && (
        <label className="welcome-option">
          <input type="checkbox" checked={instant} onChange={(e) => setInstant(e.target.checked)} />
          <span>
            <span>
              {t("welcome.instant")} <span className="muted">{t("welcome.recommended")}</span>
            </span>
            <span className="welcome-hint muted small">{t("welcome.instantHint")}</span>
          </span>
        </label>
      )}
      {failure && <div className="banner error">{t(failure.key, failure.values)}</div>}
      <div>
        <button type="button" className="btn primary big" disabled={busy} onClick={() => void start()}>
          {busy ? t("common.waitingPassword") : t("welcome.start")}
        </button>
      </div>
      <p className="muted small">{t("welcome.footer")}</p>
    </main>
  );
}
