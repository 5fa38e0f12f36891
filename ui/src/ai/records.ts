// The AI-usage records as ai_usage_get, ai_usage_refresh and "ai://usage" carry them.

export interface UsageWindow {
  id: string;
  label: string;
  usedPercent: number | null;
  resetsAt: number | null;
  detail: string | null;
}

export interface ProviderUsage {
  provider: string;
  name: string;
  plan: string | null;
  windows: UsageWindow[];
  source: "live" | "local" | string;
  asOf: number | null;
  error: string | null;
}

export interface RingChoice {
  provider: string;
  window: string;
}

export interface AiUsageView {
  providers: ProviderUsage[];
  updatedAt: number | null;
  headline?: number | null;
  ringShows: RingChoice | null;
  ring: RingChoice | null;
  trayEnabled: boolean;
  claudeKeychain: boolean | null;
}
