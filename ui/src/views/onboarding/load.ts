// What the wizard reads of the selected project's setup: the first check
// (whether it is complete already), and the full load behind the wizard's
// steps. A crawl list, job or Google status that cannot be read counts as
// none (the remembered connection stands in for Google's answer).
import { get_crawl_job } from "../../api/crawl_jobs";
import { list_crawl_views } from "../../api/crawls";
import { load_google_status } from "../../api/google";
import { QUIET } from "../../api/notice";
import { list_projects, load_google_properties, load_selected_project, save_google_properties, type Project } from "../../api/projects";
import { load_settings, update_settings } from "../../api/settings";
import type { CrawlJobStatus } from "../../records";
import {
  account_properties_for,
  choose_property,
  crawl_evidence,
  draft_applies,
  first_check,
  google_flags,
  read_draft,
  record_of,
  remember_google,
  remembered_google,
  selected_project,
  serp_key,
  with_record,
  type Draft,
  type OnboardingRecord,
  type Status,
} from "./logic";

export async function save_onboarding_record(project: Project, patch: OnboardingRecord): Promise<void> {
  await update_settings((settings) => with_record(settings, project, patch, new Date()));
}

// Whether the selected project's setup is complete already; the settings
// record is written when only the local mark said so.
export async function setup_complete(storage: Storage = localStorage): Promise<boolean> {
  const [selected, projects, settings] = await Promise.all([load_selected_project(), list_projects(QUIET), load_settings({ silent: true })]);
  const project = selected_project(projects, selected);
  const check = first_check(project, settings, storage);
  if (!check.done || !project) return false;
  if (check.writeRecord) await save_onboarding_record(project, { serp: true, complete: true }).catch(() => undefined);
  return true;
}

export interface Setup {
  listed: Project[]; // the account's projects
  status: Status;
  draft: Draft;
  applies: boolean; // the draft lends its values to this project
  job: CrawlJobStatus | null; // the project's latest crawl job
  jobActive: boolean;
  googleReadable: boolean; // Google answered the status now
}

// The full load. A property the project lacks is taken from the account
// settings (when they name its site) or the draft, and stored for it.
export async function load_setup(storage: Storage = localStorage): Promise<Setup> {
  const [projects, selected, settings] = await Promise.all([list_projects(QUIET), load_selected_project(), load_settings({ silent: true })]);
  const listed = Array.isArray(projects) ? projects : [];
  const project = selected_project(listed, selected);
  const projectId = project ? String(project.id) : "";
  const draft = read_draft(storage);
  const applies = draft_applies(draft, project);

  const stored = project ? await load_google_properties(projectId) : { gscProperty: "", ga4Property: "" };
  const lent = account_properties_for(settings, project);
  const gscProperty = choose_property(stored.gscProperty, lent.gscProperty, applies ? draft.gscProperty : "");
  const ga4Property = choose_property(stored.ga4Property, lent.ga4Property, applies ? draft.ga4Property : "");
  if (project && ((!stored.gscProperty.trim() && gscProperty) || (!stored.ga4Property.trim() && ga4Property))) {
    await save_google_properties(projectId, { gscProperty, ga4Property });
  }

  let newest = 0;
  let job: CrawlJobStatus | null = null;
  if (project) {
    try {
      newest = (await list_crawl_views(projectId))[0]?.urlCount ?? 0;
    } catch {
      // no stored crawl
    }
    try {
      job = await get_crawl_job(projectId);
    } catch {
      job = null;
    }
  }
  const { crawl, jobActive } = crawl_evidence(newest, job);
  const serp = Boolean(project && (record_of(settings, project).serp === true || storage.getItem(serp_key(projectId)) === "true"));

  let google = project ? remembered_google(projectId, storage) : { gsc: false, ga4: false };
  let googleReadable = false;
  try {
    google = google_flags(await load_google_status(true));
    if (project) remember_google(projectId, google, new Date(), storage);
    googleReadable = true;
  } catch {
    // the remembered state stays
  }
  return { listed, status: { project, ...google, gscProperty, ga4Property, crawl, serp }, draft, applies, job, jobActive, googleReadable };
}
