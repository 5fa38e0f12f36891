// Which view the sync section shows, from the status, the local step and a kept set-up result.
import type { SyncStatus } from "../shell/records";
import type { SyncSetup } from "./records";

export type SyncStep = "start" | "enable" | "join" | "done";
export type SyncView = "none" | "done" | "start" | "create" | "join" | "unlock" | "panel";

export function syncView(
  status: Pick<SyncStatus, "state"> | undefined,
  step: SyncStep,
  setup: SyncSetup | null,
): SyncView {
  if (!status) return "none";
  if (step === "done" && setup) return "done";
  if (status.state === "disabled") {
    if (step === "enable") return "create";
    if (step === "join") return "join";
    return "start";
  }
  if (status.state === "locked") return "unlock";
  return "panel";
}
