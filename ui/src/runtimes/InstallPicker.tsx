import { useEffect, useState } from "react";
import { PLATFORM } from "../format/platform";
import { relativeTime } from "../format/time";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText, failureCode } from "../shell/errors";
import {
  miseIntro,
  modesOffered,
  PICK_CHOOSER_ABOVE,
  PICK_SHOWN,
  tagKey,
  visibleVersions,
  type PickMode,
} from "./format";
import type { Runtime, VersionsList } from "./records";

const MODE_KEYS: Record<PickMode, string> = { lines: "rt.pick.lines", lts: "rt.pick.lts", all: "rt.pick.all" };

function isVersionsList(value: unknown): value is VersionsList {
  return typeof value === "object" && value !== null && Array.isArray((value as VersionsList).versions);
}

// The versions a card's manager can install, newest of each line first; a manager that takes
// typed versions also gets a field for one.
export function InstallPicker({
  runtime,
  busy,
  onInstall,
  onClose,
}: {
  runtime: Runtime;
  busy: boolean;
  onInstall: (id: string) => void;
  onClose: () => void;
}) {
  const { t } = useLanguage();
  const tagText = (tag: string) => {
    const key = tagKey(tag);
    return key === null ? tag : t(key);
  };
  const [list, setList] = useState<VersionsList | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [filter, setFilter] = useState("");
  const [typed, setTyped] = useState("");
  const [mode, setMode] = useState<PickMode>("lines");

  useEffect(() => {
    let gone = false;
    let waiting = true;
    setList(null);
    setError(null);
    api.runtimesAvailable(runtime.id).then(
      (answer) => {
        waiting = false;
        if (gone) return;
        setList(isVersionsList(answer) ? answer : { versions: [], fetchedAt: 0, stale: false });
      },
      (failure) => {
        waiting = false;
        if (gone) return;
        setError(failure);
      },
    );
    return () => {
      gone = true;
      // Nobody waits for a listing that has not come: the program behind it is stopped.
      if (waiting) api.runtimesAvailableCancel(runtime.id).catch(() => {});
    };
  }, [runtime.id]);

  const visible = list ? visibleVersions(list.versions, filter, mode, tagText) : [];
  const modes = list ? modesOffered(list.versions) : [];

  return (
    <div className="rt-panel rt-picker">
      <h3>{t("rt.pick.title", { name: runtime.name })}</h3>
      {runtime.freeInput && (
        <form
          className="row tight rt-form"
          onSubmit={(e) => {
            e.preventDefault();
            const version = typed.trim();
            if (version !== "" && !busy) onInstall(version);
          }}
        >
          <input
            className="rt-input rt-custom"
            value={typed}
            spellCheck={false}
            placeholder={t("rt.pick.custom")}
            onChange={(e) => setTyped(e.target.value)}
          />
          <button type="submit" className="btn primary" disabled={busy || typed.trim() === ""}>
            {t("rt.pick.install")}
          </button>
        </form>
      )}
      {error !== null && (
        <div className="banner error">
          {/* A listing past its limit says so plainly, not as the program that took too long. */}
          {failureCode(error) === "timed_out" ? t("rt.pick.timeout") : errorText(error)}
        </div>
      )}
      {list === null && error === null && (
        <div className="row tight rt-loading">
          <span className="muted small">{t("rt.pick.loading")}</span>
          <button type="button" className="btn rt-loading-cancel" onClick={onClose}>
            {t("common.cancel")}
          </button>
        </div>
      )}
      {list && (
        <>
          {list.stale && (
            <div className="muted small rt-stale">{t("rt.pick.stale", { time: relativeTime(list.fetchedAt) })}</div>
          )}
          {list.versions.length > PICK_CHOOSER_ABOVE && (
            <div className="row tight rt-filters">
              {modes.length > 1 &&
                modes.map((m) => (
                  <button
                    key={m}
                    type="button"
                    data-mode={m}
                    className={m === mode && filter === "" ? "chip on" : "chip"}
                    onClick={() => setMode(m)}
                  >
                    {t(MODE_KEYS[m], { n: list.versions.length })}
                  </button>
                ))}
              <input
                className="rt-input rt-filter"
                value={filter}
                spellCheck={false}
                placeholder={t("rt.pick.filter")}
                onChange={(e) => setFilter(e.target.value)}
              />
            </div>
          )}
          <ul className="rt-avail" role="list">
            {visible.slice(0, PICK_SHOWN).map((v) => (
              <li key={v.id} data-id={v.id}>
                <span className="rt-version">{v.version}</span>
                {v.tag && <span className="badge">{tagText(v.tag)}</span>}
                <span className="spacer" />
                {v.installed ? (
                  <span className="muted small">{t("rt.pick.installed")}</span>
                ) : (
                  <button type="button" className="btn" disabled={busy} onClick={() => onInstall(v.id)}>
                    {t("rt.pick.install")}
                  </button>
                )}
              </li>
            ))}
          </ul>
          {visible.length > PICK_SHOWN && (
            <div className="muted small rt-more">{t("rt.pick.more", { n: PICK_SHOWN, total: visible.length })}</div>
          )}
        </>
      )}
    </div>
  );
}

// What installing mise means, before it starts.
export function MisePanel({ busy, onInstall, onClose }: { busy: boolean; onInstall: () => void; onClose: () => void }) {
  const { t } = useLanguage();
  return (
    <div className="rt-panel rt-mise">
      <h3>{t("rt.mise.title")}</h3>
      <div className="muted small">
        {t(miseIntro(PLATFORM.isWindows).key, { dir: miseIntro(PLATFORM.isWindows).dir })}
      </div>
      <div className="row tight">
        <button type="button" className="btn primary" disabled={busy} onClick={onInstall}>
          {t("rt.mise.install")}
        </button>
        <button type="button" className="btn" onClick={onClose}>
          {t("common.cancel")}
        </button>
      </div>
    </div>
  );
}
