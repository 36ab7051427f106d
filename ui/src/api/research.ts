// Keyword research on the gateway: live search results, the ranking
// opportunities of a Search Console property and AI content opportunities.
// Failures raise no notice: the view shows them under its form.
import { gateway, json_body, segment } from "./call";

const QUIET = { silent: true } as const;

export interface SerpOptions {
  country: string;
  language: string;
  device: string;
}

export const search_serp = <T>(keyword: string, options?: SerpOptions) =>
  gateway<T>(
    `/serp/search?q=${segment(keyword)}${
      options ? `&country=${segment(options.country)}&language=${segment(options.language)}&device=${segment(options.device)}` : ""
    }`,
    QUIET,
  );

export const research_opportunities = <T>(property: string, ga4Property: string) =>
  gateway<T>(`/research/opportunities?property=${segment(property)}${ga4Property ? `&ga4Property=${segment(ga4Property)}` : ""}`, QUIET);

export const content_opportunities = <T>(body: Record<string, unknown>) => gateway<T>("/ai/content-opportunities", { ...QUIET, ...json_body("POST", body) });
