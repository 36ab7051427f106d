import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { set_transport } from "../bridge";

afterEach(() => {
  cleanup();
  set_transport(null);
  localStorage.clear();
  sessionStorage.clear();
});
