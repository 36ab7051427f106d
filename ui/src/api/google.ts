// The gateway's Google integration: the shared connection's status, the
// consent start (opened through the https-only opener), each service's
// property list and the disconnection. The status and the property lists are
// decoded here: a service is connected only when the gateway says `true`,
// and a property without its address or id is left out.
import { open_own_page, open_url } from "./transport/bridge";
import { gateway_page_path } from "../config";
import { property_options, type AccountSummary, type GoogleService, type GoogleStatus, type PropertiesAnswer, type SiteEntry } from "../analysis/google";
import { list, record, str } from "../lib/read";
import type { SelectOption } from "../widgets/Select";
import { gateway } from "./call";

const connected = (value: unknown) => ({ connected: record(value)?.connected === true });

export function read_google_status(value: unknown): GoogleStatus {
  const r = record(value);
  return { gsc: connected(r?.gsc), ga4: connected(r?.ga4) };
}

export const load_google_status = async (silent = false): Promise<GoogleStatus> =>
  read_google_status(await gateway<unknown>("/integrations/google/status", { silent }));

// Asks the gateway for the consent page and opens it with the system, or
// through the host when it is a page of the gateway the host forwards.
export async function open_google_consent(): Promise<void> {
  const url = str(record(await gateway<unknown>("/integrations/google/start?service=google"))?.url);
  if (!url) throw new Error("The gateway gave no Google consent address.");
  const forwarded = gateway_page_path(url);
  if (forwarded) open_own_page(forwarded);
  else await open_url(url);
}

const site_entry = (value: unknown): SiteEntry | undefined => {
  const r = record(value);
  return r ? { siteUrl: str(r.siteUrl, undefined), permissionLevel: str(r.permissionLevel, undefined) } : undefined;
};

const option = (value: unknown): SelectOption | undefined => {
  const r = record(value);
  const chosen = str(r?.value);
  if (!r || !chosen) return undefined;
  return { value: chosen, label: str(r.label, chosen), description: str(r.description, undefined) };
};

const account_summary = (value: unknown): AccountSummary | undefined => {
  const r = record(value);
  if (!r) return undefined;
  const summary = (item: unknown) => {
    const s = record(item);
    return s ? { property: str(s.property, undefined), displayName: str(s.displayName, undefined) } : undefined;
  };
  return { displayName: str(r.displayName, undefined), propertySummaries: list(r.propertySummaries, summary) };
};

export function read_properties_answer(value: unknown): PropertiesAnswer {
  const r = record(value);
  const answer: PropertiesAnswer = { siteEntry: list(r?.siteEntry, site_entry), accountSummaries: list(r?.accountSummaries, account_summary) };
  if (Array.isArray(r?.properties)) answer.properties = list(r.properties, option);
  return answer;
}

export const load_google_properties = async (service: GoogleService, silent = false): Promise<PropertiesAnswer> =>
  read_properties_answer(await gateway<unknown>(`/integrations/google/properties?service=${service}`, { silent }));

export const disconnect_google = (service: GoogleService) => gateway(`/integrations/google/${service}`, { method: "DELETE" });

// A service's properties as choices for a selector.
export async function load_property_list(service: GoogleService, silent = false): Promise<SelectOption[]> {
  return property_options(service, await load_google_properties(service, silent));
}
