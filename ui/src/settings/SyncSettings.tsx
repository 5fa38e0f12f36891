import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type RefObject } from "react";
import { focusLost } from "../components/modal";
import { relativeTime } from "../format/time";
import { useLanguage, type Translate } from "../i18n/language";
import { useSyncStatus } from "../main/subscriptions";
import { statusErrorText } from "../main/SyncFooter";
import { api } from "../shell/commands";
import { errorText, failureCode, reasonText } from "../shell/errors";
import { useNativeQuery } from "../shell/native_query";
import type { SyncStatus } from "../shell/records";
import { isSyncSetup, keyringTrouble } from "./records";
import { forgetSetup, keepSetup, useKeptSetup } from "./setup_memory";
import { syncView, type SyncStep } from "./sync_view";

// What the views share: the busy flag, the error of the last action, and the two operations.
interface Actions {
  busy: boolean;
  error: string | null;
  setStep: (step: SyncStep) => void;
  run: (operation: () => Promise<unknown>, then?: (answer: unknown) => void) => void;
}

// The failures whose code alone says what went wrong, in the user's language.
const WORDED: Record<string, string> = {
  network: "sync.error.networkTry",
  bad_code: "sync.error.badCode",
  wrong_secret: "sync.error.wrongSecret",
  already_initialized: "sync.error.alreadySetUp",
  not_initialized: "sync.error.notSetUp",
  auth: "sync.error.auth",
};

// A failed sync action's text: the keyring's in the user's language around the native detail;
// a failure with a reason this page knows in its sentence; a service out of reach, a wrong
// secret and the other failures a code names in the user's language alone (a transport's own
// words and a reason's detail are in the log).
function syncErrorText(failure: unknown, t: Translate): string {
  const code = failureCode(failure);
  if (code === "keyring") return t("sync.keyring.failed", { error: errorText(failure) });
  const worded = reasonText(failure);
  if (worded !== undefined) return worded;
  const key = code === undefined ? undefined : WORDED[code];
  return key !== undefined ? t(key) : errorText(failure);
}

// The sync section: the status and its controls, or the set-up views of a computer without
// sync. Passphrases, codes and keys are sent as typed and kept nowhere but in the inputs.
export function SyncSettings() {
  const { t } = useLanguage();
  const status = useSyncStatus();
  const setup = useKeptSetup();
  const [step, setStepValue] = useState<SyncStep>(() => (setup ? "done" : "start"));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const native = useNativeQuery();
  // The form left by Back or Escape, whose button on the start view takes the focus again.
  const [leftForm, setLeftForm] = useState<SyncStep | null>(null);

  const actions: Actions = {
    busy,
    error,
    setStep: (next) => {
      setError(null);
      setLeftForm(next === "start" ? step : null);
      setStepValue(next);
    },
    run: (operation, then) => {
      setBusy(true);
      setError(null);
      native
        .whileMounted(operation())
        .then(
          (answer) => then?.(answer),
          (failure) => setError(syncErrorText(failure, t)),
        )
        .finally(() => setBusy(false));
    },
  };

  switch (syncView(status, setup ? "done" : step, setup)) {
    case "none":
      return null;
    case "done":
      return (
        setup && (
          <SyncSetupDone
            setup={setup}
            onDone={() => {
              forgetSetup();
              actions.setStep("start");
            }}
          />
        )
      );
    case "create":
      return <SyncCreateForm actions={actions} />;
    case "join":
      return <SyncJoinForm actions={actions} />;
    case "start":
      return <SyncStart notice={status?.notice ?? null} actions={actions} cameFrom={leftForm} />;
    case "unlock":
      return <SyncUnlockForm actions={actions} />;
    default:
      return status ? <SyncPanel status={status} actions={actions} /> : null;
  }
}

// Escape leaves a set-up form as its Back button does, unless an action of it is under way.
function backOnEscape(actions: Actions) {
  return (e: KeyboardEvent) => {
    if (e.key !== "Escape" || actions.busy) return;
    e.preventDefault();
    e.stopPropagation();
    actions.setStep("start");
  };
}

