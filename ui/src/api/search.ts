// Search data on the gateway: Search Console's daily figures and keywords
// for a period (or the period before it), and SERP look-ups.
import { gateway, segment } from "./call";

const previous_period = (previous: boolean) => (previous ? "&period=previous" : "");

export const search_console_daily = (property: string, days: number, previous: boolean) =>
  gateway(`/integrations/google/data?service=gsc&property=${segment(property)}&dimension=date&days=${days}${previous_period(previous)}`, {
    silent: true,
  });

export const search_console_keywords = (property: string, days: number, previous: boolean) =>
  gateway(`/keywords/gsc?property=${segment(property)}&days=${days}${previous_period(previous)}`, { silent: true });

export const serp_search = (keyword: string) => gateway(`/serp/search?q=${segment(keyword)}&country=us&language=en&device=desktop`);

// The property's keyword rows of the gateway's default window, without a
// notice on failure (the complete analysis goes on without them).
export const search_console_keyword_rows = (property: string) => gateway<{ rows?: unknown[] }>(`/keywords/gsc?property=${segment(property)}`, { silent: true });
