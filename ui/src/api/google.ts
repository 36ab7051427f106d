// The gateway's Google integration: the shared connection's status, the
// consent start (opened through the https-only opener), each service's
// property list and the disconnection.
import { open_own_page, open_url } from "./transport/bridge";
import { gateway_page_path } from "../config";
import { property_options, type GoogleService, type GoogleStatus, type PropertiesAnswer } from "../analysis/google";
import type { SelectOption } from "../widgets/Select";
import { gateway } from "./call";

export const load_google_status = (silent = false) => gateway<GoogleStatus>("/integrations/google/status", { silent });

// Asks the gateway for the consent page and opens it with the system, or
// through the host when it is a page of the gateway the host forwards.
export async function open_google_consent(): Promise<void> {
  const { url } = await gateway<{ url: string }>("/integrations/google/start?service=google");
  const forwarded = gateway_page_path(url);
  if (forwarded) open_own_page(forwarded);
  else await open_url(url);
}

export const load_google_properties = (service: GoogleService, silent = false) =>
  gateway<PropertiesAnswer>(`/integrations/google/properties?service=${service}`, { silent });

export const disconnect_google = (service: GoogleService) => gateway(`/integrations/google/${service}`, { method: "DELETE" });

// A service's properties as choices for a selector.
export async function load_property_list(service: GoogleService, silent = false): Promise<SelectOption[]> {
  return property_options(service, await load_google_properties(service, silent));
}
