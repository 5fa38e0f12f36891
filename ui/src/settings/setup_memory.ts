// The answer of turning sync on, kept in page memory above the settings tab until the user
// confirms the recovery key is saved: leaving the tab, by a click or a hotkey, must not lose a
// key that is shown only once. It is never written to any storage.
import { useSyncExternalStore } from "react";
import type { SyncSetup } from "./records";

let kept: SyncSetup | null = null;
const watchers = new Set<() => void>();

function publish(next: SyncSetup | null): void {
  kept = next;
  for (const watcher of [...watchers]) watcher();
}

export function keepSetup(setup: SyncSetup): void {
  publish(setup);
}

export function forgetSetup(): void {
  publish(null);
}

function watch(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

export function useKeptSetup(): SyncSetup | null {
  return useSyncExternalStore(watch, () => kept);
}
