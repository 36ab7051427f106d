// The page-wide memory of the requirement findings last synchronised: per
// project, the signature of the evidence they were built from. Kept while
// the page lives, across views; the Requirements view reads and writes it,
// and the complete analysis forgets a project's entry after it has replaced
// that project's "Requirements" groups.

const signatures = new Map<string, string>();

export function remembered_signature(projectId: string): string | undefined {
  return signatures.get(projectId);
}

export function remember_signature(projectId: string, signature: string): void {
  signatures.set(projectId, signature);
}

export function forget_signature(projectId: string): void {
  signatures.delete(projectId);
}
