// Views that exist only in a page built for the end-to-end tests
// (VITE_E2E_TEST_VIEWS=1 at build time). In every other build the constant
// is empty and the code below is dropped from the bundle, so no user action
// can reach it.
import type { ViewComponent } from "./view_props";

export const FAULT_VIEW_ID = "E2E Fault";

function FaultView(): never {
  throw new Error("Deliberate rendering failure for the end-to-end test");
}

export const TEST_VIEWS: Record<string, ViewComponent> = import.meta.env.VITE_E2E_TEST_VIEWS === "1" ? { [FAULT_VIEW_ID]: FaultView } : {};
