// The one way the page starts a complete SEO analysis of a project. The
// analysis pipeline is not part of this build yet: the call answers that
// plainly instead of pretending to run.
export const ANALYSIS_NOT_AVAILABLE = "The complete SEO analysis is not available yet. Crawl results and issue groups remain available.";

export async function run_complete_analysis(projectId: string): Promise<void> {
  void projectId;
  throw new Error(ANALYSIS_NOT_AVAILABLE);
}
