import { memo, useLayoutEffect, useRef } from "react";
import { Icon } from "../components/Icon";
import { focusLost } from "../components/modal";
import { useLanguage } from "../i18n/language";
import { rowKey } from "./filter";
import type { PortEntry } from "./records";

// What a row is doing; a row without an entry is in its normal state.
export type Action = { state: "confirm" } | { state: "working"; text: string } | { state: "stubborn" };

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

export interface RowActions {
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
    const cell = useRef<HTMLTableCellElement>(null);
    const asking = action?.state === "confirm" || action?.state === "stubborn";
    // A question in the row takes the focus on its safe answer, and once it is answered the
    // focus the vanished buttons had goes back to the one that asked.
    const askedBefore = useRef(false);
    useLayoutEffect(() => {
      const was = askedBefore.current;
      askedBefore.current = asking;
      if (asking) cell.current?.querySelector<HTMLElement>(".btn:not(.danger)")?.focus();
      // The question's buttons may be reused for the row's own ones, so a focus still in the cell counts as lost.
      else if (was && action === undefined && (focusLost() || cell.current?.contains(document.activeElement))) {
        cell.current?.querySelector<HTMLElement>(".btn.danger")?.focus();
      }
    }, [asking, action]);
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
        <td
          className="actions"
          ref={cell}
          onKeyDown={(e) => {
            if (e.key !== "Escape" || !asking) return;
            e.preventDefault();
            e.stopPropagation();
            on.normal(key);
          }}
        >
          <Actions row={row} action={action} on={on} />
        </td>
      </tr>
    );
  },
  (before, after) => before.action === after.action && before.on === after.on && sameEntry(before.row, after.row),
);

// The table of the listed rows, each with its action state.
export function PortTable({
  rows,
  actions,
  on,
}: {
  rows: readonly PortEntry[];
  actions: ReadonlyMap<string, Action>;
  on: RowActions;
}) {
  const { t } = useLanguage();
  return (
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
        {rows.map((row) => (
          <PortRow key={rowKey(row)} row={row} action={actions.get(rowKey(row))} on={on} />
        ))}
      </tbody>
    </table>
  );
}
