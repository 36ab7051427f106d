import { afterEach } from "vitest";
import { set_transport } from "../api/transport/bridge";

// A file that needs no document runs in Node's own environment (a
// `// @vitest-environment node` line at its top): it skips the DOM's set-up
// and the DOM's testing helpers, which cost each file more than its tests.
const dom = typeof document !== "undefined";
let cleanup = () => {};
if (dom) {
  await import("@testing-library/jest-dom/vitest");
  const testing = await import("@testing-library/react");
  // A loaded machine answers late: waits for a state get five seconds, not one.
  testing.configure({ asyncUtilTimeout: 5000 });
  cleanup = testing.cleanup;
}

afterEach(() => {
  cleanup();
  set_transport(null);
  if (dom) {
    localStorage.clear();
    sessionStorage.clear();
  }
});
