// The Site Strategy's state: the project's stored snapshot, shown at once and
// kept while the latest crawl's signature holds, otherwise rebuilt; loading
// Search Console evidence rebuilds it with the query rows.
import { useCallback, useEffect, useRef, useState } from "react";
import { load_settings } from "../../api/settings";
import { load_gsc_query_rows } from "../../api/strategy";
import { SERP_KEYWORDS_KEY, read_serp_keywords } from "../../analysis/serp_keywords";
import type { KeywordRow } from "../../analysis/search_evidence";
import { useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { read_json } from "../../lib/storage";
import { load_latest_crawl_rows } from "../../services/loaders";
import { SNAPSHOT_KEY_PREFIX, build_snapshot, crawl_signature, read_snapshot, type Snapshot, type StrategyRow } from "./strategy";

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
  const rows = useRef<StrategyRow[]>([]);
  const property = useRef("");
  const live = useMounted();

  const rebuild = useCallback(
    (gscRows: KeywordRow[], gscProperty: string) =>
      build_snapshot({
        projectId,
        rows: rows.current,
        gscRows,
        gscProperty,
        saved: read_serp_keywords(read_json(window.localStorage, SERP_KEYWORDS_KEY)),
        now: new Date(),
      }),
    [projectId],
  );

  useEffect(() => {
    if (!projectId) return;
    Promise.all([load_latest_crawl_rows<StrategyRow>(projectId), load_settings({ silent: true }).catch(() => ({}) as Record<string, unknown>)])
      .then(([crawl, settings]) => {
        if (!live.current) return;
        rows.current = Array.isArray(crawl) ? crawl : [];
        setRowCount(rows.current.length);
        property.current = typeof settings.gscProperty === "string" ? settings.gscProperty.trim() : "";
        const stored = read_snapshot(read_json(window.localStorage, key_of(projectId)), projectId);
        if (stored && stored.crawlSignature === crawl_signature(projectId, rows.current)) {
          setSnapshot(stored);
          setOrigin("reused");
        } else {
          const next = rebuild([], property.current);
          store(projectId, next);
          setSnapshot(next);
          setOrigin("rebuilt");
        }
      })
      .catch((e: unknown) => live.current && setError(error_text(e)))
      .finally(() => live.current && setLoading(false));
  }, [projectId, rebuild, live]);

  const loadGsc = async () => {
    if (!rows.current.length || preparing) return;
    setError("");
    if (!property.current) {
      setError(NO_GSC_PROPERTY_TEXT);
      return;
    }
    setPreparing(true);
    try {
      const reply = await load_gsc_query_rows(property.current);
      const gscRows = Array.isArray(reply?.rows) ? (reply.rows as KeywordRow[]) : [];
      if (!live.current) return;
      const next = rebuild(gscRows, property.current);
      store(projectId, next);
      setSnapshot(next);
      setOrigin("gsc");
    } catch (e) {
      if (live.current) setError(error_text(e));
    } finally {
      if (live.current) setPreparing(false);
    }
  };

  return { snapshot, origin, error, loading, preparing, hasRows: rowCount > 0, loadGsc };
}
