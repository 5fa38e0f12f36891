// The runtimes records as the commands answer them, as the native catalogue describes them.
export type {
  ActiveVersion,
  AutoApply,
  AvailableVersion,
  InstalledVersion,
  ProjectPin,
  Runtime,
  RuntimeIssue,
  RuntimeJob,
  RuntimeNotice,
  ShellApplied,
  ShellFix,
  VersionChange,
  VersionsList,
} from "../../generated/contract";

export type JobAction = "install" | "uninstall" | "set_default" | "install_manager" | "upgrade";
