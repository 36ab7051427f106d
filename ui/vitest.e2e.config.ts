import { defineConfig } from "vitest/config";

// End-to-end tests: real Chromium against a real `pellark --headless`.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
