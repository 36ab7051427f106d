// The Agent Readiness view: the live audit of the agent-readable files at the
// project's site root and the drafts generated from the latest crawl.
import { useState } from "react";
import { Bot } from "lucide-react";
import { StatePanel } from "../../design/components";
import { useExport } from "../../hooks";
import type { ViewProps } from "../../shell/view_props";
import { CrawlReadLine } from "../../widgets/CrawlReadLine";
import { PageHeader } from "../../widgets/PageHeader";
import type { Draft } from "./agent_readiness";
import { AuditCard } from "./components/AuditCard";
import { DraftsCard, type Previewed } from "./components/DraftsCard";
import { useAgentReadiness } from "./use_agent_readiness";
import "./agent_readiness.css";

export function AgentReadinessView({ projectId }: ViewProps) {
  const state = useAgentReadiness(projectId);
  const [shown, setShown] = useState<Previewed>({ kind: "draft", index: 0 });
  const [downloadError, setDownloadError] = useState("");
  const error = state.error || downloadError;
  const save_export = useExport(projectId, setDownloadError);

  const download = (draft: Draft) => {
    setDownloadError("");
    save_export(draft.fileName, draft.content);
  };

  return (
    <div className="view agent-readiness">
      <PageHeader
        kicker="AGENT DISCOVERY & PARSEABILITY"
        title="Agent-readable Readiness"
        description="Audits and generates optional files for non-Google AI agents. Google does not require these files for AI Overviews."
        actions={
          <button type="button" className="btn primary" disabled={!state.project || state.auditing} onClick={() => void state.audit()}>
            {state.auditing ? "Working…" : "Audit live files"}
          </button>
        }
      />
      {error ? (
        <p className="ar-error" role="alert">
          {error}
        </p>
      ) : null}
      <CrawlReadLine read={state.read} />
      {state.loading ? (
        <p className="muted">Loading…</p>
      ) : !state.project ? (
        <StatePanel icon={<Bot size={22} />} title="Select a project">
          The audit checks the selected project&apos;s live site.
        </StatePanel>
      ) : (
        <div className="ar-layout">
          <AuditCard checks={state.checks} previewing={shown.kind === "live" ? shown.path : ""} onPreview={(path) => setShown({ kind: "live", path })} />
          <DraftsCard drafts={state.drafts} checks={state.checks} shown={shown} onShow={setShown} onDownload={download} />
        </div>
      )}
    </div>
  );
}
