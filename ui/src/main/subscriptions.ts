import { useEffect, useState } from "react";
import { subscribe } from "../shell/events";
import { api } from "../shell/commands";
import type { SyncStatus, UpdateInfo } from "../shell/records";

// A native record loaded once and then replaced by every payload of its event. A failed load
// leaves it unknown until an event brings it.
function useFollowed<T>(load: () => Promise<T>, event: string, isRecord: (v: unknown) => v is T): T | undefined {
  const [value, setValue] = useState<T | undefined>(undefined);
  useEffect(() => {
    let gone = false;
    let fromEvent = false;
    const stop = subscribe(event, (payload) => {
      if (!isRecord(payload)) return;
      fromEvent = true;
      setValue(payload);
    });
    load().then(
      (v) => {
        // An event that came while the answer travelled is newer than it.
        if (!gone && !fromEvent && isRecord(v)) setValue(v);
      },
      () => {},
    );
    return () => {
      gone = true;
      stop();
    };
    // Every caller hands module functions, so this runs again only for another event.
  }, [event, load, isRecord]);
  return value;
}

export function isUpdateInfo(value: unknown): value is UpdateInfo {
  if (typeof value !== "object" || value === null) return false;
  const info = value as UpdateInfo;
  return typeof info.currentVersion === "string" && typeof info.status === "object" && info.status !== null;
}

export function isSyncStatus(value: unknown): value is SyncStatus {
  return typeof value === "object" && value !== null && typeof (value as SyncStatus).state === "string";
}

export function useUpdateInfo(): UpdateInfo | undefined {
  return useFollowed(api.updateStatus, "update://status", isUpdateInfo);
}

export function useSyncStatus(): SyncStatus | undefined {
  return useFollowed(api.syncStatus, "sync://status", isSyncStatus);
}
