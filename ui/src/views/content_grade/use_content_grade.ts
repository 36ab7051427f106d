// The Content Grade view's state: the project's brand voice profile, the
// competitor benchmark of the top 10 results, and the live grade.
import { useCallback, useEffect, useMemo, useState } from "react";
import { inspect_url_html } from "../../api/crawl_tools";
import { load_brand_voice, save_brand_voice } from "../../api/content";
import { QUIET } from "../../api/notice";
import { search_serp } from "../../api/serp";
import { gateway_is_local } from "../../config";
import { useMounted } from "../../hooks";
import { error_text } from "../../lib/errors";
import { benchmark, competitor_page, grade_draft, voice_profile, type Benchmark, type BrandVoice } from "./grade";

export type Message = { text: string; kind: "error" | "success" } | null;

export function useContentGrade(projectId: string) {
  const live = useMounted();
  const [profile, setProfile] = useState<BrandVoice>(() => voice_profile({}, Number(projectId) || 0));
  // The form waits for the stored profile: edits made before it arrives
  // would be replaced by it.
  const [profileLoaded, setProfileLoaded] = useState(false);
  const [query, setQuery] = useState("");
  const [draft, setDraft] = useState("");
  const [bench, setBench] = useState<Benchmark | null>(null);
  const [analyzing, setAnalyzing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<Message>(null);

  const fail = useCallback((failure: unknown, fallback?: string) => live.current && setMessage({ text: error_text(failure, fallback), kind: "error" }), [live]);

  useEffect(() => {
    if (!projectId) return;
    setProfileLoaded(false);
    load_brand_voice(projectId)
      .then((stored) => live.current && setProfile(voice_profile(stored, Number(projectId))))
      .catch((failure) => fail(failure))
      .finally(() => live.current && setProfileLoaded(true));
  }, [projectId, live, fail]);

  const saveProfile = async () => {
    if (!projectId || saving) return;
    setSaving(true);
    setMessage(null);
    try {
      const answer = await save_brand_voice(projectId, { ...profile, projectId: Number(projectId) });
      if (!live.current) return;
      setProfile(voice_profile(answer, Number(projectId)));
      setMessage({
        text: gateway_is_local()
          ? "Brand voice profile saved in the local gateway stand-in's SQLite file."
          : "Brand voice profile saved by the service gateway.",
        kind: "success",
      });
    } catch (failure) {
      fail(failure, "Could not save the brand voice profile");
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const loadBenchmark = async () => {
    const q = query.trim();
    if (!q || analyzing) return;
    setAnalyzing(true);
    setMessage(null);
    try {
      const serp = await search_serp(q, {}, QUIET);
      const links = serp.organic.slice(0, 10).map((r) => r.link);
      const settled = await Promise.allSettled(links.map(async (link) => competitor_page((await inspect_url_html(link, false)).sourceHtml)));
      if (!live.current) return;
      setBench(benchmark(settled.flatMap((s) => (s.status === "fulfilled" ? [s.value] : []))));
    } catch (failure) {
      fail(failure, "Could not load the competitor benchmark");
    } finally {
      if (live.current) setAnalyzing(false);
    }
  };

  const grade = useMemo(() => grade_draft(draft, query, profile, bench), [draft, query, profile, bench]);

  return { profile, setProfile, profileLoaded, query, setQuery, draft, setDraft, bench, analyzing, loadBenchmark, saving, saveProfile, message, grade };
}
