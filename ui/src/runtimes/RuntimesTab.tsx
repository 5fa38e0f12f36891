import { useCallback, useEffect, useRef, useState } from "react";
import { PLATFORM } from "../format/platform";
import { useLanguage } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { Events, useEvent } from "../shell/events";
import { homeShortened, issueKey, sizeText } from "./format";
import { InstallPicker, MisePanel } from "./InstallPicker";
import { JobPanel } from "./JobPanel";
import type { AutoApply, InstalledVersion, Runtime, RuntimeJob, VersionChange } from "./records";
import { AutoApplyBlock, FixPanel, ProjectPanel } from "./ShellPanels";
import "./runtimes.css";

type Panel = "install" | "mise" | "project" | "fix";

function isAutoApply(value: unknown): value is AutoApply {
  return typeof value === "object" && value !== null && typeof (value as AutoApply).on === "boolean";
}

function isJob(value: unknown): value is RuntimeJob {
  return typeof value === "object" && value !== null && typeof (value as RuntimeJob).lang === "string";
}

interface CardActions {
  run: (lang: string, action: string, version: string) => void;
  upgrade: (change: VersionChange) => void;
}

function VersionRow({
  version,
  update,
  busy,
  lang,
  on,
}: {
  version: InstalledVersion;
  update: VersionChange | undefined;
  busy: boolean;
  lang: string;
  on: CardActions;
}) {
  const { t, formatLocale } = useLanguage();
  const [asking, setAsking] = useState(false);
  const size = sizeText(version.bytes, formatLocale);
  const updateTitle = !update
    ? ""
    : update.from === update.to
      ? t("rt.update.titleInPlace", { channel: version.version, version: update.toVersion })
      : t(version.isDefault ? "rt.update.titleDefault" : "rt.update.title", { version: update.toVersion });
  return (
    <li className={version.isDefault ? "is-default" : undefined} data-id={version.id}>
      <span className="rt-version">{version.version}</span>
      {version.isDefault && <span className="badge on">{t("rt.default")}</span>}
      <span className="muted small rt-size">{size}</span>
      {update && !asking && (
        <button
          type="button"
          className="btn rt-update"
          disabled={busy}
          title={updateTitle}
          onClick={() => on.upgrade(update)}
        >
          ↑ {update.toVersion}
        </button>
      )}
      <span className="spacer" />
      {asking ? (
        <>
          <span className="small rt-uninstall-question">
            {t("rt.uninstallConfirm", { version: version.version, size })}
          </span>
          <button
            type="button"
            className="btn danger rt-uninstall-confirm"
            disabled={busy}
            onClick={() => {
              setAsking(false);
              on.run(lang, "uninstall", version.id);
            }}
          >
            {t("rt.uninstall")}
          </button>
          <button type="button" className="btn" onClick={() => setAsking(false)}>
            {t("common.cancel")}
          </button>
        </>
      ) : (
        !version.isDefault && (
          <>
            <button
              type="button"
              className="btn rt-make-default"
              disabled={busy}
              onClick={() => on.run(lang, "set_default", version.id)}
            >
              {t("rt.makeDefault")}
            </button>
            <button type="button" className="btn rt-uninstall" disabled={busy} onClick={() => setAsking(true)}>
              {t("rt.uninstall")}
            </button>
          </>
        )
      )}
    </li>
  );
}

