// Views that exist only in a page built for the end-to-end tests
// (VITE_E2E_TEST_VIEWS=1 at build time). In every other build the constant
// is empty and the code below is dropped from the bundle, so no user action
// can reach it.
import { useEffect } from "react";
import type { ViewComponent, ViewProps } from "./view_props";

export const FAULT_VIEW_ID = "E2E Fault";
// Opens the Monitoring view, which no sidebar entry leads to.
export const OPEN_MONITORING_VIEW_ID = "E2E Open Monitoring";

function FaultView(): never {
  throw new Error("Deliberate rendering failure for the end-to-end test");
}

function OpenMonitoringView({ open }: ViewProps) {
  useEffect(() => open("Monitoring"), [open]);
  return null;
}

export const TEST_VIEWS: Record<string, ViewComponent> =
  import.meta.env.VITE_E2E_TEST_VIEWS === "1" ? { [FAULT_VIEW_ID]: FaultView, [OPEN_MONITORING_VIEW_ID]: OpenMonitoringView } : {};
