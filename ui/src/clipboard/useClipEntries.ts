import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { Events, useEvent } from "../shell/events";
import { useNativeQuery } from "../shell/native_query";
import type { ClipEntry, ClipStatus } from "./records";

// Typing loads once per pause of this length.
export const LOAD_PAUSE_MS = 60;

export interface ClipEntries {
  rows: ClipEntry[];
  status: ClipStatus | null;
  error: string | null;
  setError: (error: string | null) => void;
}

// The rows and capture status of one screen. The screen loads at once when it mounts; a
// search, limit or kind change loads after a pause; "clipboard://changed" loads at once with the search of that moment. A failed load
// keeps the rows it had; a failed status call keeps the status. Of overlapping loads an answer
// is shown unless that of a later load was shown first, so a slow earlier answer never replaces
// a newer one.
export function useClipEntries(query: string, limit: number, kind: string | undefined): ClipEntries {
  const [rows, setRows] = useState<ClipEntry[]>([]);
  const [status, setStatus] = useState<ClipStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const current = useRef({ query, limit, kind });
  current.current = { query, limit, kind };
  const listings = useNativeQuery();
  const statuses = useNativeQuery();
  const first = useRef(true);

  const refresh = useCallback(() => {
    const { query, limit, kind } = current.current;
    const trimmed = query.trim();
    listings.latest(trimmed ? api.clipSearch(trimmed, limit, kind) : api.clipList(limit, kind)).then(
      (answer) => {
        setRows(Array.isArray(answer) ? (answer as ClipEntry[]) : []);
        setError(null);
      },
      (failure) => setError(errorText(failure)),
    );
    statuses.latest(api.clipStatus()).then(
      (answer) => {
        if (typeof answer === "object" && answer !== null) setStatus(answer as ClipStatus);
      },
      () => {},
    );
  }, [listings, statuses]);
  useEffect(() => {
    // Nothing is typed yet when the screen mounts: waiting would only delay its first rows.
    if (first.current) {
      first.current = false;
      refresh();
      return;
    }
    const timer = setTimeout(() => refresh(), LOAD_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [query, limit, kind, refresh]);

  useEvent(Events.clipboardChanged, () => refresh());

  return { rows, status, error, setError };
}
