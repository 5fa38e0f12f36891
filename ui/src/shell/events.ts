import { useEffect, useRef } from "react";
import type { EventPayloads } from "../../generated/contract";
import { shell, type ShellApi, type Unlisten } from "./bridge";

export { Events } from "../../generated/contract";
// The name of an event of the native catalogue (generated/contract.ts).
export type EventName = keyof EventPayloads;
export type EventPayload<E extends EventName> = EventPayloads[E];

// Listens to one event until the answered stop function is called. Registration may finish
// after the caller has already stopped (a view that went away at once); the listener is then
// removed as soon as it is registered, and no event reaches the handler after the stop.
// The payload is what the native side sends; handlers still check it, as everything that comes
// over the bridge.
export function subscribe<E extends EventName>(
  name: E,
  handler: (payload: EventPayload<E>) => void,
  api: ShellApi = shell(),
): Unlisten {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  const release = (u: Unlisten) => {
    try {
      u();
    } catch (err) {
      console.error(err);
    }
  };
  let registration: Unlisten | Promise<Unlisten>;
  try {
    registration = api.listen(name, (event) => {
      if (!stopped) handler(event.payload as EventPayload<E>);
    });
  } catch (err) {
    console.error(err);
    return () => {};
  }
  if (typeof registration === "function") {
    unlisten = registration;
  } else {
    registration.then(
      (u) => {
        if (stopped) release(u);
        else unlisten = u;
      },
      (err) => console.error(err),
    );
  }
  return () => {
    if (stopped) return;
    stopped = true;
    if (unlisten) release(unlisten);
  };
}

// Follows an event while the view is shown. The handler may change between renders without
// subscribing again.
export function useEvent<E extends EventName>(name: E, handler: (payload: EventPayload<E>) => void): void {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => subscribe(name, (payload: EventPayload<E>) => current.current(payload)), [name]);
}
