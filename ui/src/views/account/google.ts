// The gateway's Google integration as the account page and onboarding use
// it: the shared connection's status, the consent start (opened through the
// https-only opener) and the property lists of each service.
import { open_url } from "../../bridge";
import { gateway_request } from "../../services/gateway";
import type { SelectOption } from "../../widgets/Select";
import { property_options, type GoogleService, type GoogleStatus, type PropertiesAnswer } from "./account";

export function load_google_status(silent = false): Promise<GoogleStatus> {
  return gateway_request<GoogleStatus>("/integrations/google/status", { silent });
}

export function both_connected(status: GoogleStatus | null): boolean {
  return Boolean(status?.gsc?.connected && status?.ga4?.connected);
}

// Asks the gateway for the consent page and opens it with the system.
export async function open_google_consent(): Promise<void> {
  const { url } = await gateway_request<{ url: string }>("/integrations/google/start?service=google");
  await open_url(url);
}

export async function load_property_list(service: GoogleService, silent = false): Promise<SelectOption[]> {
  const answer = await gateway_request<PropertiesAnswer>(`/integrations/google/properties?service=${service}`, { silent });
  return property_options(service, answer);
}

// An error as its text form: the error's name, a colon and its message.
export function error_text(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

export function message_of(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