// A form's buttons are switched off while its action runs, and WebKit drops the focus of the one
// that was pressed: once the action is over, a focus that went nowhere comes back to the form's
// button that sends (or its first field), where Enter and Escape reach the form again.
function useFocusBack(busy: boolean, form: RefObject<HTMLElement | null>) {
  const wasBusy = useRef(busy);
  useEffect(() => {
    const was = wasBusy.current;
    wasBusy.current = busy;
    if (!was || busy || !focusLost()) return;
    const holder = form.current;
    const sends = holder?.querySelector<HTMLElement>(".btn.primary:not(:disabled), .btn.danger:not(:disabled)");
    (sends ?? holder?.querySelector<HTMLElement>("input"))?.focus();
  }, [busy, form]);
}

function Banner({ error }: { error: string | null }) {
  return error !== null ? <div className="banner error">{error}</div> : null;
}

// Copies a secret the page shows: kept out of every clipboard history, ours included.
export function CopyButton({ text }: { text: string }) {
  const { t } = useLanguage();
  const [copied, setCopied] = useState(false);
  const native = useNativeQuery();
  return (
    <button
      type="button"
      className="btn"
      onClick={() =>
        native.whileMounted(api.clipboardWrite(text, true)).then(
          () => setCopied(true),
          () => {},
        )
      }
    >
      {t(copied ? "common.copied" : "common.copy")}
    </button>
  );
}

function SyncPanel({ status, actions }: { status: SyncStatus; actions: Actions }) {
  const { t, tn } = useLanguage();
  const report = status.lastReport;
  const keyring = keyringTrouble(status);
  return (
    <div className="sync-panel">
      <dl>
        <dt>{t("sync.status")}</dt>
        <dd>
          <span className={`sync-state ${status.state}`}>{t(`sync.state.${status.state}`)}</span>
          {typeof status.lastSyncAt === "number" && (
            <span className="muted">{t("sync.lastSync", { time: relativeTime(status.lastSyncAt) })}</span>
          )}
        </dd>
        {typeof status.lastError === "string" && keyring === undefined && (
          <>
            <dt>{t("sync.lastError")}</dt>
            <dd>
              <span className="error-text">{statusErrorText(status, t)}</span>
            </dd>
          </>
        )}
        {report && (
          <>
            <dt>{t("sync.lastRound")}</dt>
            <dd>
              {`↓ ${report.pulled} · ↑ ${report.pushed}`}
              {report.conflicts > 0 && tn("sync.conflicts", report.conflicts)}
            </dd>
          </>
        )}
        <dt>{t("sync.cloud.code")}</dt>
        <dd>
          <SyncCodeReveal />
        </dd>
      </dl>
      {keyring !== undefined && <div className="banner info sync-keyring">{t(`sync.keyring.${keyring}`)}</div>}
      <Banner error={actions.error} />
      <div className="row">
        {keyring !== undefined && keyring !== "waiting" ? (
          <button type="button" className="btn primary" onClick={() => api.syncNow().catch(() => {})}>
            {t("sync.keyring.retry")}
          </button>
        ) : (
          <button
            type="button"
            className="btn"
            disabled={actions.busy || keyring !== undefined}
            onClick={() => api.syncNow().catch(() => {})}
          >
            {t("sync.now")}
          </button>
        )}
        <SyncDisconnectControl actions={actions} />
      </div>
      <p className="muted small">{t("sync.e2e")}</p>
    </div>
  );
}

function SyncCodeReveal() {
  const { t } = useLanguage();
  const [code, setCode] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const native = useNativeQuery();
  if (code !== null) {
    return (
      <div className="sync-code-row">
        <code className="sync-code">{code}</code>
        <CopyButton text={code} />
        <small className="muted">{t("sync.cloud.codeHint")}</small>
      </div>
    );
  }
  return (
    <>
      <button
        type="button"
        className="btn"
        onClick={() =>
          native.latest(api.syncCode()).then(
            (answer) => {
              if (typeof answer === "string") {
                setError(null);
                setCode(answer);
              }
            },
            (failure) => setError(errorText(failure)),
          )
        }
      >
        {t("sync.cloud.showCode")}
      </button>
      {error !== null && <small className="error-text"> {error}</small>}
    </>
  );
}

