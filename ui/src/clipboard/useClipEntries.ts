import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { Events, useEvent } from "../shell/events";
import { useNativeQuery } from "../shell/native_query";
import { useWorkWhenShown } from "../shell/window";
import type { ClipEntry, ClipStatus } from "./records";

export interface ClipEntries {
  rows: ClipEntry[];
  status: ClipStatus | null;
  error: string | null;
  setError: (error: string | null) => void;
  // A copy could not be kept for want of disk space, and none was kept since.
  diskFull: boolean;
}

// The rows and capture status of one screen. The screen loads when it mounts and on every search,
// limit or kind change, at once: a search costs a page of rows whatever the history holds, so
// waiting for typing to pause would only delay them; "clipboard://changed" loads with the search
// of that moment. A failed load keeps the rows it had; a failed status call keeps the status. Of
// overlapping loads an answer is shown unless that of a later load was shown first, so a slow
// earlier answer never replaces a newer one.
//
// A screen that waits (`asksWhenShown`: the tab) asks for nothing while its window is hidden: the
// copies made meanwhile are loaded once, as it is next shown. The popup asks at once and keeps the
// answers, rows and status, undrawn, so that its showing finds the rows there.
export function useClipEntries(
  query: string,
  limit: number,
  kind: string | undefined,
  asksWhenShown = false,
): ClipEntries {
  const [rows, setRows] = useState<ClipEntry[]>([]);
  const [status, setStatus] = useState<ClipStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const current = useRef({ query, limit, kind });
  current.current = { query, limit, kind };
  const listings = useNativeQuery();
  const statuses = useNativeQuery();
  const drawn = useRef(false);
  const unshown = useRef<ClipEntry[] | null>(null);
  const unshownStatus = useRef<ClipStatus | null>(null);

  const refresh = useCallback(() => {
    const { query, limit, kind } = current.current;
    const trimmed = query.trim();
    listings.latest(trimmed ? api.clipSearch(trimmed, limit, kind) : api.clipList(limit, kind)).then(
      (answer) => {
        const next = Array.isArray(answer) ? (answer as ClipEntry[]) : [];
        // A hidden screen that has drawn its rows keeps a newer answer until it is shown: the
        // copies made meanwhile are drawn once, when someone can see them. Its first rows are
        // drawn at once, so that its first showing finds them laid out.
        if (drawn.current && document.visibilityState === "hidden") {
          unshown.current = next;
          return;
        }
        unshown.current = null;
        drawn.current = true;
        setRows(next);
        setError(null);
      },
      (failure) => setError(errorText(failure)),
    );
    statuses.latest(api.clipStatus()).then(
      (answer) => {
        if (typeof answer !== "object" || answer === null) return;
        // Kept as the rows are: a new status redraws the whole popup (its hints, its bar), and a
        // hidden popup did so at every copy, which the web process kept in its memory.
        if (drawn.current && document.visibilityState === "hidden") {
          unshownStatus.current = answer as ClipStatus;
          return;
        }
        unshownStatus.current = null;
        setStatus(answer as ClipStatus);
      },
      () => {},
    );
  }, [listings, statuses]);
  useEffect(() => refresh(), [query, limit, kind, refresh]);

  // The answers kept while hidden go in as the screen is shown, before its first frame: drawn in
  // the event itself, since React would otherwise draw them in a task of its own, which the engine
  // may let its first frame (the rows of before) come ahead of.
  useEffect(() => {
    const shown = () => {
      if (document.visibilityState !== "visible") return;
      const status = unshownStatus.current;
      const rows = unshown.current;
      unshownStatus.current = null;
      unshown.current = null;
      if (status === null && rows === null) return;
      flushSync(() => {
        if (status !== null) setStatus(status);
        if (rows === null) return;
        setRows(rows);
        setError(null);
      });
    };
    document.addEventListener("visibilitychange", shown);
    return () => document.removeEventListener("visibilitychange", shown);
  }, []);

  // A copy the disk had no room for is told once by the native side; a copy kept again ends it.
  const [diskFull, setDiskFull] = useState(false);
  useEvent(Events.clipboardDiskFull, () => setDiskFull(true));
  const refreshWhenShown = useWorkWhenShown(refresh);
  useEvent(Events.clipboardChanged, () => {
    setDiskFull(false);
    if (asksWhenShown) refreshWhenShown();
    else refresh();
  });

  return { rows, status, error, setError, diskFull };
}
