import { useCallback, useEffect, useState } from "react";
import { PLATFORM } from "../format/platform";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { Events, useEvent } from "../shell/events";
import { useNativeQuery } from "../shell/native_query";
import type { AutoApply, Runtime, RuntimeJob, VersionChange } from "./records";

function isAutoApply(value: unknown): value is AutoApply {
  return typeof value === "object" && value !== null && typeof (value as AutoApply).on === "boolean";
}

function isJob(value: unknown): value is RuntimeJob {
  return typeof value === "object" && value !== null && typeof (value as RuntimeJob).lang === "string";
}

export interface Runtimes {
  // The last detection, or null before the first answer.
  runtimes: Runtime[] | null;
  scanning: boolean;
  job: RuntimeJob | null;
  dismissJob: () => void;
  error: string | null;
  autoApply: AutoApply | null;
  updates: VersionChange[];
  scan: (force: boolean) => Promise<void>;
  fetchAutoApply: () => void;
  // Sends a change; its failure shows in the tab's banner.
  act: (request: Promise<unknown>) => void;
}

// What the versions tab shows of the native side. On open and on each focus signal: the cached
// detection, a fresh one, then the updates; beside them the job and the auto-apply state. A
// change of the runtimes scans again and reads the updates; a job's event reads the job.
export function useRuntimes(focusSignal: number): Runtimes {
  const native = useNativeQuery();
  const jobs = useNativeQuery();
  const [runtimes, setRuntimes] = useState<Runtime[] | null>(null);
  const [scans, setScans] = useState(0);
  const [job, setJob] = useState<RuntimeJob | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [autoApply, setAutoApply] = useState<AutoApply | null>(null);
  const [updates, setUpdates] = useState<VersionChange[]>([]);

  const fail = useCallback((failure: unknown) => setError(errorText(failure)), []);

  // Settles once the scan's answer is shown, and never for a tab that went away.
  const scan = useCallback(
    async (force: boolean) => {
      setScans((n) => n + 1);
      try {
        const answer = await native.whileMounted(api.runtimesScan(force));
        setRuntimes(Array.isArray(answer) ? (answer as Runtime[]) : []);
        setError(null);
      } catch (failure) {
        fail(failure);
      } finally {
        setScans((n) => n - 1);
      }
    },
    [native, fail],
  );

  const fetchUpdates = useCallback(async () => {
    try {
      const answer = await native.whileMounted(api.runtimesUpdates());
      setUpdates(Array.isArray(answer) ? (answer as VersionChange[]) : []);
    } catch {
      setUpdates([]);
    }
  }, [native]);

  // A job's events come fast while it runs: an older reading never replaces a newer one.
  const fetchJob = useCallback(() => {
    jobs.latest(api.runtimesJob()).then(
      (answer) => setJob(isJob(answer) ? answer : null),
      () => {},
    );
  }, [jobs]);

  const fetchAutoApply = useCallback(() => {
    if (PLATFORM.isWindows) return;
    native.whileMounted(api.runtimesAutoApply()).then(
      (answer) => setAutoApply(isAutoApply(answer) ? answer : null),
      () => setAutoApply(null),
    );
  }, [native]);

  useEffect(() => {
    void (async () => {
      await scan(false);
      await scan(true);
      await fetchUpdates();
    })();
    fetchJob();
    fetchAutoApply();
  }, [focusSignal, scan, fetchUpdates, fetchJob, fetchAutoApply]);

  useEvent(Events.runtimesJob, () => fetchJob());
  useEvent(Events.runtimesChanged, () => {
    void scan(false).then(fetchUpdates);
  });

  const act = useCallback(
    (request: Promise<unknown>) => {
      native.whileMounted(request).catch(fail);
    },
    [native, fail],
  );

  return {
    runtimes,
    scanning: scans > 0,
    job,
    dismissJob: useCallback(() => setJob(null), []),
    error,
    autoApply,
    updates,
    scan,
    fetchAutoApply,
    act,
  };
}
