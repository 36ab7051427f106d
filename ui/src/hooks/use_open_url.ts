// Opening an address with the system's browser, for views and their parts:
// open(url) hands the address to the system's opener (which takes https
// only) and passes a refusal or failure to `report`, or drops it when no
// `report` is given. The returned function stays the same; the newest
// `report` is the one called.
import { useCallback, useRef } from "react";
import { open_url } from "../api/system";

export function useOpenUrl(report?: (error: unknown) => void): (url: string) => Promise<void> {
  const reporter = useRef(report);
  reporter.current = report;
  return useCallback((url: string) => open_url(url).catch((error: unknown) => reporter.current?.(error)), []);
}
