// The Cluster Lab's state: the saved SERP keywords (stored on this computer),
// the sequential top-10 lookups that replace them, and the threshold, which
// regroups the saved list without new requests.
import { useMemo, useState } from "react";
import { QUIET } from "../../api/notice";
import { search_serp } from "../../api/serp";
import { SERP_KEYWORDS_KEY, intent_of, read_serp_keywords, type SerpKeyword } from "../../analysis/serp_keywords";
import { useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { read_json } from "../../lib/storage";
import { DEFAULT_THRESHOLD, cluster_keywords, keyword_input, top_urls } from "./clusters";

export function useClusterLab() {
  const [saved, setSaved] = useState<SerpKeyword[]>(() => read_serp_keywords(read_json(window.localStorage, SERP_KEYWORDS_KEY)));
  const [text, setText] = useState(() => saved.map((k) => k.keyword).join("\n"));
  const [threshold, setThreshold] = useState(DEFAULT_THRESHOLD);
  const [checked, setChecked] = useState<number | null>(null);
  const [error, setError] = useState("");
  const live = useMounted();

  const clusters = useMemo(() => cluster_keywords(saved, threshold), [saved, threshold]);

  const analyze = async () => {
    const keywords = keyword_input(text);
    if (!keywords.length || checked !== null) return;
    setError("");
    setChecked(0);
    const list: SerpKeyword[] = [];
    try {
      for (const keyword of keywords) {
        const reply = await search_serp(keyword, { limit: 10, singlePage: true }, QUIET);
        if (!live.current) return;
        list.push({ keyword, intent: intent_of(keyword), urls: top_urls(reply) });
        setSaved([...list]);
        setChecked(list.length);
      }
    } catch (e) {
      if (live.current) setError(error_text(e));
    } finally {
      if (live.current) setChecked(null);
      try {
        window.localStorage.setItem(SERP_KEYWORDS_KEY, JSON.stringify(list));
      } catch {
        // Kept on screen only when storage is full.
      }
    }
  };

  return { text, setText, threshold, setThreshold, saved, clusters, checked, error, analyze, empty: keyword_input(text).length === 0 };
}