function SyncDisconnectControl({ actions }: { actions: Actions }) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  const [deleteCloud, setDeleteCloud] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useFocusBack(actions.busy, box);
  if (!open) {
    return (
      <button type="button" className="btn" onClick={() => setOpen(true)}>
        {t("sync.disconnect")}
      </button>
    );
  }
  return (
    <div className="disconnect-box" ref={box}>
      <p className="muted">{t("sync.disconnect.confirm")}</p>
      <label className="switch">
        <input type="checkbox" checked={deleteCloud} onChange={(e) => setDeleteCloud(e.target.checked)} />{" "}
        {t("sync.disconnect.deleteCloud")}
      </label>
      <div className="row tight">
        <button
          type="button"
          className="btn danger"
          disabled={actions.busy}
          onClick={() => actions.run(() => api.syncDisconnect(deleteCloud))}
        >
          {t(deleteCloud ? "sync.disconnect.deleteButton" : "sync.disconnect.button")}
        </button>
        <button type="button" className="btn" onClick={() => setOpen(false)}>
          {t("common.cancel")}
        </button>
      </div>
    </div>
  );
}

function SyncUnlockForm({ actions }: { actions: Actions }) {
  const { t } = useLanguage();
  const [secret, setSecret] = useState("");
  const form = useRef<HTMLFormElement>(null);
  useFocusBack(actions.busy, form);
  const disabled = actions.busy || secret === "";
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!disabled) actions.run(() => api.syncUnlock(secret));
  };
  return (
    <form className="sync-form" onSubmit={submit} ref={form}>
      <h3>{t("sync.unlock.title")}</h3>
      <p className="muted">{t("sync.unlock.intro")}</p>
      <label className="field">
        {t("sync.unlock.label")}
        <input type="password" autoFocus value={secret} onChange={(e) => setSecret(e.target.value)} />
      </label>
      <Banner error={actions.error} />
      <div className="row">
        <button type="submit" className="btn primary" disabled={disabled}>
          {t(actions.busy ? "sync.unlock.busy" : "sync.unlock.button")}
        </button>
      </div>
    </form>
  );
}

function SyncStart({
  notice,
  actions,
  cameFrom,
}: {
  notice: string | null;
  actions: Actions;
  cameFrom: SyncStep | null;
}) {
  const { t } = useLanguage();
  const start = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (cameFrom !== null) start.current?.querySelector<HTMLElement>(`[data-step="${cameFrom}"]`)?.focus();
  }, [cameFrom]);
  // A build without a sync service says so once; its buttons say why they are off.
  const noService = notice === "no_service";
  const why = noService ? t("sync.notice.noServiceWhy") : undefined;
  return (
    <div className="sync-form" ref={start}>
      {notice === "bucket_removed" && <div className="banner info">{t("sync.notice.bucketRemoved")}</div>}
      {noService && <div className="banner info sync-no-service">{t("sync.notice.noService")}</div>}
      <p>{t("sync.cloud.intro")}</p>
      <div className="row">
        <button
          type="button"
          className="btn primary"
          disabled={noService}
          title={why}
          data-step="enable"
          onClick={() => actions.setStep("enable")}
        >
          {t("sync.cloud.enable")}
        </button>
        <button
          type="button"
          className="btn"
          disabled={noService}
          title={why}
          data-step="join"
          onClick={() => actions.setStep("join")}
        >
          {t("sync.cloud.haveCode")}
        </button>
      </div>
      <p className="muted small">{t("sync.e2e")}</p>
    </div>
  );
}

// The passphrase's length is that of a web text (UTF-16 units); the native side counts
// characters and answers a too-short one with its own message.
const PASSPHRASE_MIN = 8;

