// The severity of an issue group, shared by the dashboard and AI Analysis: a
// high-impact group with priority 150 or more is critical, a low-impact one
// an opportunity, anything else a warning.
import type { StoredIssueGroup } from "../records";

export type Severity = "critical" | "warning" | "opportunity";
export const SEVERITIES: readonly Severity[] = ["critical", "warning", "opportunity"];

export function severity(group: Pick<StoredIssueGroup, "impact" | "priority">): Severity {
  if (group.impact === "High" && group.priority >= 150) return "critical";
  if (group.impact === "Low") return "opportunity";
  return "warning";
}
