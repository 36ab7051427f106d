// What the Performance view loads for a project: the project itself, the
// latest crawl's sample fields (handed on a run at a time, to the sample
// worker), the Search Console keyword rows of the last 28 days and
// the 28 before (only with a property; each source fails alone), and the
// saved audit history of the project's own site, read a page at a time in
// the narrow form the view needs (a whole history of 500 reports is about
// 44 MB; its measurements a fifth of that).
import { list_audit_measurements } from "../../api/lighthouse";
import { load_google_properties } from "../../api/projects";
import { search_console_keywords } from "../../api/search";
import { is_cancelled } from "../../lib/pages";
import { stream_crawl_fields, type ReadRun } from "../../services/crawl_fields";
import { newest_crawl_view, load_projects, type Project } from "../../services/loaders";
import { parse_history_entry, type Measurement } from "./measurement";
import { SAMPLE_FIELDS, bare_host, type KeywordRow, type SampleRow } from "./sample";

export interface SampleEvidence {
  project: Project | null;
  crawlRows: number; // the latest crawl's rows handed on
  current: KeywordRow[];
  previous: KeywordRow[];
}

const KEYWORD_DAYS = 28;

const or_empty = async <T>(promise: Promise<T[]>): Promise<T[]> => {
  try {
    const list = await promise;
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
};

const keyword_rows = async (property: string, previous: boolean): Promise<KeywordRow[]> => {
  return (await search_console_keywords(property, KEYWORD_DAYS, previous)).rows;
};

// Where the latest crawl's sample fields go, a run at a time; `clear` drops
// the runs handed on when the crawl could not be read to its end (the sample
// is then taken without the crawl). A read stopped with Cancel keeps the
// runs handed on: the crawl's first pages, the ones nearest its start.
export interface SampleSink {
  add(rows: SampleRow[]): void;
  clear(): void;
}

// Answers how many rows were handed on.
async function read_sample_rows(projectId: string, sink: SampleSink, run: ReadRun): Promise<number> {
  let handed = 0;
  const add = (rows: SampleRow[]) => {
    handed += rows.length;
    sink.add(rows);
  };
  try {
    return await run(async (options) => {
      const newest = await newest_crawl_view(projectId);
      return newest ? await stream_crawl_fields(newest.id, SAMPLE_FIELDS, add, options) : 0;
    });
  } catch (error) {
    if (is_cancelled(error)) return handed;
    sink.clear();
    return 0;
  }
}

// Throws only when the project list cannot be read.
// `run` reads the crawl (by default with no progress or cancel).
export async function load_sample_evidence(projectId: string, sink: SampleSink, run: ReadRun = (read) => read({})): Promise<SampleEvidence> {
  const projects = await load_projects();
  const project = projects.find((p) => String(p.id) === projectId) ?? null;
  if (!project) return { project: null, crawlRows: 0, current: [], previous: [] };
  const [crawlRows, property] = await Promise.all([
    read_sample_rows(projectId, sink, run),
    load_google_properties(projectId).then(
      (p) => String(p?.gscProperty ?? "").trim(),
      () => "",
    ),
  ]);
  if (!property) return { project, crawlRows, current: [], previous: [] };
  const [current, previous] = await Promise.all([or_empty(keyword_rows(property, false)), or_empty(keyword_rows(property, true))]);
  return { project, crawlRows, current, previous };
}

// The readable history entries of the project's own host.
export function site_history(entries: readonly unknown[], domain: string): Measurement[] {
  const host = bare_host(domain);
  const records: Measurement[] = [];
  for (const entry of entries) {
    const record = parse_history_entry(entry);
    if (record && host && bare_host(record.url) === host) records.push(record);
  }
  return records;
}

// Entries asked for at a time, and the most the core keeps listed.
export const HISTORY_PAGE = 100;
export const HISTORY_LIMIT = 500;

// The history's records, newest first: the first page, and when it is full
// the rest of the pages at once (the core reads each on a thread of its own,
// the window hands their pieces over in turn); each page parsed into records
// as it arrives.
export async function load_history(projectId: string, domain: string): Promise<Measurement[]> {
  const read = async (offset: number) => site_history(await list_audit_measurements(projectId, offset, HISTORY_PAGE), domain);
  const first = await list_audit_measurements(projectId, 0, HISTORY_PAGE);
  const records = site_history(first, domain);
  if (first.length < HISTORY_PAGE) return records;
  const offsets: number[] = [];
  for (let offset = HISTORY_PAGE; offset < HISTORY_LIMIT; offset += HISTORY_PAGE) offsets.push(offset);
  for (const page of await Promise.all(offsets.map(read))) records.push(...page);
  return records;
}
