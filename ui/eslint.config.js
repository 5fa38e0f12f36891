// Rules that find faults; the layout is Prettier's (.prettierrc), so no stylistic rule is on here.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "node_modules/", "generated/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: { globals: globals.browser },
    rules: {
      // As tsc's noUnusedParameters: a leading underscore marks a parameter kept for its place.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_", varsIgnorePattern: "^_" },
      ],
      // The French texts put a narrow no-break space before colons, template literals included.
      "no-irregular-whitespace": ["error", { skipTemplates: true }],
    },
  },
  {
    // The pages, their tests and the build's settings are in tsconfig.json, whose types these rules
    // need; the benchmarks and the build's scripts get the rules above only.
    files: ["src/**/*.{ts,tsx}", "tests/**/*.{ts,tsx}", "*.config.ts"],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/await-thenable": "error",
      // A handler that returns the promise it started, its failure handled, is how the pages
      // answer clicks; only a promise tested as a condition or spread is a fault.
      "@typescript-eslint/no-misused-promises": ["error", { checksVoidReturn: false }],
    },
  },
  {
    // The two classic rules only. The plugin's recommended set adds the React Compiler's checks,
    // which the pages are not compiled by; they took 8 s and flagged only what is meant: the ref
    // holding the latest callback, the clock read while drawing, the reset on a new subject.
    files: ["src/**/*.{ts,tsx}", "tests/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  { files: ["scripts/**/*.mjs", "*.js"], languageOptions: { globals: globals.node } },
);
