// The AI-usage records as ai_usage_get, ai_usage_refresh and "ai://usage" carry them, as the
// native catalogue describes them.
export type { AiUsageView, ProviderUsage, RingChoice, UsageWindow } from "../../generated/contract";
