// The page's linter: TypeScript's parser with the project's types, the React
// hooks rules (hooks only at a component's or hook's top level, effect
// dependencies complete), the promise rules (no promise left unhandled, no
// promise handed where nothing waits for it, as an event handler returning one)
// and the page's boundaries (boundaries.js), checked on imports resolved as
// TypeScript and Vite resolve them. Formatting is prettier's job, types are tsc's.
import boundaries from "eslint-plugin-boundaries";
import importX from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import { boundary_configs } from "./boundaries.js";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["src/**/*.{ts,tsx}", "e2e/**/*.ts", "bench/**/*.ts"],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { "react-hooks": reactHooks, "@typescript-eslint": tseslint.plugin },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/no-misused-promises": "error",
    },
  },
  ...boundary_configs({ root: import.meta.dirname, plugins: { boundaries, "import-x": importX } }),
);
