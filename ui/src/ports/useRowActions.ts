import { useCallback, useEffect, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { failureCode } from "../shell/errors";
import type { NativeQuery } from "../shell/native_query";
import { rowKey } from "./filter";
import type { Action, RowActions } from "./PortRow";
import type { PortEntry } from "./records";

export const POLL_MS = 250;
export const WATCH_MS = 3000;
export const WATCH_FORCED_MS = 1000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface Tab {
  native: NativeQuery;
  // The rows of the last scan, or null before the first.
  rows: readonly PortEntry[] | null;
  scan: () => void;
  fail: (failure: unknown) => void;
  showToast: (text: string) => void;
}

// The rows' action states and what the rows' buttons do: open, copy and stop. Every stop is
// watched until the owner is gone or outlives it. `on` is the same object on every render, so
// a row redraws only when its own record or state changes; it calls the latest handlers.
export function useRowActions({ native, rows, scan, fail, showToast }: Tab): {
  actions: ReadonlyMap<string, Action>;
  on: RowActions;
} {
  const { t } = useLanguage();
  const [actions, setActions] = useState<ReadonlyMap<string, Action>>(new Map());

  const setAction = useCallback((key: string, action: Action | null) => {
    setActions((before) => {
      if (action === null && !before.has(key)) return before;
      const next = new Map(before);
      if (action === null) next.delete(key);
      else next.set(key, action);
      return next;
    });
  }, []);

  // An action state lasts as long as a row with its key is listed.
  useEffect(() => {
    if (rows === null) return;
    const keys = new Set(rows.map(rowKey));
    setActions((before) => {
      if ([...before.keys()].every((key) => keys.has(key))) return before;
      return new Map([...before].filter(([key]) => keys.has(key)));
    });
  }, [rows]);

  const stopProcess = async (row: PortEntry, force: boolean) => {
    const key = rowKey(row);
    const pid = row.pid;
    if (pid === null) return;
    setAction(key, { state: "working", text: t(force ? "ports.forceKilling" : "ports.stopping") });
    const failed = (failure: unknown) => {
      setAction(key, null);
      fail(failure);
    };
    const name = row.process ?? t("ports.process");
    try {
      await native.whileMounted(api.portsKill(pid, force, row.port, row.started));
    } catch (failure) {
      const code = failureCode(failure);
      // Refusals said in the user's words, of the row they were asked for.
      if (code === "permission_denied" || code === "invalid") {
        failed(t(code === "invalid" ? "ports.refused" : "ports.notYours", { name, pid }));
        return;
      }
      if (code !== "not_found") {
        failed(failure);
        return;
      }
      // The process the row showed has ended (its pid may be another's now): nothing was sent.
      setAction(key, null);
      showToast(t("ports.gone", { name, pid }));
      scan();
      return;
    }
    const deadline = Date.now() + (force ? WATCH_FORCED_MS : WATCH_MS);
    while (Date.now() < deadline) {
      let running: unknown;
      try {
        running = await native.whileMounted(api.portsIsAlive(pid, row.started));
      } catch (failure) {
        failed(failure);
        return;
      }
      if (running === false) {
        setAction(key, null);
        showToast(t("ports.stopped", { name, pid }));
        scan();
        return;
      }
      await native.whileMounted(sleep(POLL_MS));
    }
    setAction(key, { state: "stubborn" });
  };

  const stopContainer = async (row: PortEntry) => {
    const key = rowKey(row);
    const container = row.container;
    if (!container) return;
    setAction(key, { state: "working", text: t("ports.stoppingContainer") });
    try {
      await native.whileMounted(api.portsStopContainer(container.id));
      showToast(t("ports.containerStopped", { name: container.name }));
    } catch (failure) {
      fail(failure);
    }
    setAction(key, null);
    scan();
  };

  const latest = useRef<RowActions | null>(null);
  const [on] = useState<RowActions>(() => ({
    open: (row) => latest.current?.open(row),
    copy: (text, what) => latest.current?.copy(text, what),
    confirm: (key) => latest.current?.confirm(key),
    normal: (key) => latest.current?.normal(key),
    stop: (row, force) => latest.current?.stop(row, force),
  }));
  latest.current = {
    open: (row) => {
      native.whileMounted(api.portsOpen(row.port)).catch(fail);
    },
    copy: (text, what) => {
      native.whileMounted(api.clipboardWrite(text)).then(() => showToast(t("ports.copied", { what })), fail);
    },
    confirm: (key) => setAction(key, { state: "confirm" }),
    normal: (key) => setAction(key, null),
    stop: (row, force) => {
      if (row.container) void stopContainer(row);
      else void stopProcess(row, force);
    },
  };

  return { actions, on };
}
