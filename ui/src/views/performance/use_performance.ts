// usePerformance: the Performance view's state. The sample evidence and the
// saved history load once per project; the test configuration is read from
// and written to local storage; the page's audit batch is followed through
// its listeners, so a batch started before the view opened shows too. The
// latest crawl's sample fields go to the sample worker as they are read,
// which answers the URLs to test whenever the configuration changes.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { project_findings_sender } from "../../api/analysis";
import { run_local_audit } from "../../api/lighthouse";
import { useAsync, useCrawlRead } from "../../hooks";
import { error_text } from "../../lib/errors";
import { listen_batch, page_batch, request_stop, run_batch, update_batch, type BatchState } from "./batch";
import { latest_per_url } from "./figures";
import { load_history, load_sample_evidence } from "./load";
import type { Measurement, Strategy } from "./measurement";
import { read_config, write_config, DEFAULT_STRATEGY, type TestConfig } from "./sample";
import { start_sample_runner, type SampleRunner } from "./sample_runner";

export function usePerformance(projectId: string) {
  const batch = page_batch();
  const [config, setConfigState] = useState<TestConfig>(() => read_config(localStorage, projectId));
  const [strategy, setStrategy] = useState<Strategy>(DEFAULT_STRATEGY);
  const [reuse, setReuse] = useState(false);
  const [error, setError] = useState("");
  const [state, setState] = useState<BatchState>(() => ({ ...batch.state }));

  // One sample worker per reading of the evidence; the last one is stopped
  // with the view.
  const sampler = useRef<SampleRunner | null>(null);
  const read = useCrawlRead();
  const evidence = useAsync(
    async (signal) => {
      sampler.current?.stop();
      const runner = (sampler.current = start_sample_runner());
      return { ...(await load_sample_evidence(projectId, runner, (crawl) => read.run(crawl, signal))), runner };
    },
    [projectId],
    { enabled: Boolean(projectId) },
  );
  useEffect(() => () => sampler.current?.stop(), []);
  const domain = String(evidence.data?.project?.domain ?? "");
  const history = useAsync(() => load_history(projectId, domain), [projectId, domain], { enabled: Boolean(projectId && domain) });
  const reloadHistory = history.reload;
  const setHistory = history.set;
  // Whether this view started the running batch: it then gets each record
  // as it arrives and the history once at the end. A view opened while
  // another instance's batch runs reads the history after every audit.
  const own = useRef(false);

  useEffect(() => {
    let done = batch.state.done;
    return listen_batch(batch, (next) => {
      setState(next);
      const step = next.done !== done;
      done = next.done;
      if (next.projectId !== projectId || own.current) return;
      if (!next.running || step) void reloadHistory(true);
    });
  }, [batch, projectId, reloadHistory]);

  const setConfig = useCallback(
    (change: Partial<TestConfig>) =>
      setConfigState((current) => {
        const next = { ...current, ...change };
        write_config(localStorage, projectId, next);
        return next;
      }),
    [projectId],
  );

  const [urls, setUrls] = useState<string[]>([]);
  useEffect(() => {
    const e = evidence.data;
    let current = true;
    if (!e?.project) setUrls([]);
    else
      e.runner.urls({ config, domain, current: e.current, previous: e.previous, nowMs: Date.now() }).then(
        (list) => current && setUrls(list),
        () => current && setUrls([]),
      );
    return () => {
      current = false;
    };
  }, [evidence.data, config, domain]);

  const records = useMemo(() => history.data ?? [], [history.data]);
  const latest = useMemo(() => latest_per_url(records, strategy), [records, strategy]);
  const running = state.running && state.projectId === projectId;
  const busy = state.running;

  const run = useCallback(
    async (list: string[]) => {
      if (!projectId || batch.state.running || list.length === 0) return;
      setError("");
      own.current = true;
      await run_batch(
        batch,
        { projectId, urls: list, strategy, reuse },
        {
          run: (url, force, device) => run_local_audit(projectId, url, force, device),
          onRecord: (record) => setHistory((list = []) => [record, ...list.filter((r) => r.reportId !== record.reportId)]),
          reloadHistory: () => reloadHistory(true),
          sendFindings: project_findings_sender(projectId),
        },
      )
        .catch((failure: unknown) => setError(error_text(failure)))
        .finally(() => (own.current = false));
    },
    [batch, projectId, strategy, reuse, reloadHistory, setHistory],
  );

  return {
    project: evidence.data?.project ?? null,
    loading: evidence.loading || history.loading,
    read,
    loadError: evidence.error === undefined ? "" : error_text(evidence.error, "Could not load projects."),
    historyError: history.error === undefined ? "" : error_text(history.error),
    config,
    setConfig,
    strategy,
    setStrategy,
    reuse,
    setReuse,
    urls,
    records,
    latest,
    batch: state.projectId === projectId ? state : null,
    running,
    busy,
    run,
    stop: () => request_stop(batch),
    error: error || (state.projectId === projectId && !state.running ? state.error : ""),
    clearError: () => {
      setError("");
      if (batch.state.error) update_batch(batch, { error: "" });
    },
  };
}

export type { Measurement };
