// Help-centre content: the gateway serves it, the core keeps the last valid
// payload for a week. A fresh cached copy answers at once; otherwise the
// gateway is asked, and when it fails any valid cached copy (even a stale
// one) is used.
import { fetch_help_center, load_help_cache, save_help_cache } from "../../api/help";
import { HELP_CACHE_KEY, INCOMPLETE_TEXT, is_valid_help_content, type HelpContent } from "./help_content";

interface CacheEntry {
  content: unknown;
  isFresh: boolean;
}

async function load_uncached(): Promise<HelpContent> {
  let cached: CacheEntry | null = null;
  try {
    cached = await load_help_cache(HELP_CACHE_KEY);
  } catch {
    cached = null; // an unreadable cache is no cache
  }
  const usable = cached && is_valid_help_content(cached.content) ? (cached.content as HelpContent) : null;
  if (usable && cached!.isFresh) return usable;
  try {
    const content = await fetch_help_center();
    if (!is_valid_help_content(content)) throw new Error(INCOMPLETE_TEXT);
    await save_help_cache(HELP_CACHE_KEY, content).catch(() => undefined);
    return content;
  } catch (error) {
    if (usable) return usable;
    throw error;
  }
}

let pending: Promise<HelpContent> | null = null;

// Concurrent callers share one load.
export function load_help_content(): Promise<HelpContent> {
  if (!pending) {
    pending = load_uncached().finally(() => {
      pending = null;
    });
  }
  return pending;
}
