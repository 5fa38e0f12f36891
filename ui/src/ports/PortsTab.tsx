import { memo, useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "../components/Icon";
import { useLanguage } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { isWindowVisible } from "../shell/bridge";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { filterRows, rowKey } from "./filter";
import type { PortEntry } from "./records";
import "./ports.css";
import { focusUnlessOnTabs } from "../main/tab_keys";

export const SCAN_EVERY_MS = 2000;
export const TOAST_MS = 2500;
export const POLL_MS = 250;
export const WATCH_MS = 3000;
export const WATCH_FORCED_MS = 1000;

// What a row is doing; a row without an entry is in its normal state.
type Action = { state: "confirm" } | { state: "working"; text: string } | { state: "stubborn" };

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function Owner({ row }: { row: PortEntry }) {
  const { t } = useLanguage();
  if (row.container) {
    return (
      <>
        <div>
          <Icon name="box" size={14} className="container-icon" /> <b>{row.container.name}</b>{" "}
          <span className="muted">→ :{row.container.privatePort}</span>
        </div>
        <div className="cmd" title={row.container.image}>
          {row.container.image}
        </div>
      </>
    );
  }
  if (row.pid === null) {
    return (
      <>
        <div>{row.user ?? t("ports.unknown")}</div>
        <div className="cmd">{t("ports.hidden")}</div>
      </>
    );
  }
  return (
    <>
      <div>
        <b>{row.process ?? "?"}</b>
        {row.user !== null && (
          <>
            {" "}
            · <span className="muted">{row.user}</span>
          </>
        )}
      </div>
      {row.cmdline && (
        <div className="cmd" title={row.cmdline}>
          <bdi dir="ltr">{row.cmdline}</bdi>
        </div>
      )}
    </>
  );
}

interface RowActions {
  open: (row: PortEntry) => void;
  copy: (text: string, what: string) => void;
  confirm: (key: string) => void;
  normal: (key: string) => void;
  stop: (row: PortEntry, force: boolean) => void;
}

function Actions({ row, action, on }: { row: PortEntry; action: Action | undefined; on: RowActions }) {
  const { t } = useLanguage();
  const key = rowKey(row);
  const name = row.process ?? t("ports.process");
  if (action?.state === "working") return <span className="muted">{action.text}</span>;
  if (action?.state === "confirm") {
    return (
      <>
        <span className="muted">{row.container ? t("ports.confirmStop") : t("ports.confirmKill", { name })}</span>
        <button type="button" className="btn danger" onClick={() => on.stop(row, false)}>
          {t(row.container ? "ports.stop" : "ports.kill")}
        </button>
        <button type="button" className="btn" onClick={() => on.normal(key)}>
          {t("common.cancel")}
        </button>
      </>
    );
  }
  if (action?.state === "stubborn") {
    return (
      <>
        <span className="muted">{t("ports.stillRunning")}</span>
        <button type="button" className="btn danger" onClick={() => on.stop(row, true)}>
          {t("ports.forceKill")}
        </button>
        <button type="button" className="btn" onClick={() => on.normal(key)}>
          {t("ports.leaveIt")}
        </button>
      </>
    );
  }
  return (
    <>
      <button type="button" className="btn quiet" onClick={() => on.open(row)}>
        {t("ports.open")}
      </button>
      {row.pid !== null && (
        <button type="button" className="btn quiet" onClick={() => on.copy(String(row.pid), t("ports.what.pid"))}>
          {t("ports.copyPid")}
        </button>
      )}
      {row.cmdline && (
        <button type="button" className="btn quiet" onClick={() => on.copy(row.cmdline ?? "", t("ports.what.command"))}>
          {t("ports.copyCmd")}
        </button>
      )}
      {(row.pid !== null || row.container) && (
        <button type="button" className="btn danger" onClick={() => on.confirm(key)}>
          {t(row.container ? "ports.stop" : "ports.kill")}
        </button>
      )}
    </>
  );
}

function sameStrings(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

function sameEntry(a: PortEntry, b: PortEntry): boolean {
  return (
    a.port === b.port &&
    a.pid === b.pid &&
    a.process === b.process &&
    a.cmdline === b.cmdline &&
    a.user === b.user &&
    sameStrings(a.addrs, b.addrs) &&
    (a.container === b.container ||
      (a.container !== null &&
        b.container !== null &&
        a.container.id === b.container.id &&
        a.container.name === b.container.name &&
        a.container.image === b.container.image &&
        a.container.privatePort === b.container.privatePort))
  );
}

// A scan answers new records every 2 s, mostly the same as before: a row is drawn again only
// when its content or its action state changed. The handlers are the tab's latest through `on`.
const PortRow = memo(
  function PortRow({ row, action, on }: { row: PortEntry; action: Action | undefined; on: RowActions }) {
    const key = rowKey(row);
    return (
      <tr data-key={key}>
        <td className="port">
          <b className="port-tag">{row.port}</b>
          <div className="addrs">
            <bdi dir="ltr">{row.addrs.join(" · ")}</bdi>
          </div>
        </td>
        <td className="owner">
          <Owner row={row} />
        </td>
        <td className="pid">{row.pid ?? "—"}</td>
        <td className="actions">
          <Actions row={row} action={action} on={on} />
        </td>
      </tr>
    );
  },
  (before, after) => before.action === after.action && before.on === after.on && sameEntry(before.row, after.row),
);

// The ports tab: the listening TCP ports and their owners, scanned while the window is shown,
// with open, copy and stop. Every stop is watched until the owner is gone or outlives it.
export function PortsTab({ focusSignal }: Pick<TabViewProps, "focusSignal">) {
  const { t } = useLanguage();
  const [rows, setRows] = useState<PortEntry[] | null>(null);
  const [filter, setFilter] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [toast, setToast] = useState<{ text: string; at: number } | null>(null);
  const [actions, setActions] = useState<ReadonlyMap<string, Action>>(new Map());
  const search = useRef<HTMLInputElement>(null);
  const gone = useRef(false);

  const setAction = useCallback((key: string, action: Action | null) => {
    setActions((before) => {
      if (action === null && !before.has(key)) return before;
      const next = new Map(before);
      if (action === null) next.delete(key);
      else next.set(key, action);
      return next;
    });
  }, []);

  const fail = useCallback((failure: unknown) => {
    if (!gone.current) setError(errorText(failure));
  }, []);

  const scan = useCallback(() => {
    api.portsScan().then((answer) => {
      if (gone.current) return;
      const listed = Array.isArray(answer) ? (answer as PortEntry[]) : [];
      setRows(listed);
      setError(null);
      // An action state lasts as long as a row with its key is listed.
      const keys = new Set(listed.map(rowKey));
      setActions((before) => {
        if ([...before.keys()].every((key) => keys.has(key))) return before;
        return new Map([...before].filter(([key]) => keys.has(key)));
      });
    }, fail);
  }, [fail]);

  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);

  // On mount and on each focus signal: the filter takes the focus, then a scan.
  useEffect(() => {
    focusUnlessOnTabs(search.current);
    scan();
  }, [focusSignal, scan]);

  // The timer only asks; a hidden window never scans.
  useEffect(() => {
    const timer = setInterval(() => {
      isWindowVisible().then(
        (visible) => {
          if (visible === true && !gone.current) scan();
        },
        () => {},
      );
    }, SCAN_EVERY_MS);
    return () => clearInterval(timer);
  }, [scan]);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const showToast = (text: string) => setToast({ text, at: Date.now() });

  const stopProcess = async (row: PortEntry, force: boolean) => {
    const key = rowKey(row);
    const pid = row.pid;
    if (pid === null) return;
    setAction(key, { state: "working", text: t(force ? "ports.forceKilling" : "ports.stopping") });
    const failed = (failure: unknown) => {
      if (gone.current) return;
      setAction(key, null);
      fail(failure);
    };
    try {
      await api.portsKill(pid, force);
    } catch (failure) {
      failed(failure);
      return;
    }
    const deadline = Date.now() + (force ? WATCH_FORCED_MS : WATCH_MS);
    while (Date.now() < deadline) {
      let alive: unknown;
      try {
        alive = await api.portsIsAlive(pid);
      } catch (failure) {
        failed(failure);
        return;
      }
      if (gone.current) return;
      if (alive === false) {
        setAction(key, null);
        showToast(t("ports.stopped", { name: row.process ?? t("ports.process"), pid }));
        scan();
        return;
      }
      await sleep(POLL_MS);
      if (gone.current) return;
    }
    setAction(key, { state: "stubborn" });
  };

  const stopContainer = async (row: PortEntry) => {
    const key = rowKey(row);
    const container = row.container;
    if (!container) return;
    setAction(key, { state: "working", text: t("ports.stoppingContainer") });
    try {
      await api.portsStopContainer(container.id);
      if (!gone.current) showToast(t("ports.containerStopped", { name: container.name }));
    } catch (failure) {
      fail(failure);
    }
    if (gone.current) return;
    setAction(key, null);
    scan();
  };

  const latest = useRef<RowActions | null>(null);
  const [stableOn] = useState<RowActions>(() => ({
    open: (row) => latest.current?.open(row),
    copy: (text, what) => latest.current?.copy(text, what),
    confirm: (key) => latest.current?.confirm(key),
    normal: (key) => latest.current?.normal(key),
    stop: (row, force) => latest.current?.stop(row, force),
  }));
  latest.current = {
    open: (row) => {
      api.portsOpen(row.port).catch(fail);
    },
    copy: (text, what) => {
      api.clipboardWrite(text).then(() => {
        if (!gone.current) showToast(t("ports.copied", { what }));
      }, fail);
    },
    confirm: (key) => setAction(key, { state: "confirm" }),
    normal: (key) => setAction(key, null),
    stop: (row, force) => {
      if (row.container) void stopContainer(row);
      else void stopProcess(row, force);
    },
  };

  const shown = rows === null ? [] : filterRows(rows, filter);

  return (
    <div className="ports">
      <div className="toolbar">
        <input
          ref={search}
          className="search"
          type="search"
          value={filter}
          placeholder={t("ports.filter")}
          onChange={(e) => setFilter(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              setFilter("");
            }
          }}
        />
        <button type="button" className="btn rescan" title={t("ports.rescan")} onClick={scan}>
          <Icon name="refresh" />
        </button>
      </div>
      {error !== null && <div className="banner error">{error}</div>}
      {rows === null ? (
        <div className="empty">{t("ports.scanning")}</div>
      ) : shown.length === 0 ? (
        <div className="empty">{filter !== "" ? t("ports.nothingOn", { query: filter }) : t("ports.none")}</div>
      ) : (
        <table className="port-table">
          <thead>
            <tr>
              <th className="port">{t("ports.port")}</th>
              <th className="owner">{t("ports.owner")}</th>
              <th className="pid">{t("ports.pid")}</th>
              <th className="actions">
                <span className="visually-hidden">{t("ports.actions")}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {shown.map((row) => (
              <PortRow key={rowKey(row)} row={row} action={actions.get(rowKey(row))} on={stableOn} />
            ))}
          </tbody>
        </table>
      )}
      {toast && (
        <div className="toast" role="status">
          {toast.text}
        </div>
      )}
    </div>
  );
}
