import { useLayoutEffect, useRef, useState } from "react";
import { focusLost } from "../components/modal";
import { PLATFORM } from "../format/platform";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { homeShortened, issueKey, noticeText } from "./format";
import { InstallPicker, MisePanel } from "./InstallPicker";
import { JobPanel } from "./JobPanel";
import type { Runtime, RuntimeJob, VersionChange } from "./records";
import { FixPanel, ProjectPanel } from "./ShellPanels";
import { VersionRow, type CardActions } from "./VersionRow";

export type Panel = "install" | "mise" | "project" | "fix";

export interface RuntimeCardProps {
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
}

// One language: its manager, what new terminals run, its problem and notices, the job running
// on it, and its versions or the offer of a manager.
export function RuntimeCard(props: RuntimeCardProps) {
  const { runtime, job, autoApply, isAdding, panel, setPanel, onDismissJob, onSaved } = props;
  const ownJob = job !== null && job.lang === runtime.id ? job : null;
  const ownJobRunning = ownJob?.running === true;
  const opener = usePanelFocus(panel);
  return (
    <section
      className="rt-card"
      data-lang={runtime.id}
      onKeyDown={(e) => {
        // Escape closes the open panel (the picker, a form) and nothing else.
        if (e.key !== "Escape" || panel === null || e.defaultPrevented) return;
        e.preventDefault();
        e.stopPropagation();
        setPanel(null);
        opener.current?.focus();
      }}
    >
      <CardHead runtime={runtime} isAdding={isAdding} ownJobRunning={ownJobRunning} onClose={props.onCloseAdding} />
      <ActiveLine runtime={runtime} />
      {runtime.issue && <IssueBanner runtime={runtime} onFix={() => setPanel(panel === "fix" ? null : "fix")} />}
      <Notices runtime={runtime} />
      {runtime.pathAdded && runtime.issue === null && panel !== "fix" && (
        <UndoAdded lang={runtime.id} name={runtime.name} onSaved={onSaved} />
      )}
      {panel === "fix" && (
        <FixPanel lang={runtime.id} name={runtime.name} onClose={() => setPanel(null)} onSaved={onSaved} />
      )}
      {ownJob && <JobPanel runtime={runtime} job={ownJob} autoApply={autoApply} onDismiss={onDismissJob} />}
      {runtime.manager !== null ? (
        <ManagedVersions {...props} manager={runtime.manager} />
      ) : runtime.installManager !== null ? (
        !ownJobRunning && <ManagerOffer {...props} />
      ) : (
        <ReadOnly />
      )}
    </section>
  );
}

// The control that opened the card's panel, which takes the focus back when the panel closes
// and leaves nothing holding it.
function usePanelFocus(panel: Panel | null) {
  const opener = useRef<HTMLElement | null>(null);
  const before = useRef(panel);
  useLayoutEffect(() => {
    const was = before.current;
    before.current = panel;
    const at = document.activeElement;
    if (panel !== null && panel !== was) opener.current = at instanceof HTMLElement && at !== document.body ? at : null;
    else if (panel === null && was !== null && focusLost()) {
      if (opener.current?.isConnected) opener.current.focus();
    }
  }, [panel]);
  return opener;
}

function CardHead({
  runtime,
  isAdding,
  ownJobRunning,
  onClose,
}: {
  runtime: Runtime;
  isAdding: boolean;
  ownJobRunning: boolean;
  onClose: () => void;
}) {
  const { t } = useLanguage();
  return (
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
          <button type="button" className="btn rt-close-adding" onClick={onClose}>
            {t("common.close")}
          </button>
        </>
      )}
    </header>
  );
}

