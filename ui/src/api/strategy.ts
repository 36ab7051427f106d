// Evidence for keyword clusters and the site strategy: one keyword's first
// ten organic results, and the Search Console query/page rows of a property.
import { gateway, segment } from "./call";

export const serp_top_ten = (keyword: string) => gateway<unknown>(`/serp/search?q=${segment(keyword)}&limit=10&singlePage=1`, { silent: true });

export const load_gsc_query_rows = (property: string) => gateway<{ rows?: unknown }>(`/keywords/gsc?property=${segment(property)}`, { silent: true });
