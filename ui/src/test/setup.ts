import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { set_transport } from "../api/transport/bridge";

// A loaded machine answers late: waits for a state get five seconds, not one.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  set_transport(null);
  localStorage.clear();
  sessionStorage.clear();
});
