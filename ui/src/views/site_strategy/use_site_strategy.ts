// The Site Strategy's state: the project's stored snapshot, shown at once and
// kept while the latest crawl's signature holds, otherwise rebuilt; loading
// Search Console evidence rebuilds it with the query rows. The crawl's
// strategy fields are read a run of rows at a time (with progress and a
// cancel) into the strategy worker, which builds the snapshots.
import { useCallback, useEffect, useRef, useState } from "react";
import { load_settings } from "../../api/settings";
import { search_console_keywords } from "../../api/search";
import { SERP_KEYWORDS_KEY, read_serp_keywords } from "../../analysis/serp_keywords";
import type { KeywordRow } from "../../analysis/search_evidence";
import { useCrawlRead, useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { is_cancelled } from "../../lib/pages";
import { read_json } from "../../lib/storage";
import { stream_crawl_fields } from "../../services/crawl_fields";
import { newest_crawl_view } from "../../services/loaders";
import { SNAPSHOT_KEY_PREFIX, STRATEGY_FIELDS, read_snapshot, type Snapshot } from "./strategy";
import { start_strategy_runner, type StrategyRunner } from "./strategy_runner";

export const NO_PROJECT_TEXT = "Select and crawl a project first.";
export const NO_GSC_PROPERTY_TEXT = "Select a Search Console property in Settings first.";

export type SnapshotOrigin = "stored" | "reused" | "rebuilt" | "gsc";

const key_of = (projectId: string) => `${SNAPSHOT_KEY_PREFIX}${projectId}`;

function store(projectId: string, snapshot: Snapshot): void {
  try {
    window.localStorage.setItem(key_of(projectId), JSON.stringify(snapshot));
  } catch {
    // Too large for storage: shown for this session and rebuilt next time.
  }
}

export function useSiteStrategy(projectId: string) {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(() =>
    projectId ? read_snapshot(read_json(window.localStorage, key_of(projectId)), projectId) : null,
  );
  const [origin, setOrigin] = useState<SnapshotOrigin>("stored");
  const [error, setError] = useState(projectId ? "" : NO_PROJECT_TEXT);
  const [loading, setLoading] = useState(Boolean(projectId));
  const [preparing, setPreparing] = useState(false);
  const [rowCount, setRowCount] = useState(0);
  const runner = useRef<StrategyRunner | null>(null);
  const property = useRef("");
  const live = useMounted();
  const crawlRead = useCrawlRead();
  const { run: runRead } = crawlRead;

  const rebuild = useCallback(
    (gscRows: KeywordRow[], gscProperty: string) =>
      runner.current!.build({
        projectId,
        gscRows,
        gscProperty,
        saved: read_serp_keywords(read_json(window.localStorage, SERP_KEYWORDS_KEY)),
        now: new Date(),
      }),
    [projectId],
  );

  useEffect(() => {
    if (!projectId) return;
    const strategy = start_strategy_runner();
    const abort = new AbortController();
    runner.current = strategy;
    const read_crawl = () =>
      runRead(async (options) => {
        const newest = await newest_crawl_view(projectId);
        if (newest) await stream_crawl_fields(newest.id, STRATEGY_FIELDS, (rows) => strategy.add(rows), options);
      }, abort.signal);
    Promise.all([read_crawl(), load_settings({ silent: true }).catch(() => ({}) as Record<string, unknown>)])
      .then(async ([, settings]) => {
        const { signature, count } = await strategy.signature(projectId);
        if (!live.current) return;
        setRowCount(count);
        property.current = typeof settings.gscProperty === "string" ? settings.gscProperty.trim() : "";
        const stored = read_snapshot(read_json(window.localStorage, key_of(projectId)), projectId);
        if (stored && stored.crawlSignature === signature) {
          setSnapshot(stored);
          setOrigin("reused");
        } else {
          const next = await rebuild([], property.current);
          if (!live.current) return;
          store(projectId, next);
          setSnapshot(next);
          setOrigin("rebuilt");
        }
      })
      .catch((e: unknown) => live.current && !is_cancelled(e) && setError(error_text(e)))
      .finally(() => live.current && setLoading(false));
    return () => {
      abort.abort();
      strategy.stop();
    };
  }, [projectId, rebuild, live, runRead]);

  const loadGsc = async () => {
    if (!rowCount || preparing) return;
    setError("");
    if (!property.current) {
      setError(NO_GSC_PROPERTY_TEXT);
      return;
    }
    setPreparing(true);
    try {
      const reply = await search_console_keywords(property.current);
      const gscRows = reply.rows;
      if (!live.current) return;
      const next = await rebuild(gscRows, property.current);
      store(projectId, next);
      setSnapshot(next);
      setOrigin("gsc");
    } catch (e) {
      if (live.current) setError(error_text(e));
    } finally {
      if (live.current) setPreparing(false);
    }
  };

  // Cancel stops reading the crawl: the stored snapshot, if any, stays on show.
  return { snapshot, origin, error, loading, preparing, read: crawlRead, hasRows: rowCount > 0, loadGsc };
}
