// The command client: one method per native command, each sending the command's snake_case
// name with camelCase argument keys. An argument the caller leaves out is not sent at all.
import { shell } from "./bridge";
import type { FocusReport, HotkeysView, Note, OnboardingInfo, SyncStatus, UpdateInfo } from "./records";

type Args = Record<string, unknown>;

function call<T = unknown>(cmd: string, args?: Args): Promise<T> {
  if (args === undefined) return shell().invoke(cmd) as Promise<T>;
  const present: Args = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) present[key] = value;
  }
  return shell().invoke(cmd, present) as Promise<T>;
}

export const api = {
  // app
  appInfo: () => call("app_info"),
  show: (target: string) => call("app_show", { target }),
  quit: () => call("app_quit"),
  onboarding: () => call<OnboardingInfo>("app_onboarding"),
  onboardingFinish: () => call("app_onboarding_finish"),
  autostartGet: () => call<boolean>("app_autostart_get"),
  autostartSet: (enabled: boolean) => call<boolean>("app_autostart_set", { enabled }),

  // diagnostics
  focusReport: (report: FocusReport) => call("diag_focus_report", { report }),
  focusStats: () => call("diag_focus_stats"),

  // notes
  notesList: () => call<Note[]>("notes_list"),
  notesSearch: (query: string) => call<Note[]>("notes_search", { query }),
  notesCreate: (body: string, title?: string) => call<Note>("notes_create", { body, title }),
  notesUpdate: (id: string, changes: { title?: string; body?: string; pinned?: boolean }) =>
    call("notes_update", { id, ...changes }),
  notesDelete: (id: string) => call("notes_delete", { id }),
  notesRestore: (id: string) => call("notes_restore", { id }),
  noteImage: (hash: string) => call<string | null>("note_image", { hash }),
  noteImageAdd: (data: string) => call<string>("note_image_add", { data }),
  noteImagePaste: () => call<string | null>("note_image_paste"),

  // clipboard
  clipList: (limit?: number, kind?: string) => call("clip_list", { limit, kind }),
  clipSearch: (query: string, limit?: number, kind?: string) => call("clip_search", { query, limit, kind }),
  clipCopy: (id: number) => call("clip_copy", { id }),
  clipPaste: (id: number) => call("clip_paste", { id }),
  clipPin: (id: number, pinned: boolean) => call("clip_pin", { id, pinned }),
  clipDelete: (id: number) => call("clip_delete", { id }),
  clipClear: (keepPinned: boolean) => call<number>("clip_clear", { keepPinned }),
  clipStatus: () => call("clip_status"),
  clipSetPaused: (paused: boolean, minutes?: number) => call("clip_set_paused", { paused, minutes }),
  clipSetAutoPaste: (enabled: boolean) => call("clip_set_auto_paste", { enabled }),
  clipPasteInfo: () => call("clip_paste_info"),
  clipSetPasteMethod: (method: string) => call("clip_set_paste_method", { method }),
  clipUinputEnable: () => call("clip_uinput_enable"),
  clipUinputDisable: () => call("clip_uinput_disable"),
  clipAccessibilityRequest: () => call("clip_accessibility_request"),
  // A sensitive text is kept out of every clipboard history.
  clipboardWrite: (text: string, sensitive?: boolean) => call("clipboard_write", { text, sensitive }),

  // ports
  portsScan: () => call("ports_scan"),
  portsKill: (pid: number, force: boolean) => call("ports_kill", { pid, force }),
  portsIsAlive: (pid: number) => call<boolean>("ports_is_alive", { pid }),
  portsStopContainer: (id: string) => call("ports_stop_container", { id }),
  portsOpen: (port: number) => call("ports_open", { port }),

  // runtimes
  runtimesScan: (force: boolean) => call("runtimes_scan", { force }),
  runtimesAvailable: (lang: string) => call("runtimes_available", { lang }),
  runtimesRun: (lang: string, action: string, version: string) => call("runtimes_run", { lang, action, version }),
  runtimesCancel: () => call("runtimes_cancel"),
  runtimesUpgrade: (lang: string, from: string, to: string) => call("runtimes_upgrade", { lang, from, to }),
  runtimesUpdates: () => call("runtimes_updates"),
  runtimesJob: () => call("runtimes_job"),
  runtimesShellFix: (lang: string) => call("runtimes_shell_fix", { lang }),
  runtimesShellApply: (lang: string) => call("runtimes_shell_apply", { lang }),
  runtimesShellUndo: () => call<boolean>("runtimes_shell_undo"),
  runtimesPickFolder: () => call<string | null>("runtimes_pick_folder"),
  runtimesAutoApply: () => call("runtimes_auto_apply"),
  runtimesSetAutoApply: (on: boolean) => call("runtimes_set_auto_apply", { on }),
  runtimesProjectGet: (dir: string, lang: string) => call("runtimes_project_get", { dir, lang }),
  runtimesProjectSet: (dir: string, lang: string, version: string) =>
    call<string>("runtimes_project_set", { dir, lang, version }),

  // sync
  syncStatus: () => call<SyncStatus>("sync_status"),
  syncEnable: (passphrase: string) => call("sync_enable", { passphrase }),
  syncJoin: (code: string, secret: string) => call("sync_join", { code, secret }),
  syncCode: () => call<string>("sync_code"),
  syncUnlock: (secret: string) => call("sync_unlock", { secret }),
  syncNow: () => call("sync_now"),
  syncDisconnect: (deleteCloud: boolean) => call("sync_disconnect", { deleteCloud }),

  // AI usage
  aiUsage: () => call("ai_usage_get"),
  aiUsageRefresh: () => call("ai_usage_refresh"),
  aiSetTray: (enabled: boolean) => call("ai_set_tray", { enabled }),
  aiSetRing: (choice?: unknown) => call("ai_set_ring", { choice }),
  aiSetClaudeKeychain: (on: boolean) => call("ai_set_claude_keychain", { on }),

  // system monitor
  sysmonGet: () => call("sysmon_get"),
  sysmonSetTray: (shown: unknown) => call("sysmon_set_tray", { shown }),

  // updates
  updateStatus: () => call<UpdateInfo>("update_status"),
  updateCheck: () => call<UpdateInfo>("update_check"),
  updateInstall: () => call("update_install"),
  updateSetAuto: (enabled: boolean) => call<UpdateInfo>("update_set_auto", { enabled }),

  // hotkeys
  hotkeysGet: () => call<HotkeysView>("hotkeys_get"),
  hotkeysCheck: (target: string, accel: string) => call("hotkeys_check", { target, accel }),
  hotkeysSet: (target: string, accel: string) => call("hotkeys_set", { target, accel }),
  hotkeysReset: () => call("hotkeys_reset"),
  hotkeysSuspend: () => call("hotkeys_suspend"),
  hotkeysResume: () => call("hotkeys_resume"),
};
