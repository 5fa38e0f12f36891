import { useEffect, useState } from "react";
import { PLATFORM } from "../format/platform";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { homeShortened, pathBackupDir } from "./format";
import type { AutoApply, InstalledVersion, ProjectPin, Runtime, ShellApplied, ShellFix } from "./records";

const BLOCK_START = "# >>> corvantis >>>";
const BLOCK_END = "# <<< corvantis <<<";

function isShellFix(value: unknown): value is ShellFix {
  const fix = value as ShellFix;
  return typeof value === "object" && value !== null && Array.isArray(fix.lines) && Array.isArray(fix.current);
}

// What the PATH or start-up file repair will leave in place, the new entries highlighted, and
// the change itself with its undo.
export function FixPanel({
  lang,
  name,
  onClose,
  onSaved,
}: {
  lang: string;
  name: string;
  onClose: () => void;
  onSaved: () => void;
}) {
  const { t } = useLanguage();
  const [fix, setFix] = useState<ShellFix | null>(null);
  // Undefined until applied; then the backup the native side named, or null.
  const [applied, setApplied] = useState<string | null | undefined>(undefined);
  const [nextLogin, setNextLogin] = useState(false);
  // What a new terminal still runs when the check after the change found it still shadowed.
  const [stillRuns, setStillRuns] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    setFix(null);
    setApplied(undefined);
    setError(null);
    api.runtimesShellFix(lang).then(
      (answer) => {
        if (gone) return;
        if (isShellFix(answer)) setFix(answer);
        else setError(errorText(answer));
      },
      (failure) => {
        if (!gone) setError(errorText(failure));
      },
    );
    return () => {
      gone = true;
    };
  }, [lang]);

  if (error !== null) return <div className="banner error rt-fix-error">{error}</div>;
  if (fix === null) return null;

  const isPath = fix.kind === "path";
  const apply = () =>
    api.runtimesShellApply(lang).then(
      (answer) => {
        const backup = (answer as ShellApplied | null)?.backup;
        setNextLogin((answer as ShellApplied | null)?.nextLogin === true);
        const still = (answer as ShellApplied | null)?.stillRuns;
        setStillRuns(typeof still === "string" ? still : null);
        setApplied(typeof backup === "string" ? backup : null);
        onSaved();
      },
      (failure) => setError(errorText(failure)),
    );
  const undo = () =>
    api.runtimesShellUndo(lang).then(
      () => {
        onSaved();
        onClose();
      },
      (failure) => setError(errorText(failure)),
    );

  return (
    <div className="rt-panel rt-fix">
      <h3>{isPath ? t("rt.fix.titlePath") : t("rt.fix.title", { file: homeShortened(fix.file) })}</h3>
      <div className="muted small">
        {isPath ? t("rt.fix.introPath", { dir: pathBackupDir(PLATFORM.isWindows) }) : t("rt.fix.intro")}
      </div>
      <pre className="rt-pre">
        {!isPath && `${BLOCK_START}\n`}
        {fix.lines.map((line, i) => (
          <span key={i} className={fix.current.includes(line) ? undefined : "rt-added"}>
            {homeShortened(line)}
            {"\n"}
          </span>
        ))}
        {!isPath && BLOCK_END}
      </pre>
      {applied !== undefined ? (
        <>
          <div className={`banner ${stillRuns !== null ? "warn" : "info"} rt-fix-done`}>
            {stillRuns !== null
              ? t("rt.fix.doneStill", { path: homeShortened(stillRuns) })
              : nextLogin
                ? t("rt.fix.doneLogin")
                : t("rt.fix.done")}
            {applied !== null && (
              <>
                <br />
                <small className="small">{t("rt.fix.backup", { file: homeShortened(applied) })}</small>
              </>
            )}
          </div>
          <div className="row tight">
            <button type="button" className="btn" onClick={onClose}>
              {t("common.close")}
            </button>
          </div>
        </>
      ) : (
        <>
          <div className="row tight">
            <button type="button" className="btn primary" onClick={apply}>
              {t("rt.fix.apply")}
            </button>
            <button type="button" className="btn" onClick={onClose}>
              {t("common.cancel")}
            </button>
          </div>
          {fix.own.length > 0 && (
            <button type="button" className="btn link small rt-undo" onClick={undo}>
              {isPath ? t("rt.fix.undoPath", { name }) : t("rt.fix.undo", { file: homeShortened(fix.file) })}
            </button>
          )}
        </>
      )}
    </div>
  );
}