// What a new terminal runs for the language.
function ActiveLine({ runtime }: { runtime: Runtime }) {
  const { t } = useLanguage();
  return (
    <div className="rt-active">
      <span className="muted">{t("rt.terminalUses")}</span>
      {runtime.active ? (
        <>
          {runtime.active.error !== null ? (
            <span className="rt-not-starting error-text">
              {runtime.active.error === "" && runtime.active.exitStatus !== null
                ? t("rt.notStarting.status", { status: runtime.active.exitStatus })
                : t("rt.notStarting", { error: runtime.active.error })}
            </span>
          ) : (
            <b>{runtime.active.version}</b>
          )}
          <code className="rt-path" title={runtime.active.path}>
            {homeShortened(runtime.active.path)}
          </code>
        </>
      ) : (
        <span className="muted">{t("rt.notOnPath")}</span>
      )}
    </div>
  );
}

function IssueBanner({ runtime, onFix }: { runtime: Runtime; onFix: () => void }) {
  const { t } = useLanguage();
  const issue = runtime.issue;
  if (!issue) return null;
  return (
    <div className="banner warn rt-issue">
      <span className="rt-issue-text">
        {t(issueKey(issue.kind, PLATFORM.isWindows), {
          active: runtime.active && runtime.active.error === null ? runtime.active.version : t("rt.nothing"),
          expected: issue.expected,
          manager: runtime.manager ?? "",
        })}
      </span>
      {issue.fix.length > 0 && (
        <button type="button" className="btn rt-fix-toggle" onClick={onFix}>
          {t("rt.fix")}
        </button>
      )}
    </div>
  );
}

// What the card says about how it was read, in the user's words.
function Notices({ runtime }: { runtime: Runtime }) {
  const { t } = useLanguage();
  return runtime.notices.map((notice) => {
    const { key, values } = noticeText(notice);
    return (
      <div key={`${notice.code} ${notice.program} ${notice.cause ?? ""}`} className="banner info rt-notice">
        {t(key, values)}
      </div>
    );
  });
}

// A language with a manager: its installed versions, and the install and project panels.
function ManagedVersions({
  runtime,
  manager,
  busy,
  autoApply,
  panel,
  setPanel,
  updates,
  on,
}: RuntimeCardProps & { manager: string }) {
  const { t } = useLanguage();
  const toggle = (which: Panel) => setPanel(panel === which ? null : which);
  const preferred = runtime.installed.find((v) => v.isDefault)?.version ?? null;
  return (
    <>
      {runtime.installed.length === 0 ? (
        <div className="muted small">{t("rt.noneInstalled", { manager })}</div>
      ) : (
        <ul className="rt-list" role="list">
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
          onClose={() => setPanel(null)}
        />
      )}
      {panel === "project" && <ProjectPanel runtime={runtime} preferred={preferred} autoApply={autoApply} />}
    </>
  );
}

// A language without a manager that one could manage: the offer to install it.
function ManagerOffer({ runtime, busy, isAdding, panel, setPanel, on }: RuntimeCardProps) {
  const { t } = useLanguage();
  return (
    <>
      {!isAdding && <ReadOnly />}
      <div className="row tight">
        <button
          type="button"
          className="btn rt-mise-offer"
          disabled={busy}
          onClick={() => setPanel(panel === "mise" ? null : "mise")}
        >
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
  );
}

function ReadOnly() {
  const { t } = useLanguage();
  return <div className="muted small rt-read-only">{t("rt.readOnly")}</div>;
}

// Takes away the folders Corvantis put on PATH for this language, as long as they are still
// listed as its own; another language's fix stays.
function UndoAdded({ lang, name, onSaved }: { lang: string; name: string; onSaved: () => void }) {
  const { t } = useLanguage();
  const [error, setError] = useState<string | null>(null);
  // The tab scans again once the change is made, even when this link has gone by then.
  const undo = () =>
    api.runtimesShellUndo(lang).then(
      () => onSaved(),
      (failure) => setError(errorText(failure)),
    );
  return (
    <>
      <button type="button" className="btn link small rt-undo-added" onClick={() => void undo()}>
        {t("rt.fix.undoPath", { name })}
      </button>
      {error !== null && <div className="banner error">{error}</div>}
    </>
  );
}
