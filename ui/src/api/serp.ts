// Live search results on the gateway (GET /serp/search): a keyword's organic
// results, optionally for a country, language and device, limited to the
// first page. The answer is decoded here: each organic result with its link,
// title and snippet as text ("" when missing) and its position (0 when it
// carries none), the "people also ask" questions likewise.
import { NOTIFY, gateway, query, type Notice } from "./call";
import { list, num, record, str } from "../lib/read";

export interface SerpQuery {
  country?: string;
  language?: string;
  device?: string;
  limit?: number;
  singlePage?: boolean;
}

export interface OrganicResult {
  position: number; // 0 when the result carries none
  link: string;
  title: string;
  snippet: string;
}

export interface AskedQuestion {
  question: string;
  snippet: string;
}

// Both lists are always present in a decoded answer; the views' own rules
// also read answers they kept, which may lack them.
export interface SerpAnswer {
  organic?: OrganicResult[];
  organicCount?: number;
  peopleAlsoAsk?: AskedQuestion[];
  providerRequests?: number;
}

// An answer as search_serp decodes it.
export type SerpResults = SerpAnswer & { organic: OrganicResult[]; peopleAlsoAsk: AskedQuestion[] };

// The United States' English desktop results, as the onboarding, the
// analyses and the rank trackers ask by default.
export const US_DESKTOP: SerpQuery = { country: "us", language: "en", device: "desktop" };

const organic_result = (value: unknown): OrganicResult | undefined => {
  const r = record(value);
  return r ? { position: num(r.position, 0), link: str(r.link), title: str(r.title), snippet: str(r.snippet) } : undefined;
};

const asked_question = (value: unknown): AskedQuestion | undefined => {
  const r = record(value);
  return r ? { question: str(r.question), snippet: str(r.snippet) } : undefined;
};

export function read_serp_answer(value: unknown): SerpResults {
  const answer = record(value) ?? {};
  return {
    organic: list(answer.organic, organic_result),
    organicCount: num(answer.organicCount),
    peopleAlsoAsk: list(answer.peopleAlsoAsk, asked_question),
    providerRequests: num(answer.providerRequests),
  };
}

export async function search_serp(keyword: string, options: SerpQuery = {}, notice: Notice = NOTIFY): Promise<SerpResults> {
  const { country, language, device, limit, singlePage } = options;
  const path = `/serp/search${query({ q: keyword, country, language, device, limit, singlePage: singlePage ? 1 : undefined })}`;
  return read_serp_answer(await gateway<unknown>(path, notice));
}
