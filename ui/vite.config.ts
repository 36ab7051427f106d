/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page runs under a CSP without inline scripts: everything Vite emits is
// an external module script or stylesheet, and small assets are emitted as
// files rather than inlined as data: URLs into scripts.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    css: false,
    // One test file per core: vitest's default leaves a core to itself,
    // which on a two-core machine runs the files one at a time.
    maxWorkers: "100%",
    // jsdom with simulated typing is slow on a loaded two-core machine.
    testTimeout: 20_000,
  },
});
