// The crawl bar (start URL, crawl size, render mode, start) and the progress
// block of the running or paused job.
import { useId } from "react";
import { Pause, Play, Settings2, Square } from "lucide-react";
import { Select, type SelectOption } from "../../widgets/Select";
import { useSiteCrawl, type RenderMode } from "./context";
import { progress_figures } from "./crawl_job";

const CRAWL_SIZES: SelectOption[] = [
  { value: "0", label: "Unlimited crawl", description: "Full access · no URL limit" },
  { value: "100", label: "Quick crawl", description: "Up to 100 URLs" },
  { value: "500", label: "Deep crawl", description: "Up to 500 URLs, sitemap and images" },
];

const RENDER_MODES: SelectOption[] = [
  { value: "static", label: "Static HTML", description: "Fast HTTP crawl" },
  { value: "javascript", label: "JavaScript", description: "Rendered by Playwright" },
];

export function CrawlBar(props: { settingsOpen: boolean; onToggleSettings: () => void; onStart: () => void }) {
  const { state, update } = useSiteCrawl();
  const id = useId();
  const canStart = !state.crawling && Boolean(state.projectId) && Boolean(state.startUrl.trim());
  return (
    <div className="card sc-bar">
      <div className="sc-field grow">
        <label htmlFor={id}>Start URL</label>
        <input
          id={id}
          type="url"
          value={state.startUrl}
          disabled={state.crawling}
          placeholder="https://example.com"
          spellCheck={false}
          onChange={(e) => update({ startUrl: e.target.value })}
        />
      </div>
      <div className="sc-field">
        <span className="sc-label">Crawl size</span>
        <Select label="Crawl size" value={state.crawlSize} options={CRAWL_SIZES} onChange={(crawlSize) => update({ crawlSize })} />
      </div>
      <div className="sc-field">
        <span className="sc-label">Render mode</span>
        <Select label="Render mode" value={state.renderMode} options={RENDER_MODES} onChange={(mode) => update({ renderMode: mode as RenderMode })} />
      </div>
      <div className="sc-bar-actions">
        <button type="button" className="btn primary sc-start" disabled={!canStart} onClick={props.onStart}>
          <Play size={16} aria-hidden="true" />
          {!state.crawling ? "Start crawl" : state.jobStatus?.state === "paused" ? "Crawl paused" : "Crawling…"}
        </button>
        <button type="button" className="btn" aria-expanded={props.settingsOpen} onClick={props.onToggleSettings}>
          <Settings2 size={16} aria-hidden="true" />
          Advanced crawl configuration
        </button>
      </div>
    </div>
  );
}

export function CrawlProgressBlock(props: { onControl: (action: "pause" | "resume" | "stop") => void }) {
  const { state } = useSiteCrawl();
  const job = state.jobStatus;
  const paused = job?.state === "paused";
  const figures = progress_figures(job, state.progress, state.total, state.elapsedSeconds);
  return (
    <div className="card sc-progress" aria-live="polite">
      <div className="row spread">
        <div className="stack sc-progress-head">
          <span className="section-title">{paused ? "Crawl paused" : "Crawling"}</span>
          <span className="caption sc-url" title={job?.startUrl ?? state.startUrl}>
            {job?.startUrl ?? state.startUrl}
          </span>
        </div>
        <div className="row">
          {paused ? (
            <button type="button" className="btn" disabled={!job} onClick={() => props.onControl("resume")}>
              <Play size={16} aria-hidden="true" />
              Resume
            </button>
          ) : (
            <button type="button" className="btn" disabled={!job} onClick={() => props.onControl("pause")}>
              <Pause size={16} aria-hidden="true" />
              Pause
            </button>
          )}
          <button type="button" className="btn" disabled={!job} onClick={() => props.onControl("stop")}>
            <Square size={14} aria-hidden="true" />
            Stop
          </button>
        </div>
      </div>
      <div
        className={paused ? "sc-meter paused" : "sc-meter"}
        role="progressbar"
        aria-label="Crawl progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={figures.percent}
      >
        <span style={{ width: `${figures.percent}%` }} />
      </div>
      <div className="sc-progress-figures">
        <span className="sc-strong">
          {figures.done} complete · {state.progress.queuedCount} queued · {figures.percent}%
        </span>
        <span>{state.progress.discoveredCount} discovered</span>
        {figures.rateText ? <span>{figures.rateText}</span> : null}
        {figures.etaText ? <span>{figures.etaText}</span> : null}
        <span>{figures.elapsedText}</span>
      </div>
      <p className="caption">Results appear below as each URL is processed. The crawl continues in the background.</p>
    </div>
  );
}
