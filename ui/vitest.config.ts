import { defineConfig } from "vitest/config";

// Units (src and the page contract in tests/contract, `npm test`) run in Node; the page tests
// in tests/ui drive Chromium themselves and need the production build (CV_UI_DIST).
export default defineConfig({
  test: {
    include: ["**/*.test.{ts,tsx}"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
