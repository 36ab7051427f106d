// Requirements Engine: the twelve requirement checks of the project's newest
// stored crawl with their affected URLs, and the crawler access of the
// site's robots rules; both are filed as "Requirements" findings.
import { useState } from "react";
import { LoaderCircle, Radar, RefreshCw } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { ViewProps } from "../../shell/view_props";
import { NoProjectPanel } from "../../widgets/NoProjectPanel";
import { PageHeader } from "../../widgets/PageHeader";
import { AccessCard } from "./components/AccessCard";
import { RequirementCards } from "./components/RequirementCards";
import { RequirementList } from "./components/RequirementList";
import { blocked_bots } from "../../analysis/complete_analysis";
import { failed_count, passed_percent, requirement_results, URL_PAGE } from "./requirements";
import { useRequirements } from "./use_requirements";
import "./requirements.css";

export function RequirementsView({ open, projectId }: ViewProps) {
  const state = useRequirements(projectId);
  const [openName, setOpenName] = useState<string | null>(null);
  const [shown, setShown] = useState<Record<string, number>>({});

  const results = requirement_results(state.summary);
  const failed = failed_count(results);
  const blocked = state.access ? blocked_bots(state.access).length : 0;

  return (
    <div className="view requirements">
      <PageHeader
        kicker="SEARCH ELIGIBILITY & QUALITY"
        title="Requirements Engine"
        description="Google, Bing and AI crawler access checks backed by crawl evidence."
        actions={
          <button type="button" className="btn secondary" onClick={state.recheck} disabled={state.loading}>
            <RefreshCw size={16} aria-hidden="true" className={state.loading ? "spin" : undefined} />
            Recheck
          </button>
        }
      />

      {state.error ? <p className="rq-error">{state.error}</p> : null}

      <RequirementCards percent={passed_percent(state.summary.urlCount, failed)} failed={failed} blocked={blocked} />

      {state.access ? <AccessCard access={state.access} /> : null}

      <section className="card rq-checks" aria-label="Requirement checks">
        {state.loading ? (
          <StatePanel icon={<LoaderCircle size={22} className="spin" />} title="Analyzing…">
            Reading the newest crawl's evidence.
          </StatePanel>
        ) : !projectId || !state.project ? (
          <NoProjectPanel title="Select a project first." open={open}>
            The checks read the selected project's crawl.
          </NoProjectPanel>
        ) : state.summary.urlCount === 0 ? (
          <StatePanel
            icon={<Radar size={22} />}
            title="Run a crawl first."
            action={
              <button type="button" className="btn primary" onClick={() => open("Site Crawl")}>
                Open Site Crawl
              </button>
            }
          >
            Requirements are checked against the URLs of a stored crawl.
          </StatePanel>
        ) : (
          <RequirementList
            results={results}
            openName={openName}
            shown={shown}
            onToggle={(name) => setOpenName((current) => (current === name ? null : name))}
            onMore={(name) => setShown((s) => ({ ...s, [name]: (s[name] ?? URL_PAGE) + URL_PAGE }))}
            onOpenUrl={state.openUrl}
          />
        )}
      </section>
    </div>
  );
}
