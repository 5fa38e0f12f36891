import type { ComponentType } from "react";
import { NotesTab } from "../notes/NotesTab";
import { ClipboardTab } from "../clipboard/ClipboardTab";
import { AiTab } from "../ai/AiTab";
import { SystemTab } from "../system/SystemTab";
import { SettingsTab } from "../settings/SettingsTab";
import { PortsTab } from "../ports/PortsTab";
import { RuntimesTab } from "../runtimes/RuntimesTab";

export const TAB_IDS = ["notes", "clipboard", "ports", "versions", "ai", "system", "settings"] as const;
export type TabId = (typeof TAB_IDS)[number];

export function isTabId(value: unknown): value is TabId {
  return typeof value === "string" && (TAB_IDS as readonly string[]).includes(value);
}

export interface TabViewProps {
  // Changes whenever the window is shown or switched to this tab from outside.
  focusSignal: number;
  // A view that holds unsaved work asks to stay mounted while another tab is in front.
  holdMounted: (hold: boolean) => void;
  selectTab: (tab: TabId) => void;
}

// The tab views; a tab without one shows an empty content area.
export const TAB_VIEWS: Partial<Record<TabId, ComponentType<TabViewProps>>> = {
  notes: NotesTab,
  clipboard: ClipboardTab,
  ai: AiTab,
  system: SystemTab,
  settings: SettingsTab,
  ports: PortsTab,
  versions: RuntimesTab,
};
