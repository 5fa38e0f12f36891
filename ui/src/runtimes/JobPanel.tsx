import { PLATFORM } from "../format/platform";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { reasonText } from "../shell/errors";
import { appliedHint, fromText, isInPlaceUpdate, versionText } from "./format";
import type { Runtime, RuntimeJob } from "./records";

function resultKey(job: RuntimeJob): string {
  if (job.cancelled) return "rt.job.cancelled";
  if (job.action === "install_manager") return "rt.job.doneManager";
  if (isInPlaceUpdate(job)) return "rt.job.doneUpdate";
  if (job.action === "upgrade") return "rt.job.doneUpgrade";
  return "rt.job.done";
}

// A card's version-change job: while it runs, what it does, its progress and the tool's last
// line with Cancel; once ended, how it ended until the user closes it.
export function JobPanel({
  runtime,
  job,
  autoApply,
  onDismiss,
}: {
  runtime: Runtime;
  job: RuntimeJob;
  autoApply: boolean;
  onDismiss: () => void;
}) {
  const { t } = useLanguage();
  const values = {
    name: runtime.name,
    version: versionText(job.version, runtime.installed),
    from: fromText(job, runtime.installed),
  };
  if (job.running) {
    const percent = typeof job.percent === "number" ? job.percent : null;
    return (
      <div className="rt-job">
        <div className="rt-job-head">
          <span>{t(isInPlaceUpdate(job) ? "rt.job.update" : `rt.job.${job.action}`, values)}</span>
          {percent !== null && <span className="muted rt-percent">{Math.round(percent)}%</span>}
          <span className="spacer" />
          <button type="button" className="btn" onClick={() => api.runtimesCancel().catch(() => {})}>
            {t("common.cancel")}
          </button>
        </div>
        <div className={percent === null ? "rt-progress indeterminate" : "rt-progress"}>
          <div
            className="rt-bar"
            style={percent === null ? undefined : { width: `${Math.min(100, Math.max(0, percent))}%` }}
          />
        </div>
        {job.line !== "" && <code className="rt-job-line">{job.line}</code>}
      </div>
    );
  }
  const hint =
    job.action === "set_default" && !job.error && !job.cancelled
      ? appliedHint(runtime.manager, PLATFORM.isWindows, autoApply, runtime.switches)
      : null;
  // A failure with a reason reads in the user's words; its English detail is in the log.
  const worded = job.error ? reasonText(job) : undefined;
  return (
    <div className={job.error ? "banner error rt-job-done" : "banner info rt-job-done"}>
      <span className="rt-result">
        {job.signal !== null ? (
          t("rt.job.killed", { signal: job.signal })
        ) : job.error ? (
          <>
            {t("rt.job.failed")}: {worded !== undefined ? worded : <code className="rt-job-line">{job.error}</code>}
          </>
        ) : (
          <>
            {t(resultKey(job), values)}
            {hint && (
              <>
                <br />
                <small className="small">{t(hint)}</small>
              </>
            )}
          </>
        )}
      </span>
      <button type="button" className="btn" onClick={onDismiss}>
        {t("common.close")}
      </button>
    </div>
  );
}
