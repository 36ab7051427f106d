// The Google integration's answers as the page reads them: which services
// are connected and each service's properties as selector choices.
import type { SelectOption } from "../widgets/Select";

export type GoogleService = "gsc" | "ga4";

export interface GoogleStatus {
  gsc: { connected: boolean };
  ga4: { connected: boolean };
}

export interface SiteEntry {
  siteUrl?: string;
  permissionLevel?: string;
}

export interface AccountSummary {
  displayName?: string;
  propertySummaries?: { property?: string; displayName?: string }[];
}

export interface PropertiesAnswer {
  siteEntry?: SiteEntry[];
  properties?: SelectOption[];
  accountSummaries?: AccountSummary[];
}

export function property_options(service: GoogleService, answer: PropertiesAnswer | null | undefined): SelectOption[] {
  if (!answer) return [];
  if (service === "gsc") {
    return (answer.siteEntry ?? [])
      .filter((entry) => entry.siteUrl)
      .map((entry) => ({ value: entry.siteUrl!, label: entry.siteUrl!, description: entry.permissionLevel }));
  }
  if (Array.isArray(answer.properties)) return answer.properties;
  return (answer.accountSummaries ?? []).flatMap((account) =>
    (account.propertySummaries ?? [])
      .filter((summary) => summary.property)
      .map((summary) => ({ value: summary.property!, label: summary.displayName ?? summary.property!, description: account.displayName })),
  );
}

export function both_connected(status: GoogleStatus | null): boolean {
  return Boolean(status?.gsc?.connected && status?.ga4?.connected);
}
