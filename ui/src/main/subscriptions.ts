import { useEffect, useState } from "react";
import { Events, subscribe, type EventName, type EventPayload } from "../shell/events";
import { api } from "../shell/commands";
import type { SyncStatus, UpdateInfo } from "../shell/records";

// A native record loaded once and then replaced by every payload of its event. A failed load
// leaves it unknown until an event brings it.
function useFollowed<E extends EventName>(
  load: () => Promise<EventPayload<E>>,
  event: E,
  isRecord: (v: unknown) => v is EventPayload<E>,
): EventPayload<E> | undefined {
  const [value, setValue] = useState<EventPayload<E> | undefined>(undefined);
  useEffect(() => {
    let gone = false;
    let fromEvent = false;
    const stop = subscribe(event, (payload: unknown) => {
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
  return useFollowed(api.updateStatus, Events.updateStatus, isUpdateInfo);
}

export function useSyncStatus(): SyncStatus | undefined {
  return useFollowed(api.syncStatus, Events.syncStatus, isSyncStatus);
}
