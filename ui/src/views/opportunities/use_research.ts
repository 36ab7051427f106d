// The Keyword Research view's state: the SERP analysis with its history,
// the ranking opportunities (cached locally), the drill-down and table
// filters, and the AI content opportunities.
import { useCallback, useEffect, useMemo, useState } from "react";
import { page_insight, hostOf, type PageInsight } from "../../analysis/page_insight";
import { inspect_url_html } from "../../api/crawl_tools";
import { content_opportunities } from "../../api/ai";
import { QUIET } from "../../api/notice";
import { read_opportunities_reply, research_opportunities } from "../../api/research";
import { search_serp } from "../../api/serp";
import { load_settings } from "../../api/settings";
import { useMounted, useOpenUrl } from "../../hooks";
import { error_text } from "../../lib/errors";
import { read_json } from "../../lib/storage";
import { newest_crawl_view } from "../../services/loaders";
import { notify } from "../../lib/notices";
import {
  CONTENT_KEY,
  DEFAULT_FILTERS,
  DRILLDOWN_KEY,
  HISTORY_KEY,
  TOP,
  add_history,
  content_request,
  drilldown_empty,
  filter_opportunities,
  history_id,
  opportunities_cache_key,
  read_history,
  type ContentOpportunity,
  type Drilldown,
  type HistoryEntry,
  type OpportunitiesReply,
  type SerpReply,
  type TableFilters,
} from "./research";

export interface SerpForm {
  keyword: string;
  country: string;
  language: string;
  device: string;
  target: string;
}

export const DEFAULT_FORM: SerpForm = { keyword: "", country: "us", language: "en", device: "desktop", target: "" };

function store(storage: Storage, key: string, value: unknown): void {
  try {
    if (value === undefined) storage.removeItem(key);
    else storage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or refused: the state lives on in memory.
  }
}

function read(storage: () => Storage, key: string): unknown {
  try {
    return read_json(storage(), key);
  } catch {
    return undefined;
  }
}

async function insight_of(url: string): Promise<PageInsight> {
  const inspection = await inspect_url_html(url, false);
  return page_insight(url, inspection.sourceHtml);
}

