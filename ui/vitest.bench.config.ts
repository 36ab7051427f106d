import { defineConfig } from "vitest/config";

// Page benchmarks: real Chromium against a real `pellark --headless` with a
// large stored crawl. Run by hand (`npx vitest run -c vitest.bench.config.ts`);
// results go to docs/PERFORMANCE.md.
export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench.ts"],
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