function Card({
  runtime,
  job,
  busy,
  autoApply,
  isAdding,
  panel,
  setPanel,
  updates,
  on,
  onCloseAdding,
  onDismissJob,
  onSaved,
}: {
  runtime: Runtime;
  job: RuntimeJob | null;
  busy: boolean;
  autoApply: boolean;
  isAdding: boolean;
  panel: Panel | null;
  setPanel: (panel: Panel | null) => void;
  updates: readonly VersionChange[];
  on: CardActions;
  onCloseAdding: () => void;
  onDismissJob: () => void;
  onSaved: () => void;
}) {
  const { t } = useLanguage();
  const toggle = (which: Panel) => setPanel(panel === which ? null : which);
  const ownJob = job !== null && job.lang === runtime.id ? job : null;
  const ownJobRunning = ownJob?.running === true;
  const preferred = runtime.installed.find((v) => v.isDefault)?.version ?? null;
  return (
    <section className="rt-card" data-lang={runtime.id}>
      <header className="rt-card-head">
        <h2>{runtime.name}</h2>
        {runtime.manager !== null ? (
          <span className="badge rt-manager">
            {runtime.managerVersion !== null ? `${runtime.manager} ${runtime.managerVersion}` : runtime.manager}
          </span>
        ) : (
          !isAdding && <span className="badge rt-manager">{t("rt.system")}</span>
        )}
        {isAdding && !ownJobRunning && (
          <>
            <span className="spacer" />
            <button type="button" className="btn rt-close-adding" onClick={onCloseAdding}>
              {t("common.close")}
            </button>
          </>
        )}
      </header>
      <div className="rt-active">
        <span className="muted">{t("rt.terminalUses")}</span>
        {runtime.active ? (
          <>
            <b>{runtime.active.version}</b>
            <code className="rt-path" title={runtime.active.path}>
              {homeShortened(runtime.active.path)}
            </code>
          </>
        ) : (
          <span className="muted">{t("rt.notOnPath")}</span>
        )}
      </div>
      {runtime.issue && (
        <div className="banner warn rt-issue">
          <span className="rt-issue-text">
            {t(issueKey(runtime.issue.kind, PLATFORM.isWindows), {
              active: runtime.active?.version ?? t("rt.nothing"),
              expected: runtime.issue.expected,
              manager: runtime.manager ?? "",
            })}
          </span>
          {runtime.issue.fix.length > 0 && (
            <button type="button" className="btn rt-fix-toggle" onClick={() => toggle("fix")}>
              {t("rt.fix")}
            </button>
          )}
        </div>
      )}
      {runtime.notices.map((notice) => (
        <div key={notice} className="banner info rt-notice">
          {notice}
        </div>
      ))}
      {runtime.pathAdded && runtime.issue === null && panel !== "fix" && <UndoAdded onSaved={onSaved} />}
      {panel === "fix" && <FixPanel lang={runtime.id} onClose={() => setPanel(null)} onSaved={onSaved} />}
      {ownJob && <JobPanel runtime={runtime} job={ownJob} autoApply={autoApply} onDismiss={onDismissJob} />}
      {runtime.manager !== null ? (
        <>
          {runtime.installed.length === 0 ? (
            <div className="muted small">{t("rt.noneInstalled", { manager: runtime.manager })}</div>
          ) : (
            <ul className="rt-list">
              {runtime.installed.map((version) => (
                <VersionRow
                  key={version.id}
                  version={version}
                  update={updates.find((u) => u.lang === runtime.id && u.from === version.id)}
                  busy={busy}
                  lang={runtime.id}
                  on={on}
                />
              ))}
            </ul>
          )}
          <div className="row tight">
            <button type="button" className="btn rt-install" disabled={busy} onClick={() => toggle("install")}>
              {t("rt.install")}
            </button>
            {runtime.installed.length > 0 && (
              <button type="button" className="btn rt-project-toggle" onClick={() => toggle("project")}>
                {t("rt.project")}
              </button>
            )}
          </div>
          {panel === "install" && (
            <InstallPicker
              runtime={runtime}
              busy={busy}
              onInstall={(id) => {
                on.run(runtime.id, "install", id);
                setPanel(null);
              }}
            />
          )}
          {panel === "project" && <ProjectPanel runtime={runtime} preferred={preferred} autoApply={autoApply} />}
        </>
      ) : runtime.installManager !== null ? (
        !ownJobRunning && (
          <>
            {!isAdding && <div className="muted small rt-read-only">{t("rt.readOnly")}</div>}
            <div className="row tight">
              <button type="button" className="btn rt-mise-offer" disabled={busy} onClick={() => toggle("mise")}>
                {t("rt.mise.offer", { name: runtime.name })}
              </button>
            </div>
            {panel === "mise" && (
              <MisePanel
                busy={busy}
                onInstall={() => {
                  on.run(runtime.id, "install_manager", "");
                  setPanel(null);
                }}
                onClose={() => setPanel(null)}
              />
            )}
          </>
        )
      ) : (
        <div className="muted small rt-read-only">{t("rt.readOnly")}</div>
      )}
    </section>
  );
}

