import { defineConfig } from "vite";

// The build's output is embedded in the program, which serves it from its own origin; the
// development server is only for working on the pages.
export default defineConfig({
  base: "/",
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: {
    // The pages run in WebKitGTK 2.40 and later.
    target: "safari16",
    // Inline assets would be data: URLs the policy does not allow for scripts and fonts.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The editor kit's React part marks itself for server frameworks; a plain page has no use
      // for the marker, which the bundler drops with a warning.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE" && warning.message.includes('"use client"')) return;
        warn(warning);
      },
    },
  },
});