// The switch for the prompt hook: switching on first shows the line and the file it goes to;
// switching off happens at once. The switch shows what was asked for right away and goes back
// only when the native side refuses.
export function AutoApplyBlock({ record, onChanged }: { record: AutoApply; onChanged: () => void }) {
  const { t } = useLanguage();
  const [confirming, setConfirming] = useState(false);
  const [done, setDone] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // What was asked for, until the fetched state shows it.
  const [asked, setAsked] = useState<boolean | null>(null);

  useEffect(() => {
    if (asked !== null && record.on === asked) setAsked(null);
  }, [asked, record.on]);

  if (typeof record.unsupported === "string")
    return (
      <div className="rt-auto">
        <p className="muted small rt-auto-unsupported">{t("rt.auto.unsupported", { shell: record.unsupported })}</p>
      </div>
    );

  const set = (on: boolean) => {
    setAsked(on);
    setConfirming(false);
    return api.runtimesSetAutoApply(on).then(
      () => {
        setDone(on);
        onChanged();
      },
      (failure) => {
        setAsked(null);
        setError(errorText(failure));
      },
    );
  };

  return (
    <div className="rt-auto">
      <label className="switch">
        <input
          type="checkbox"
          checked={asked ?? (record.on || confirming)}
          onChange={(e) => {
            setError(null);
            setDone(false);
            if (e.target.checked) setConfirming(true);
            else if (confirming) setConfirming(false);
            else if (asked ?? record.on) void set(false);
          }}
        />
        <span>{t("rt.auto.label")}</span>
      </label>
      <p className="muted small rt-auto-hint">{t("rt.auto.hint")}</p>
      {confirming && (
        <div className="rt-panel">
          <h3>{t("rt.auto.title", { file: homeShortened(record.file) })}</h3>
          <div className="muted small">{t("rt.auto.intro", { script: homeShortened(record.script) })}</div>
          <pre className="rt-pre">
            <span className="rt-added">{record.line}</span>
          </pre>
          <div className="row tight">
            <button type="button" className="btn primary" onClick={() => void set(true)}>
              {t("rt.auto.apply")}
            </button>
            <button type="button" className="btn" onClick={() => setConfirming(false)}>
              {t("common.cancel")}
            </button>
          </div>
        </div>
      )}
      {done && <div className="banner info rt-auto-done">{t("rt.auto.done")}</div>}
      {error !== null && <div className="banner error">{error}</div>}
    </div>
  );
}

function firstSelected(installed: readonly InstalledVersion[], preferred: string | null): string {
  return installed.find((v) => v.version === preferred)?.id ?? installed[0]?.id ?? "";
}

// Writes a version file into a folder the user picks, showing what the folder holds first.
export function ProjectPanel({
  runtime,
  preferred,
  autoApply,
}: {
  runtime: Runtime;
  preferred: string | null;
  autoApply: boolean;
}) {
  const { t } = useLanguage();
  const [folder, setFolder] = useState<string | null>(null);
  const [existing, setExisting] = useState<string | null>(null);
  const [selected, setSelected] = useState(() => firstSelected(runtime.installed, preferred));
  const [written, setWritten] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The pin file the folder already has for this language, once it was looked at.
  const [pinFile, setPinFile] = useState<string | null>(null);
  const file = pinFile ?? runtime.projectFile ?? "";
  const manager = runtime.manager ?? "";

  const choose = async () => {
    let dir: unknown;
    try {
      dir = await api.runtimesPickFolder();
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    // A cancelled dialog leaves the panel as it was.
    if (typeof dir !== "string") return;
    setError(null);
    setWritten(null);
    setFolder(dir);
    setExisting(null);
    try {
      const pin = (await api.runtimesProjectGet(dir, runtime.id)) as ProjectPin | null;
      if (typeof pin?.file === "string") setPinFile(pin.file.slice(pin.file.lastIndexOf("/") + 1));
      setExisting(typeof pin?.content === "string" ? pin.content : null);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const write = () => {
    if (folder === null) return;
    api.runtimesProjectSet(folder, runtime.id, selected).then(
      (path) => {
        setWritten(String(path));
        setExisting(null);
        setError(null);
      },
      (failure) => setError(errorText(failure)),
    );
  };

  return (
    <div className="rt-panel rt-project">
      <h3>{t("rt.project.title")}</h3>
      <div className="muted small">
        {t("rt.project.intro", { file, manager })}{" "}
        {manager === "nvm" && !autoApply ? t("rt.project.nvmUse") : t("rt.project.auto", { manager })}
      </div>
      <div className="row tight">
        <button type="button" className="btn rt-choose" onClick={() => void choose()}>
          {t("rt.project.choose")}
        </button>
        {folder !== null && (
          <code className="rt-path" title={folder}>
            {homeShortened(folder)}
          </code>
        )}
      </div>
      {folder !== null && (
        <>
          {existing !== null && (
            <>
              <small className="small rt-existing">{t("rt.project.existing", { file })}</small>
              <pre className="rt-pre rt-existing-content">{existing}</pre>
            </>
          )}
          <div className="row tight">
            <label className="rt-select">
              <span className="muted small">{t("rt.project.version")}</span>
              <select value={selected} onChange={(e) => setSelected(e.target.value)}>
                {runtime.installed.map((v) => (
                  <option key={v.id} value={v.id}>
                    {v.version}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" className="btn primary rt-write" disabled={selected === ""} onClick={write}>
              {t("rt.project.write", { file })}
            </button>
          </div>
        </>
      )}
      {written !== null && (
        <div className="banner info rt-project-done">{t("rt.project.done", { file: homeShortened(written) })}</div>
      )}
      {error !== null && <div className="banner error">{error}</div>}
    </div>
  );
}