// The versions tab: one card per language with what new terminals run, the installed versions
// and their changes; the changes themselves run natively as one job at a time.
export function RuntimesTab({ focusSignal }: Pick<TabViewProps, "focusSignal">) {
  const { t } = useLanguage();
  const [runtimes, setRuntimes] = useState<Runtime[] | null>(null);
  const [scans, setScans] = useState(0);
  const [job, setJob] = useState<RuntimeJob | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [autoApply, setAutoApply] = useState<AutoApply | null>(null);
  const [updates, setUpdates] = useState<VersionChange[]>([]);
  const [adding, setAdding] = useState<string | null>(null);
  const [panels, setPanels] = useState<ReadonlyMap<string, Panel>>(new Map());
  const gone = useRef(false);
  // Whether the card opened from a chip had a manager at the last scan.
  const addingHadManager = useRef<boolean | null>(null);

  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);

  const fail = useCallback((failure: unknown) => {
    if (!gone.current) setError(errorText(failure));
  }, []);

  const scan = useCallback(
    async (force: boolean) => {
      setScans((n) => n + 1);
      try {
        const answer = await api.runtimesScan(force);
        if (gone.current) return;
        setRuntimes(Array.isArray(answer) ? (answer as Runtime[]) : []);
        setError(null);
      } catch (failure) {
        fail(failure);
      } finally {
        if (!gone.current) setScans((n) => n - 1);
      }
    },
    [fail],
  );

  const fetchUpdates = useCallback(async () => {
    try {
      const answer = await api.runtimesUpdates();
      if (!gone.current) setUpdates(Array.isArray(answer) ? (answer as VersionChange[]) : []);
    } catch {
      if (!gone.current) setUpdates([]);
    }
  }, []);

  const fetchJob = useCallback(() => {
    api.runtimesJob().then(
      (answer) => {
        if (!gone.current) setJob(isJob(answer) ? answer : null);
      },
      () => {},
    );
  }, []);

  const fetchAutoApply = useCallback(() => {
    if (PLATFORM.isWindows) return;
    api.runtimesAutoApply().then(
      (answer) => {
        if (!gone.current) setAutoApply(isAutoApply(answer) ? answer : null);
      },
      () => {
        if (!gone.current) setAutoApply(null);
      },
    );
  }, []);

  // On open and on each focus signal: the cached detection, a fresh one, then the updates;
  // beside them the job and the auto-apply state.
  useEffect(() => {
    void (async () => {
      await scan(false);
      if (gone.current) return;
      await scan(true);
      if (gone.current) return;
      await fetchUpdates();
    })();
    fetchJob();
    fetchAutoApply();
  }, [focusSignal, scan, fetchUpdates, fetchJob, fetchAutoApply]);

  useEvent(Events.runtimesJob, () => fetchJob());
  useEvent(Events.runtimesChanged, () => {
    void scan(false).then(() => {
      if (!gone.current) void fetchUpdates();
    });
  });

  // A card opened from a chip whose language gains a manager (mise was installed) moves on to
  // the install picker, unless another panel is open.
  useEffect(() => {
    if (adding === null || runtimes === null) return;
    const runtime = runtimes.find((r) => r.id === adding);
    if (!runtime) return;
    const hasManager = runtime.manager !== null;
    if (addingHadManager.current === false && hasManager) {
      setPanels((before) => {
        const open = before.get(adding);
        if (open !== undefined && open !== "mise") return before;
        return new Map(before).set(adding, "install");
      });
    }
    addingHadManager.current = hasManager;
  }, [adding, runtimes]);

  const setPanel = (lang: string, panel: Panel | null) =>
    setPanels((before) => {
      const next = new Map(before);
      if (panel === null) next.delete(lang);
      else next.set(lang, panel);
      return next;
    });

  const on: CardActions = {
    run: (lang, action, version) => {
      api.runtimesRun(lang, action, version).catch(fail);
    },
    upgrade: (change) => {
      api.runtimesUpgrade(change.lang, change.from, change.to).catch(fail);
    },
  };

  const startAdding = (runtime: Runtime) => {
    addingHadManager.current = runtime.manager !== null;
    setAdding(runtime.id);
    setPanel(runtime.id, runtime.manager !== null ? "install" : "mise");
  };

  const scanning = scans > 0;
  const banner = error !== null && <div className="banner error">{error}</div>;

  // Before the first answer only the scanning text, and the failure that keeps it there.
  if (runtimes === null) {
    return (
      <div className="rt">
        <div className="empty">{t("rt.scanning")}</div>
        {banner}
      </div>
    );
  }

  const busy = job?.running === true;
  const shown = runtimes.filter((r) => !r.addable || r.id === adding);
  const chips = runtimes.filter((r) => r.addable && r.id !== adding);

  return (
    <div className="rt">
      <div className="rt-head">
        {autoApply ? <AutoApplyBlock record={autoApply} onChanged={fetchAutoApply} /> : <span className="spacer" />}
        <button type="button" className="btn rt-rescan" disabled={scanning} onClick={() => void scan(true)}>
          {t(scanning ? "rt.scanning" : "rt.rescan")}
        </button>
      </div>
      {banner}
      {shown.length === 0 ? (
        <div className="empty">{t("rt.none")}</div>
      ) : (
        <div className="rt-cards">
          {shown.map((runtime) => (
            <Card
              key={runtime.id}
              runtime={runtime}
              job={job}
              busy={busy}
              autoApply={autoApply?.on === true}
              isAdding={runtime.id === adding}
              panel={panels.get(runtime.id) ?? null}
              setPanel={(panel) => setPanel(runtime.id, panel)}
              updates={updates}
              on={on}
              onCloseAdding={() => setAdding(null)}
              onDismissJob={() => setJob(null)}
              onSaved={() => void scan(false)}
            />
          ))}
        </div>
      )}
      {chips.length > 0 && (
        <div className="rt-add">
          <h3>{t("rt.add.title")}</h3>
          <div className="row tight">
            {chips.map((runtime) => (
              <button
                key={runtime.id}
                type="button"
                className="chip"
                data-lang={runtime.id}
                onClick={() => startAdding(runtime)}
              >
                + {runtime.name}
              </button>
            ))}
          </div>
          <div className="muted small">{t("rt.add.hint")}</div>
        </div>
      )}
      <div className="muted small rt-footnote">{t("rt.footnote")}</div>
    </div>
  );
}

// Takes away the folders Corvantis put on PATH, as long as they are still listed as its own.
function UndoAdded({ onSaved }: { onSaved: () => void }) {
  const { t } = useLanguage();
  const [error, setError] = useState<string | null>(null);
  const undo = () =>
    api.runtimesShellUndo().then(
      () => onSaved(),
      (failure) => setError(errorText(failure)),
    );
  return (
    <>
      <button type="button" className="btn link small rt-undo-added" onClick={() => void undo()}>
        {t("rt.fix.undoPath")}
      </button>
      {error !== null && <div className="banner error">{error}</div>}
    </>
  );
}
