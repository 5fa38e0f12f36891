import { defineConfig } from "vitest/config";

// Units (src and the page contract in tests/contract, `npm test`) run in Node; the page tests
// in tests/ui drive Chromium themselves and need the production build (CV_UI_DIST).
export default defineConfig({
  test: {
    include: ["**/*.test.{ts,tsx}"],
    // A page test on a machine busy with other work can take a minute; these limits only end a
    // test that hangs.
    testTimeout: 180_000,
    hookTimeout: 180_000,
  },
});
