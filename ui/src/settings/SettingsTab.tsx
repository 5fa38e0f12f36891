import { useCallback, useEffect, useLayoutEffect, useState, type ReactNode } from "react";
import { PasteSettings } from "../clipboard/PasteSettings";
import { LANGUAGES } from "../i18n/languages";
import { setLanguage, useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { useNativeQuery } from "../shell/native_query";
import { HotkeySettings } from "./HotkeySettings";
import { isAppInfo, type AppInfo } from "./records";
import { SyncSettings } from "./SyncSettings";
import { TrayNotice } from "./TrayNotice";
import { UpdateSettings } from "./UpdateSettings";
import "./settings.css";

const INFO_EVERY_MS = 2000;

// The last tab: everything the user configures and what the program says about itself. It is
// built anew each time the tab is chosen, so every section loads afresh and its messages go.
export function SettingsTab() {
  const { t } = useLanguage();
  const [info, setInfo] = useState<{ record: AppInfo; at: number } | null>(null);

  useEffect(() => {
    let gone = false;
    const ask = () =>
      api.appInfo().then(
        (answer) => {
          if (!gone && isAppInfo(answer)) setInfo({ record: answer, at: performance.now() });
        },
        // A failed answer is not shown; the next one of the cycle may succeed.
        () => {},
      );
    void ask();
    const timer = setInterval(ask, INFO_EVERY_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, []);

  // How long an answer takes to be drawn, for the benchmark.
  useLayoutEffect(() => {
    if (info) performance.measure("cv:settings-redraw", { start: info.at });
  }, [info]);

  // Nothing shows before the first answer, not even the headings.
  if (!info) return null;
  const about = info.record;

  return (
    <div className="settings">
      <Section title={t("settings.language")}>
        <LanguageSelect />
      </Section>
      <Section title={t("settings.startup")}>
        <AutostartSwitch />
      </Section>
      <Section title={t("settings.sync")}>
        <SyncSettings />
      </Section>
      <Section title={t("settings.hotkeys")}>
        <HotkeySettings />
      </Section>
      <Section title={t("settings.autoPaste")}>
        <PasteSettings />
      </Section>
      <Section title={t("settings.updates")}>
        <UpdateSettings />
      </Section>
      <Section title={t("settings.about")}>
        <dl className="about">
          <dt>{t("settings.version")}</dt>
          <dd>{about.version}</dd>
          <dt>{t("settings.session")}</dt>
          <dd>
            {[about.os, about.wayland ? "Wayland" : "X11/native", about.desktop || t("settings.unknown")].join(" · ")}
            <TrayNotice tray={about.tray} className="session-tray muted small" />
          </dd>
          <dt>{t("settings.device")}</dt>
          <dd>
            <code>{about.deviceId}</code>
          </dd>
          <dt>{t("settings.data")}</dt>
          <dd>
            <code>{about.dataDir}</code>
          </dd>
        </dl>
      </Section>
      <button type="button" className="btn quit" onClick={() => api.quit().catch(() => {})}>
        {t("settings.quit")}
      </button>
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section>
      <h2 className="section-title">{title}</h2>
      {children}
    </section>
  );
}

function LanguageSelect() {
  const { t, pref } = useLanguage();
  return (
    <select
      className="lang-select"
      aria-label={t("settings.language")}
      value={pref}
      onChange={(e) => void setLanguage(e.target.value)}
    >
      <option value="auto">{t("settings.language.auto")}</option>
      {LANGUAGES.map((l) => (
        <option key={l.code} value={l.code}>
          {l.name}
        </option>
      ))}
    </select>
  );
}

function AutostartSwitch() {
  const { t } = useLanguage();
  const [enabled, setEnabled] = useState<boolean | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const native = useNativeQuery();

  // The first read and every switch answer the state: an answer never replaces a later one's.
  const shown = useCallback(
    (request: Promise<unknown>) =>
      native.latest(request).then(
        (answer) => {
          if (typeof answer === "boolean") setEnabled(answer);
        },
        (failure) => setError(errorText(failure)),
      ),
    [native],
  );

  useEffect(() => void shown(api.autostartGet()), [shown]);

  if (enabled === undefined && error === null) return null;
  // The switch moves only with the answer; a failure keeps the last known state and stays shown.
  const toggle = (next: boolean) => shown(api.autostartSet(next));
  return (
    <>
      <label className="switch">
        <input type="checkbox" checked={enabled === true} onChange={(e) => void toggle(e.target.checked)} />
        {t("settings.autostart")}
      </label>
      {error !== null && <div className="banner error">{error}</div>}
    </>
  );
}
