// The page's clockwork that lives outside any view, mounted by the shell:
// the background loop (while signed in and past the password change), the
// scheduler (while the layout is shown and the onboarding gate is closed)
// and the update button in the top bar. Each stops when unmounted.
import type { ReactNode } from "react";
import { useRuleRefresh } from "../hooks";

export function BackgroundLoop(): ReactNode {
  useRuleRefresh();
  return null;
}

export function Scheduler(): ReactNode {
  return null;
}

export function UpdateButton(): ReactNode {
  return null;
}
