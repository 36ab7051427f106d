// The onboarding gate the shell shows over the workspace for the selected
// project. `onOpenChange(true)` while the gate is shown: the shell then makes
// the workspace inert and hides it from assistive technology.
import type { ReactNode } from "react";
import { Onboarding } from "../views/onboarding/Onboarding";

export interface OnboardingGateProps {
  projectId: string;
  open: (viewId: string) => void;
  onOpenChange: (open: boolean) => void;
}

// The shell keys the gate by project, so each project is checked afresh.
export function OnboardingGate(props: OnboardingGateProps): ReactNode {
  return <Onboarding open={props.open} onGate={props.onOpenChange} />;
}
