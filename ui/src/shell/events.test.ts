import { describe, expect, it } from "vitest";
import type { ShellApi, ShellEvent, Unlisten } from "./bridge";
import { Events, subscribe } from "./events";

// A shell whose registrations finish only when the test says so.
function slowShell() {
  const listeners = new Set<(e: ShellEvent) => void>();
  const pending: (() => void)[] = [];
  let removed = 0;
  const api: ShellApi = {
    label: "main",
    invoke: () => Promise.resolve(null),
    listen: (_name, callback) => {
      listeners.add(callback);
      return new Promise<Unlisten>((resolve) =>
        pending.push(() =>
          resolve(() => {
            removed++;
            listeners.delete(callback);
          }),
        ),
      );
    },
  };
  return {
    api,
    emit: (payload: unknown) => [...listeners].forEach((l) => l({ event: Events.notesChanged, payload })),
    register: async () => {
      pending.splice(0).forEach((finish) => finish());
      await Promise.resolve();
      await Promise.resolve();
    },
    listening: () => listeners.size,
    removed: () => removed,
  };
}

describe("subscribe", () => {
  it("a view gone before its registration finished is unregistered once it finishes", async () => {
    const shell = slowShell();
    const seen: unknown[] = [];
    const stop = subscribe(Events.notesChanged, (p) => seen.push(p), shell.api);
    stop();
    shell.emit("while registering");
    await shell.register();
    expect(shell.listening()).toBe(0);
    expect(shell.removed()).toBe(1);
    expect(seen).toEqual([]);
  });

  it("a registered subscription delivers payloads until it is stopped, and stops once", async () => {
    const shell = slowShell();
    const seen: unknown[] = [];
    const stop = subscribe(Events.notesChanged, (p) => seen.push(p), shell.api);
    await shell.register();
    shell.emit(1);
    stop();
    stop();
    shell.emit(2);
    expect(seen).toEqual([1]);
    expect(shell.removed()).toBe(1);
  });

  it("a shell that answers the stop function at once is stopped at once", () => {
    const calls: string[] = [];
    const api: ShellApi = {
      label: "main",
      invoke: () => Promise.resolve(null),
      listen: (name) => {
        calls.push(`listen ${name}`);
        return () => calls.push(`unlisten ${name}`);
      },
    };
    subscribe("ui://language", () => {}, api)();
    expect(calls).toEqual(["listen ui://language", "unlisten ui://language"]);
  });

  it("a registration the shell refuses leaves a stop that does nothing", async () => {
    const api: ShellApi = {
      label: "main",
      invoke: () => Promise.resolve(null),
      listen: () => Promise.reject("not allowed"),
    };
    const stop = subscribe(Events.notesChanged, () => {}, api);
    await Promise.resolve();
    expect(() => stop()).not.toThrow();
  });
});
