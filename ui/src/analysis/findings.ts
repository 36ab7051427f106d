// Findings the page computes and hands to the core's findings intake
// (`sync_analysis_findings`). Each call replaces the earlier groups of every
// source class it names; a finding without URLs clears its class without
// filing a group.

import type { RequirementFindingInput } from "../records";

export type SyncFindings = (args: { projectId: string; findings: RequirementFindingInput[] }) => Promise<unknown>;

// The project id as the intake reads it, or null when there is none.
export function project_key(projectId: string | number | null | undefined): string | null {
  if (projectId === null || projectId === undefined) return null;
  const text = String(projectId).trim();
  return text ? text : null;
}

// One batch per source class, classes in order of first appearance and
// findings in their given order within each.
export function batches_by_source(findings: RequirementFindingInput[]): RequirementFindingInput[][] {
  const bySource = new Map<string, RequirementFindingInput[]>();
  for (const finding of findings) {
    const batch = bySource.get(finding.source);
    if (batch) batch.push(finding);
    else bySource.set(finding.source, [finding]);
  }
  return [...bySource.values()];
}

// Sends the batches one after the other, one call each, and only with a
// project id; empty batches are not sent. Gives the number of calls made.
// A failed call stops the run and its error reaches the caller.
export async function send_finding_batches(
  projectId: string | number | null | undefined,
  batches: RequirementFindingInput[][],
  sync: SyncFindings,
): Promise<number> {
  const key = project_key(projectId);
  if (key === null) return 0;
  let calls = 0;
  for (const findings of batches) {
    if (findings.length === 0) continue;
    await sync({ projectId: key, findings });
    calls++;
  }
  return calls;
}

// A send function for one project: what the analyses take as their
// `send_findings`, each call one batch.
export function findings_sink(projectId: string | number | null | undefined, sync: SyncFindings): (findings: RequirementFindingInput[]) => Promise<number> {
  return (findings) => send_finding_batches(projectId, [findings], sync);
}
