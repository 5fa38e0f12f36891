// The command client: one method per native command, each sending the command's snake_case
// name with camelCase argument keys. An argument the caller leaves out is not sent at all. The
// names, arguments and answers are the native catalogue's (generated/contract.ts).
import type { Commands, FocusReport, PasteMethod, RingChoice, Shown } from "../../generated/contract";
import { shell } from "./bridge";

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandAnswer<C extends CommandName> = Commands[C]["answer"];

// A command that takes no arguments is called with none.
type ArgsOf<C extends CommandName> = CommandArgs<C> extends Record<string, never> ? [] : [CommandArgs<C>];

function call<C extends CommandName>(cmd: C, ...given: ArgsOf<C>): Promise<CommandAnswer<C>> {
  const [args] = given as [Record<string, unknown>?];
  if (args === undefined) return shell().invoke(cmd) as Promise<CommandAnswer<C>>;
  const present: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) present[key] = value;
  }
  return shell().invoke(cmd, present) as Promise<CommandAnswer<C>>;
}

export const api = {
  // app
  appInfo: () => call("app_info"),
  show: (target: string) => call("app_show", { target }),
  quit: () => call("app_quit"),
  onboarding: () => call("app_onboarding"),
  onboardingFinish: () => call("app_onboarding_finish"),
  databaseRecovered: () => call("app_database_recovered"),
  autostartGet: () => call("app_autostart_get"),
  autostartSet: (enabled: boolean) => call("app_autostart_set", { enabled }),

  // diagnostics
  focusReport: (report: FocusReport) => call("diag_focus_report", { report }),
  focusStats: () => call("diag_focus_stats"),

  // notes
  notesList: () => call("notes_list"),
  notesSearch: (query: string) => call("notes_search", { query }),
  // The live note as stored now, or null once it is deleted.
  notesGet: (id: string) => call("notes_get", { id }),
  notesCreate: (body: string, title?: string) => call("notes_create", { body, title }),
  // `baseVersion` (or, from a draft of an older program, `baseUpdatedAt`): the version an
  // editor's changes were made on; a text change made on an older version is kept as a conflict
  // copy rather than written over it.
  notesUpdate: (
    id: string,
    changes: { title?: string; body?: string; pinned?: boolean; baseUpdatedAt?: number; baseVersion?: string },
  ) => call("notes_update", { id, ...changes }),
  notesDelete: (id: string) => call("notes_delete", { id }),
  notesRestore: (id: string) => call("notes_restore", { id }),
  noteImage: (hash: string) => call("note_image", { hash }),
  noteImageAdd: (data: string) => call("note_image_add", { data }),
  noteImagePaste: () => call("note_image_paste"),

  // clipboard
  clipList: (limit?: number, kind?: string) => call("clip_list", { limit, kind }),
  clipSearch: (query: string, limit?: number, kind?: string) => call("clip_search", { query, limit, kind }),
  clipCopy: (id: number) => call("clip_copy", { id }),
  clipPaste: (id: number) => call("clip_paste", { id }),
  clipPin: (id: number, pinned: boolean) => call("clip_pin", { id, pinned }),
  clipDelete: (id: number) => call("clip_delete", { id }),
  clipClear: (keepPinned: boolean) => call("clip_clear", { keepPinned }),
  clipStatus: () => call("clip_status"),
  clipSetPaused: (paused: boolean, minutes?: number) => call("clip_set_paused", { paused, minutes }),
  clipSetAutoPaste: (enabled: boolean) => call("clip_set_auto_paste", { enabled }),
  clipPasteInfo: () => call("clip_paste_info"),
  clipSetPasteMethod: (method: PasteMethod) => call("clip_set_paste_method", { method }),
  clipUinputEnable: () => call("clip_uinput_enable"),
  clipUinputDisable: () => call("clip_uinput_disable"),
  clipAccessibilityRequest: () => call("clip_accessibility_request"),
  // A sensitive text is kept out of every clipboard history.
  clipboardWrite: (text: string, sensitive?: boolean) => call("clipboard_write", { text, sensitive }),

  // ports
  portsScan: () => call("ports_scan"),
  // The row's port and start time name the process the user saw, so a later one given its pid
  // is never stopped.
  portsKill: (pid: number, force: boolean, port: number, started: number | null) =>
    call("ports_kill", { pid, force, port, started }),
  portsIsAlive: (pid: number, started: number | null) => call("ports_is_alive", { pid, started }),
  portsStopContainer: (id: string) => call("ports_stop_container", { id }),
  portsOpen: (port: number) => call("ports_open", { port }),

  // runtimes
  runtimesScan: (force: boolean) => call("runtimes_scan", { force }),
  runtimesAvailable: (lang: string) => call("runtimes_available", { lang }),
  runtimesAvailableCancel: (lang: string) => call("runtimes_available_cancel", { lang }),
  runtimesRun: (lang: string, action: string, version: string) => call("runtimes_run", { lang, action, version }),
  runtimesCancel: () => call("runtimes_cancel"),
  runtimesUpgrade: (lang: string, from: string, to: string) => call("runtimes_upgrade", { lang, from, to }),
  runtimesUpdates: () => call("runtimes_updates"),
  runtimesJob: () => call("runtimes_job"),
  runtimesShellFix: (lang: string) => call("runtimes_shell_fix", { lang }),
  runtimesShellApply: (lang: string) => call("runtimes_shell_apply", { lang }),
  runtimesShellUndo: (lang: string) => call("runtimes_shell_undo", { lang }),
  runtimesPickFolder: () => call("runtimes_pick_folder"),
  runtimesAutoApply: () => call("runtimes_auto_apply"),
  runtimesSetAutoApply: (on: boolean) => call("runtimes_set_auto_apply", { on }),
  runtimesProjectGet: (dir: string, lang: string) => call("runtimes_project_get", { dir, lang }),
  runtimesProjectSet: (dir: string, lang: string, version: string) =>
    call("runtimes_project_set", { dir, lang, version }),

  // sync
  syncStatus: () => call("sync_status"),
  syncEnable: (passphrase: string) => call("sync_enable", { passphrase }),
  syncJoin: (code: string, secret: string) => call("sync_join", { code, secret }),
  syncCode: () => call("sync_code"),
  syncUnlock: (secret: string) => call("sync_unlock", { secret }),
  syncNow: () => call("sync_now"),
  syncDisconnect: (deleteCloud: boolean) => call("sync_disconnect", { deleteCloud }),

  // AI usage
  aiUsage: () => call("ai_usage_get"),
  aiUsageRefresh: () => call("ai_usage_refresh"),
  aiSetTray: (enabled: boolean) => call("ai_set_tray", { enabled }),
  aiSetRing: (choice?: RingChoice | null) => call("ai_set_ring", { choice }),
  aiSetClaudeKeychain: (on: boolean) => call("ai_set_claude_keychain", { on }),

  // system monitor
  sysmonGet: () => call("sysmon_get"),
  sysmonSetTray: (shown: Shown) => call("sysmon_set_tray", { shown }),

  // updates
  updateStatus: () => call("update_status"),
  updateCheck: () => call("update_check"),
  updateInstall: () => call("update_install"),
  updateSetAuto: (enabled: boolean) => call("update_set_auto", { enabled }),

  // hotkeys
  hotkeysGet: () => call("hotkeys_get"),
  hotkeysCheck: (target: string, accel: string) => call("hotkeys_check", { target, accel }),
  hotkeysSet: (target: string, accel: string) => call("hotkeys_set", { target, accel }),
  hotkeysReset: () => call("hotkeys_reset"),
  hotkeysSuspend: () => call("hotkeys_suspend"),
  hotkeysResume: () => call("hotkeys_resume"),
};