export function useResearch(projectId: string) {
  const live = useMounted();
  const [form, setForm] = useState<SerpForm>(DEFAULT_FORM);
  const [serp, setSerp] = useState<SerpReply | null>(null);
  const [insights, setInsights] = useState<PageInsight[]>([]);
  const [targetInsight, setTargetInsight] = useState<PageInsight | null>(null);
  const [shownId, setShownId] = useState<string | null>(null);
  const [analyzing, setAnalyzing] = useState(false);
  const [error, setError] = useState("");
  const [history, setHistory] = useState<HistoryEntry[]>(() => read_history(read(() => localStorage, HISTORY_KEY)));
  const [compareWith, setCompareWith] = useState<HistoryEntry | null>(null);

  const [property, setProperty] = useState("");
  const [reply, setReply] = useState<OpportunitiesReply | null>(null);
  const [loadingOpportunities, setLoadingOpportunities] = useState(true);
  const [evidence, setEvidence] = useState(0);

  const [drill, setDrillState] = useState<Drilldown>(() => {
    const stored = read(() => sessionStorage, DRILLDOWN_KEY);
    return stored && typeof stored === "object" ? (stored as Drilldown) : {};
  });
  const [filters, setFiltersState] = useState<TableFilters>(DEFAULT_FILTERS);

  const [ideas, setIdeas] = useState<ContentOpportunity[]>(() => {
    const stored = read(() => localStorage, CONTENT_KEY);
    return Array.isArray(stored) ? (stored as ContentOpportunity[]) : [];
  });
  const [actionFilter, setActionFilter] = useState("all");
  const [generating, setGenerating] = useState(false);

  const fail = useCallback((failure: unknown, fallback: string) => live.current && setError(error_text(failure, fallback)), [live]);

  // On open: the ranking opportunities (the cached reply first) and the crawl evidence count.
  useEffect(() => {
    void (async () => {
      try {
        const settings = await load_settings({ silent: true });
        const gsc = typeof settings.gscProperty === "string" ? settings.gscProperty : "";
        const ga4 = typeof settings.ga4Property === "string" ? settings.ga4Property : "";
        if (!live.current) return;
        setProperty(gsc);
        if (!gsc) throw new Error("Select a Search Console property in Settings first.");
        const key = opportunities_cache_key(gsc, ga4);
        const cached = read(() => localStorage, key);
        if (cached && typeof cached === "object") setReply(read_opportunities_reply(cached));
        const fresh = await research_opportunities(gsc, ga4);
        if (!live.current) return;
        setReply(fresh);
        store(localStorage, key, fresh);
      } catch (failure) {
        fail(failure, "Could not load GSC keywords");
      } finally {
        if (live.current) setLoadingOpportunities(false);
      }
    })();
    if (projectId) {
      newest_crawl_view(projectId)
        .then((newest) => live.current && setEvidence(newest?.urlCount ?? 0))
        .catch(() => live.current && setEvidence(0));
    }
  }, [projectId, live, fail]);

  const setDrill = (next: Drilldown) => {
    setDrillState(next);
    store(sessionStorage, DRILLDOWN_KEY, drilldown_empty(next) ? undefined : next);
  };
  const setFilters = (patch: Partial<TableFilters>) => setFiltersState((f) => ({ ...f, ...patch }));
  const clearFilters = () => {
    setDrill({});
    setFiltersState(DEFAULT_FILTERS);
  };

  const rows = useMemo(() => filter_opportunities(reply?.rows ?? [], drill, filters), [reply, drill, filters]);

  const analyze = async () => {
    const keyword = form.keyword.trim();
    if (!keyword || analyzing) return;
    setError("");
    setAnalyzing(true);
    try {
      const data = await search_serp(keyword, { country: form.country, language: form.language, device: form.device }, QUIET);
      if (!live.current) return;
      setSerp(data);
      setInsights([]);
      setTargetInsight(null);
      setShownId(null);
      setCompareWith(null);
      const settled = await Promise.allSettled((data.organic ?? []).slice(0, TOP).map((r) => insight_of(r.link)));
      const found = settled.flatMap((s) => (s.status === "fulfilled" ? [s.value] : []));
      const target = form.target.trim() ? await insight_of(form.target) : null;
      if (!live.current) return;
      setInsights(found);
      setTargetInsight(target);
      const entry: HistoryEntry = {
        id: history_id(Date.now()),
        searchedAt: new Date().toISOString(),
        query: keyword,
        targetUrl: form.target,
        trackedDomain: hostOf(form.target) || hostOf(property),
        data,
        serpInsights: found,
        targetInsight: target,
      };
      setShownId(entry.id);
      setHistory((list) => {
        const next = add_history(list, entry);
        store(localStorage, HISTORY_KEY, next);
        return next;
      });
    } catch (failure) {
      fail(failure, "SERP request failed");
    } finally {
      if (live.current) setAnalyzing(false);
    }
  };

  const openEntry = (entry: HistoryEntry) => {
    setForm((f) => ({ ...f, keyword: entry.query, target: entry.targetUrl }));
    setSerp(entry.data);
    setInsights(entry.serpInsights ?? []);
    setTargetInsight(entry.targetInsight ?? null);
    setShownId(entry.id);
    setCompareWith(null);
  };

  const generateIdeas = async (seedTopic: string, language: string) => {
    const body = content_request({
      seedTopic,
      keyword: form.keyword,
      property,
      target: form.target,
      language,
      reply,
      serp,
      insights,
      crawlEvidenceCount: evidence,
    });
    if (!body) {
      setError("Enter a topic or run a SERP search first.");
      return;
    }
    setError("");
    setGenerating(true);
    try {
      const list = (await content_opportunities(body)).opportunities;
      if (!live.current) return;
      setIdeas(list);
      setActionFilter("all");
      store(localStorage, CONTENT_KEY, list);
    } catch (failure) {
      fail(failure, "Could not generate content opportunities");
    } finally {
      if (live.current) setGenerating(false);
    }
  };

  // Result links come from outside: only web addresses go to the system opener.
  const opener = useOpenUrl((failure) => notify(error_text(failure, "Could not open the page"), "warning"));
  const openResult = async (url: string) => {
    if (!/^https?:\/\//i.test(url)) return notify("Only http and https links open.", "warning");
    await opener(url);
  };

  return {
    form,
    setForm,
    serp,
    insights,
    targetInsight,
    analyzing,
    analyze,
    error,
    history,
    shownId,
    openEntry,
    compareWith,
    setCompareWith,
    property,
    reply,
    loadingOpportunities,
    rows,
    drill,
    setDrill,
    filters,
    setFilters,
    clearFilters,
    ideas,
    actionFilter,
    setActionFilter,
    generating,
    generateIdeas,
    openResult,
  };
}

export type Research = ReturnType<typeof useResearch>;
