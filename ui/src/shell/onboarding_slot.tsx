// The onboarding gate the shell shows over the workspace for the selected
// project. `onOpenChange(true)` while the gate is shown: the shell then makes
// the workspace inert and hides it from assistive technology.
import type { ReactNode } from "react";

export interface OnboardingGateProps {
  projectId: string;
  open: (viewId: string) => void;
  onOpenChange: (open: boolean) => void;
}

export function OnboardingGate(_props: OnboardingGateProps): ReactNode {
  return null;
}
