// The pure rules of the versions screens: sizes, shortened paths, the job's texts, the hint
// after a new default, and the install picker's list.
import { oneDecimal } from "../format/formatters";
import type { Values } from "../i18n/translate";
import type { AvailableVersion, InstalledVersion, RuntimeJob, RuntimeNotice } from "./records";

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

export function sizeText(bytes: number, locale: string): string {
  if (bytes >= GIB) return `${oneDecimal(locale, bytes / GIB)} GB`;
  return `${Math.max(1, Math.round(bytes / MIB))} MB`;
}

const UNIX_HOME = /^\/home\/[^/]+/;
const WINDOWS_HOME = /^[A-Za-z]:\\users\\[^\\]+/i;

// A path inside a home folder begins with "~" instead; the rest stays as it is.
export function homeShortened(path: string): string {
  return path.replace(UNIX_HOME, "~").replace(WINDOWS_HOME, "~");
}

const withoutV = (id: string) => (id.startsWith("v") ? id.slice(1) : id);

// How a version id shows: its installed version's text, else the id without one leading "v".
export function versionText(id: string, installed: readonly InstalledVersion[]): string {
  return installed.find((v) => v.id === id)?.version ?? withoutV(id);
}

export function fromText(job: Pick<RuntimeJob, "from">, installed: readonly InstalledVersion[]): string {
  return job.from === null ? "" : versionText(job.from, installed);
}

export function isInPlaceUpdate(job: Pick<RuntimeJob, "action" | "from" | "version">): boolean {
  return job.action === "upgrade" && job.from === job.version;
}

// The catalogue key of the line under a new default: when open terminals see it.
// `switches` is how the native side found open terminals follow mise: its prompt hook
// ("prompt"), its shims ("command"), or neither (null: mise is not set up in the shell, which
// the card's issue says).
export function appliedHint(
  manager: string | null,
  isWindows: boolean,
  autoApply: boolean,
  switches: string | null = null,
): string | null {
  if (manager === "rustup") return "rt.applied.now";
  if (isWindows) return manager === "mise" || manager === "uv" ? "rt.applied.now" : null;
  if (manager === "mise" && switches === "prompt") return "rt.applied.next";
  if (manager === "mise" && switches === "command") return "rt.applied.now";
  if (autoApply) return "rt.applied.next";
  if (manager === "nvm") return "rt.applied.newOnly";
  if (manager === "uv") return "rt.applied.hashR";
  return null;
}

export type PickMode = "lines" | "lts" | "all";

export const PICK_SHOWN = 40;
export const PICK_CHOOSER_ABOVE = 8;

const isLts = (v: AvailableVersion) => (v.tag ?? "").startsWith("LTS");

export function modesOffered(versions: readonly AvailableVersion[]): PickMode[] {
  const modes: PickMode[] = [];
  if (versions.some((v) => (v.line ?? "") !== "")) modes.push("lines");
  if (versions.some(isLts)) modes.push("lts");
  modes.push("all");
  return modes;
}

// The versions the picker shows (before its cut at PICK_SHOWN): a filter overrides the mode.
export function visibleVersions(
  versions: readonly AvailableVersion[],
  filter: string,
  mode: PickMode,
  shownTag: (tag: string) => string = (tag) => tag,
): AvailableVersion[] {
  const query = withoutV(filter.trim());
  if (query !== "") {
    const lower = query.toLowerCase();
    // A tag is found by the words its badge shows the user, and by the words it came in.
    const tagged = (tag: string | null) =>
      tag !== null && (tag.toLowerCase().includes(lower) || shownTag(tag).toLowerCase().includes(lower));
    return versions.filter((v) => v.version.startsWith(query) || tagged(v.tag));
  }
  // A short list has no chooser and stays in lines mode.
  const effective = versions.length > PICK_CHOOSER_ABOVE ? mode : "lines";
  const modes = modesOffered(versions);
  if (effective === "lts" && modes.includes("lts")) return versions.filter(isLts);
  if (effective === "lines" && modes.includes("lines")) {
    const seen = new Set<string>();
    return versions.filter((v) => {
      const line = v.line ?? "";
      if (line === "" || v.tag === "pre-release" || seen.has(line)) return false;
      seen.add(line);
      return true;
    });
  }
  return [...versions];
}

// A card's notice as a catalogue key and its values: program names and the argument stay as
// the probe ran them.
export function noticeText(notice: RuntimeNotice): { key: string; values: Values } {
  const seconds = notice.seconds ?? 0;
  if (notice.code === "no_version") {
    const command = notice.argument !== null ? `${notice.program} ${notice.argument}` : notice.program;
    return { key: "rt.notice.noVersion", values: { command, seconds } };
  }
  return { key: `rt.notice.terminal.${notice.cause ?? "failed"}`, values: { shell: notice.program, seconds } };
}

// The badge of an available version: the tags the native side gives in its own words
// ("latest", "pre-release") in the user's; a manager's own ("LTS: Iron") as it is.
export function tagKey(tag: string): string | null {
  if (tag === "latest") return "rt.tag.latest";
  return tag === "pre-release" ? "rt.tag.preRelease" : null;
}

// The platform variants of the versions screens' texts.
export function issueKey(kind: string, isWindows: boolean): string {
  return isWindows && kind === "not_loaded" ? "rt.issue.not_loaded.win" : `rt.issue.${kind}`;
}

export function miseIntro(isWindows: boolean): { key: string; dir: string } {
  return isWindows
    ? { key: "rt.mise.introWin", dir: "%LOCALAPPDATA%\\mise\\bin" }
    : { key: "rt.mise.intro", dir: "~/.local/bin" };
}

// Where the PATH repair keeps the old value, as the fix panel names it.
export function pathBackupDir(isWindows: boolean): string {
  return isWindows ? "~\\.config\\corvantis\\path" : "~/.config/corvantis/path";
}
