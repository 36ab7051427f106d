// The Experiments view: start a content-refresh experiment with its
// pre-release baseline, measure the post-release window, delete.
import { FlaskConical } from "lucide-react";
import { StatePanel } from "../../design/components";
import type { ViewProps } from "../../shell/view_props";
import { PageHeader } from "../../widgets/PageHeader";
import { ExperimentCard } from "./components/ExperimentCard";
import { property_hint } from "./experiments";
import { useExperiments } from "./use_experiments";
import "./experiments.css";

export function ExperimentsView({ projectId }: ViewProps) {
  const x = useExperiments(projectId);
  return (
    <div className="view exp-view">
      <PageHeader
        kicker="CONTROLLED CONTENT ITERATION"
        title="Content Refresh Experiments"
        description="Stores the pre-release GSC baseline and measures equal, delayed post-release windows."
      />
      <form
        className="card stack"
        aria-label="New experiment"
        onSubmit={(event) => {
          event.preventDefault();
          void x.start();
        }}
      >
        <div className="exp-form">
          <label className="field grow">
            <span>Refreshed page URL</span>
            <input
              className="input"
              required
              type="url"
              value={x.form.url}
              placeholder="https://example.com/page"
              onChange={(e) => x.setForm({ ...x.form, url: e.target.value })}
            />
          </label>
          <label className="field">
            <span>Release date</span>
            <input className="input" type="date" value={x.form.releaseDate} onChange={(e) => x.setForm({ ...x.form, releaseDate: e.target.value })} />
          </label>
          <label className="field grow">
            <span>Note</span>
            <input className="input" value={x.form.note} placeholder="What changed" onChange={(e) => x.setForm({ ...x.form, note: e.target.value })} />
          </label>
          <button type="submit" className="btn primary" disabled={!x.canStart || x.creating || !x.form.url.trim()}>
            {x.creating ? "Starting…" : "Start experiment"}
          </button>
        </div>
        <p className="caption">{property_hint(x.gsc, x.ga4)}</p>
        {x.error ? (
          <p className="form-error" role="alert">
            {x.error}
          </p>
        ) : null}
      </form>
      {x.list.length === 0 ? (
        <StatePanel icon={<FlaskConical size={22} />} title="No experiments yet">
          Start one when a refreshed page goes live.
        </StatePanel>
      ) : (
        <div className="exp-list">
          {x.list.map((e) => (
            <ExperimentCard
              key={e.id}
              experiment={e}
              measuring={x.measuring === String(e.id)}
              busy={x.measuring !== null}
              onMeasure={() => void x.measure(e)}
              onDelete={() => void x.remove(e)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