function SyncCreateForm({ actions }: { actions: Actions }) {
  const { t } = useLanguage();
  const [pass, setPass] = useState("");
  const [repeat, setRepeat] = useState("");
  const form = useRef<HTMLFormElement>(null);
  useFocusBack(actions.busy, form);
  const mismatch = repeat !== "" && repeat !== pass;
  const disabled = actions.busy || pass.length < PASSPHRASE_MIN || pass !== repeat;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (disabled || mismatch) return;
    actions.run(
      () => api.syncEnable(pass),
      (answer) => {
        if (isSyncSetup(answer)) keepSetup({ syncCode: answer.syncCode, recoveryKey: answer.recoveryKey });
      },
    );
  };
  return (
    <form className="sync-form" onSubmit={submit} onKeyDown={backOnEscape(actions)} ref={form}>
      <h3>{t("sync.create.title")}</h3>
      <p className="muted">{t("sync.create.intro")}</p>
      <label className="field">
        {t("sync.create.pass")}
        <input type="password" autoFocus value={pass} onChange={(e) => setPass(e.target.value)} />
      </label>
      <label className="field">
        {t("sync.create.repeat")}
        <input type="password" value={repeat} onChange={(e) => setRepeat(e.target.value)} />
      </label>
      {mismatch && <small className="error-text">{t("sync.create.mismatch")}</small>}
      <Banner error={actions.error} />
      <div className="row">
        <button type="submit" className="btn primary" disabled={disabled}>
          {t(actions.busy ? "sync.cloud.enabling" : "sync.cloud.enable")}
        </button>
        <button type="button" className="btn" onClick={() => actions.setStep("start")}>
          {t("sync.back")}
        </button>
      </div>
    </form>
  );
}

function SyncSetupDone({ setup, onDone }: { setup: { syncCode: string; recoveryKey: string }; onDone: () => void }) {
  const { t } = useLanguage();
  const [saved, setSaved] = useState(false);
  return (
    <div className="sync-form">
      <h3>{t("sync.done.title")}</h3>
      <p>{t("sync.done.code")}</p>
      <div className="sync-code-row">
        <code className="sync-code">{setup.syncCode}</code>
        <CopyButton text={setup.syncCode} />
      </div>
      <p>{t("sync.recovery.intro")}</p>
      <pre className="recovery-key">{setup.recoveryKey}</pre>
      <div className="row">
        <CopyButton text={setup.recoveryKey} />
      </div>
      <label className="switch">
        <input type="checkbox" checked={saved} onChange={(e) => setSaved(e.target.checked)} />{" "}
        {t("sync.recovery.saved")}
      </label>
      <div className="row">
        <button type="button" className="btn primary" disabled={!saved} onClick={onDone}>
          {t("sync.recovery.done")}
        </button>
      </div>
    </div>
  );
}

function SyncJoinForm({ actions }: { actions: Actions }) {
  const { t } = useLanguage();
  const [code, setCode] = useState("");
  const [secret, setSecret] = useState("");
  const form = useRef<HTMLFormElement>(null);
  useFocusBack(actions.busy, form);
  const disabled = actions.busy || code.trim() === "" || secret === "";
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (disabled) return;
    actions.run(
      () => api.syncJoin(code, secret),
      () => actions.setStep("start"),
    );
  };
  return (
    <form className="sync-form" onSubmit={submit} onKeyDown={backOnEscape(actions)} ref={form}>
      <h3>{t("sync.join.title")}</h3>
      <p className="muted">{t("sync.join.intro")}</p>
      <label className="field">
        {t("sync.cloud.code")}
        <input
          type="text"
          autoFocus
          spellCheck={false}
          placeholder="CV1-XXXXXX-XXXXXX-…"
          value={code}
          onChange={(e) => setCode(e.target.value)}
        />
      </label>
      <label className="field">
        {t("sync.unlock.label")}
        <input type="password" value={secret} onChange={(e) => setSecret(e.target.value)} />
      </label>
      <Banner error={actions.error} />
      <div className="row">
        <button type="submit" className="btn primary" disabled={disabled}>
          {t(actions.busy ? "sync.join.busy" : "sync.join.button")}
        </button>
        <button type="button" className="btn" onClick={() => actions.setStep("start")}>
          {t("sync.back")}
        </button>
      </div>
    </form>
  );
}
