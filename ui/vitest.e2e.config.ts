import { defineConfig } from "vitest/config";

// End-to-end tests: real Chromium against a real `pellark --headless`.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.test.ts"],
    // Tests wait for states, each up to STATE_TIMEOUT (harness.ts); these
    // bound a whole test or hook on a busy machine.
    testTimeout: 600_000,
    hookTimeout: 300_000,
    // Two files at a time: a file mostly waits on its program, its browser
    // and its sites (each file has loopback addresses and data folders of
    // its own).
    maxWorkers: 2,
    expect: { poll: { timeout: 90_000, interval: 100 } },
  },
});
