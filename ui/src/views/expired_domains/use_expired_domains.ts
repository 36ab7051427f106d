// The Expired Domains view's state: the stored candidate list and settings
// (every change stored at once), the public-list sync (automatic when the
// last one is older than six hours) and pasted imports.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sync_expired_domains } from "../../api/expired_domains";
import { normalize_domain } from "../../analysis/domains";
import { useMounted, useOpenUrl } from "../../hooks";
import { error_text } from "../../lib/errors";
import { read_json } from "../../lib/storage";
import { load_project } from "../../services/loaders";
import { notify } from "../../lib/notices";
import {
  MAX_STORED_CANDIDATES,
  NO_DOMAINS_TEXT,
  SETTING_KEYS,
  SYNC_STATUS,
  candidate_of,
  clamp_field,
  capped_text,
  merge_candidates,
  merged_candidates,
  parse_import,
  ranked,
  read_settings,
  stored_candidates,
  sync_due,
  verify_address,
  type Candidate,
  type ExpiredSettings,
} from "./expired";

const storage = () => window.localStorage;

function store(key: string, value: string): void {
  try {
    storage().setItem(key, value);
  } catch {
    // A full storage keeps the list on screen for this session only.
  }
}

export function useExpiredDomains(projectId: string) {
  const initial = useMemo(() => read_settings(storage()), []);
  const [settings, setSettings] = useState<ExpiredSettings>(initial);
  const [candidates, setCandidates] = useState<Candidate[]>(() => stored_candidates(read_json(storage(), SETTING_KEYS.candidates)));
  const [syncing, setSyncing] = useState(false);
  const [status, setStatus] = useState("");
  const live = useMounted();
  const listRef = useRef(candidates);

  const keep = useCallback((next: Candidate[]) => {
    listRef.current = next;
    setCandidates(next);
    store(SETTING_KEYS.candidates, JSON.stringify(next.slice(0, MAX_STORED_CANDIDATES)));
  }, []);

  const change = useCallback((key: keyof ExpiredSettings, value: string) => {
    const stored = key === "target" ? normalize_domain(value) : value;
    setSettings((s) => ({ ...s, [key]: stored }));
    store(SETTING_KEYS[key], stored);
  }, []);

  const sync = useCallback(
    async (current: ExpiredSettings) => {
      setSyncing(true);
      try {
        const reply = await sync_expired_domains(clamp_field(current.minDp, 0, 10000, 15), clamp_field(current.maxPages, 1, 200, 100), current.tld);
        const fetchedAt = reply.fetchedAt ?? new Date().toISOString();
        const added = reply.candidates.flatMap((raw) => {
          const c = candidate_of(raw, "public-paginated", fetchedAt);
          return c ? [c] : [];
        });
        if (!live.current) return;
        keep(merge_candidates(listRef.current, added));
        setStatus(SYNC_STATUS(Number(reply?.pagesScanned ?? 0), added.length, String(reply?.stopReason ?? "")));
        store(SETTING_KEYS.lastSync, fetchedAt);
      } catch {
        // A failed sync keeps the stored list and says nothing.
      } finally {
        if (live.current) setSyncing(false);
      }
    },
    [keep, live],
  );

  // On open: the project's domain as the first target, then a sync when due.
  useEffect(() => {
    if (!initial.targetStored && projectId) {
      load_project(projectId)
        .then((project) => {
          if (project?.domain && live.current && storage().getItem(SETTING_KEYS.target) === null) change("target", String(project.domain));
        })
        .catch(() => undefined);
    }
    if (sync_due(storage().getItem(SETTING_KEYS.lastSync), Date.now())) void sync(initial);
  }, [initial, projectId, change, sync, live]);

  const importText = (text: string): string | null => {
    const added = parse_import(text, new Date().toISOString());
    if (!added.length) return NO_DOMAINS_TEXT;
    const merged = merged_candidates(listRef.current, added);
    keep(merged.kept);
    // A list at its cap says what it left out.
    const capped = capped_text(merged.kept.length, merged.total);
    if (capped) setStatus(capped);
    return null;
  };

  const scored = useMemo(
    () => ranked(candidates, settings.tld, { target: settings.target, category: settings.category, keywords: settings.keywords }),
    [candidates, settings.tld, settings.target, settings.category, settings.keywords],
  );

  // A candidate is verified on the registry's own page, opened with the system.
  const openUrl = useOpenUrl((error) => notify(error_text(error), "error"));
  const verify = (domain: string) => void openUrl(verify_address(domain));

  return { settings, change, candidates, scored, syncing, status, sync: () => sync(settings), importText, verify };
}
