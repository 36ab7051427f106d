// The Requirements view's state: the project's requirement summary, the
// crawler access of its site (cached 5 minutes), and the findings filed for
// both once the evidence is complete and has not been filed unchanged.
import { useCallback, useEffect, useRef, useState } from "react";
import { project_findings_sender } from "../../api/analysis";
import { load_requirements_summary } from "../../api/crawls";
import { with_https_prefix } from "../../analysis/domains";
import { useOpenUrl } from "../../hooks";
import { error_text } from "../../lib/errors";
import type { IndexerAccess, RequirementSummary } from "../../records";
import { load_indexer_access, load_projects, type Project } from "../../services/loaders";
import { notify } from "../../lib/notices";
import { forget_signature, remember_signature, remembered_signature } from "../../services/requirement_signatures";
import { EMPTY_SUMMARY, requirement_findings, requirements_signature, SYNC_QUIET_MS } from "./requirements";

export interface RequirementsState {
  project: Project | null;
  summary: RequirementSummary;
  access: IndexerAccess | null;
  accessSettled: boolean;
  loading: boolean;
  error: string;
}

const INITIAL: RequirementsState = { project: null, summary: EMPTY_SUMMARY, access: null, accessSettled: false, loading: true, error: "" };

export function useRequirements(projectId: string): RequirementsState & { recheck: () => void; openUrl: (url: string) => void } {
  const [state, setState] = useState<RequirementsState>(INITIAL);
  const generation = useRef(0);

  const load = useCallback(
    async (force: boolean) => {
      const mine = ++generation.current;
      const live = () => mine === generation.current;
      const patch = (p: Partial<RequirementsState>) => {
        if (live()) setState((s) => ({ ...s, ...p }));
      };
      patch({ loading: true, error: "", accessSettled: false });
      try {
        const [projects, summary] = await Promise.all([
          load_projects(force),
          projectId ? load_requirements_summary(projectId) : Promise.resolve(EMPTY_SUMMARY),
        ]);
        const project = projects.find((p) => String(p.id) === projectId) ?? null;
        patch({ project, summary: summary ?? EMPTY_SUMMARY, loading: false });
        if (!project) {
          patch({ access: null });
          return;
        }
        const domain = with_https_prefix(String(project.domain ?? ""));
        try {
          const access = await load_indexer_access(domain, force);
          patch({ access, accessSettled: true });
        } catch (error) {
          patch({ access: null, accessSettled: true });
          if (live()) notify(`Indexer access check could not be refreshed: ${error_text(error)}`, "warning");
        }
      } catch (error) {
        const message = error_text(error);
        patch({ loading: false, error: message });
        if (live()) notify(message, "error");
      }
    },
    [projectId],
  );

  useEffect(() => {
    const loads = generation;
    void load(false);
    // A load still running when the view goes away changes nothing.
    return () => {
      loads.current++;
    };
  }, [load]);

  // File the findings once the evidence is complete, after a quiet period
  // that every change restarts; unchanged evidence is never filed twice.
  const { project, summary, access, accessSettled } = state;
  useEffect(() => {
    if (!project || !projectId || summary.urlCount <= 0 || !accessSettled) return;
    const signature = requirements_signature(summary, access);
    if (remembered_signature(projectId) === signature) return;
    const timer = setTimeout(() => {
      remember_signature(projectId, signature);
      project_findings_sender(projectId)(requirement_findings(summary, access)).catch((error: unknown) => {
        forget_signature(projectId);
        notify(`Requirements loaded locally, but findings could not be synchronized: ${error_text(error)}`, "warning");
      });
    }, SYNC_QUIET_MS);
    return () => clearTimeout(timer);
  }, [project, projectId, summary, access, accessSettled]);

  const recheck = useCallback(() => void load(true), [load]);
  // An affected URL opens with the system; a refusal or failure is dropped.
  const opener = useOpenUrl();
  const openUrl = useCallback((url: string) => void opener(url), [opener]);
  return { ...state, recheck, openUrl };
}
