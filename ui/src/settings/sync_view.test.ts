import { describe, expect, it } from "vitest";
import { syncView } from "./sync_view";

const SETUP = { syncCode: "CV1-AAAAAA", recoveryKey: "ABCD-EFGH" };
const of = (state: string) => ({ state, lastSyncAt: null, lastError: null });

describe("the sync view", () => {
  it.each([
    ["no status yet shows nothing", undefined, "done", SETUP, "none"],
    ["a kept set-up shows the one-time view whatever the state", of("syncing"), "done", SETUP, "done"],
    ["the done step without a set-up falls to the state", of("idle"), "done", null, "panel"],
    ["off at the start step", of("disabled"), "start", null, "start"],
    ["off on the enable step", of("disabled"), "enable", null, "create"],
    ["off on the join step", of("disabled"), "join", null, "join"],
    ["locked offers only the unlock form", of("locked"), "start", null, "unlock"],
    ["locked keeps its form on the enable step", of("locked"), "enable", null, "unlock"],
    ["idle is the panel", of("idle"), "start", null, "panel"],
    ["syncing is the panel", of("syncing"), "join", null, "panel"],
    ["offline is the panel", of("offline"), "start", null, "panel"],
    ["error is the panel", of("error"), "start", null, "panel"],
  ] as const)("%s", (_name, status, step, setup, view) => {
    expect(syncView(status, step, setup)).toBe(view);
  });
});
