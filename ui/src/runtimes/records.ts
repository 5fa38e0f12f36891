// The runtimes records as the commands answer them (the native side's Runtime, VersionsList,
// VersionChange, RuntimeJob, ShellFix, ShellApplied, AutoApply and ProjectPin).

export interface ActiveVersion {
  version: string;
  path: string;
  managed: boolean;
}

export interface InstalledVersion {
  id: string;
  version: string;
  path: string;
  bytes: number;
  isDefault: boolean;
}

export interface RuntimeIssue {
  kind: "not_loaded" | "shadowed" | "other" | string;
  expected: string;
  fix: string[];
}

export interface Runtime {
  id: string;
  name: string;
  manager: string | null;
  managerVersion: string | null;
  active: ActiveVersion | null;
  default: string | null;
  installed: InstalledVersion[];
  issue: RuntimeIssue | null;
  freeInput: boolean;
  projectFile: string | null;
  installManager: string | null;
  addable: boolean;
  // How the card was read: a terminal PATH that could not be read, a program that gave no answer.
  notices: string[];
  // Folders of its manager that Corvantis put on PATH are still listed, so they can be taken away.
  pathAdded: boolean;
}

export interface AvailableVersion {
  id: string;
  version: string;
  tag: string | null;
  line: string | null;
  installed: boolean;
}

export interface VersionsList {
  versions: AvailableVersion[];
  fetchedAt: number;
  stale: boolean;
}

export interface VersionChange {
  lang: string;
  from: string;
  fromVersion: string;
  to: string;
  toVersion: string;
}

export type JobAction = "install" | "uninstall" | "set_default" | "install_manager" | "upgrade";

export interface RuntimeJob {
  lang: string;
  action: JobAction | string;
  version: string;
  running: boolean;
  percent: number | null;
  line: string;
  error: string | null;
  cancelled: boolean;
  startedAt: number;
  from: string | null;
}

export interface ShellFix {
  kind: "path" | string;
  file: string;
  lines: string[];
  current: string[];
}

export interface ShellApplied {
  file: string;
  backup: string | null;
  // Only sessions started after the next login see the change.
  nextLogin: boolean;
}

export interface AutoApply {
  on: boolean;
  file: string;
  line: string;
  script: string;
  // The shell's name when Corvantis cannot set it up.
  unsupported: string | null;
}

export interface ProjectPin {
  file: string;
  content: string | null;
}
