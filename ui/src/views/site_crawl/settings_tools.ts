// The logic of the crawl settings tools: the URL-rule preview's options and
// caption, the browser-login action list and its screenshot, the texts of the
// proxy and PAC checks, saved names, the saved-item lists and the saved
// segments' fields and operators.
import type {
  AuthProfileInput,
  AuthProfileSummary,
  CapturedBrowserSession,
  CrawlConfigProfile,
  CrawlOptions,
  CrawlSegment,
  PacResolution,
  ProxyDiagnostic,
  ProxyHealth,
} from "../../records";
import type { SelectOption } from "../../widgets/Select";
import { format_date_time } from "../../widgets/format";
import { login_fields_text, parse_login_fields, restore_profile, split_lines, split_list, type CrawlForm } from "../../analysis/crawl_form";

export type UrlRuleFields = Pick<
  CrawlForm,
  | "removeQuery"
  | "stripParameters"
  | "preserveParameters"
  | "stripParameterRegex"
  | "sortQueryParameters"
  | "removeEmptyParameters"
  | "rewritePattern"
  | "rewriteReplacement"
  | "rewriteRules"
>;

// The URL-rule options exactly as a crawl started from this form sends them
// (the core applies them; the page only rehearses through it).
export function url_rule_options(form: UrlRuleFields): CrawlOptions {
  return {
    removeQuery: form.removeQuery,
    stripParameters: split_list(form.stripParameters, ","),
    preserveParameters: split_list(form.preserveParameters, ","),
    stripParameterRegex: form.stripParameterRegex,
    sortQueryParameters: form.sortQueryParameters,
    removeEmptyParameters: form.removeEmptyParameters,
    rewritePattern: form.rewritePattern,
    rewriteReplacement: form.rewriteReplacement,
    rewriteRules: split_lines(form.rewriteRules),
  };
}

// The line under a preview's result: whether the rules change the URL.
export function preview_caption(answer: { input: string; url: string }): string {
  return answer.url === answer.input ? "No rule changes this URL." : `Changed from ${answer.input}`;
}

export type SessionAction =
  | { type: "fill"; selector: string; value: string }
  | { type: "click" | "waitFor"; selector: string }
  | { type: "press"; selector: string; key: string }
  | { type: "navigate"; url: string }
  | { type: "wait"; ms: number };

// One action per line, parts separated by "|"; throws on an unknown type.
export function parse_session_actions(text: string): SessionAction[] {
  const actions: SessionAction[] = [];
  const lines = text.split(/\r?\n/);
  for (let i = 0; i < lines.length; i++) {
    const parts = lines[i].split("|").map((part) => part.trim());
    const [type, second = ""] = parts;
    if (!type) continue;
    switch (type) {
      case "fill":
        actions.push({ type, selector: second, value: parts.slice(2).join("|") });
        break;
      case "click":
      case "waitFor":
        actions.push({ type, selector: second });
        break;
      case "press":
        actions.push({ type, selector: second, key: parts[2] ?? "" });
        break;
      case "navigate":
        actions.push({ type, url: parts.slice(1).join("|") });
        break;
      case "wait":
        actions.push({ type, ms: Number(second) });
        break;
      default:
        throw new Error(`Session action ${i + 1} uses unsupported type “${type}”.`);
    }
  }
  return actions;
}

export function diagnostic_line(result: ProxyDiagnostic): string {
  return result.reachable ? `HTTP ${result.status} · ${result.latencyMs} ms` : result.error;
}

export type HealthClass = "ok" | "warning" | "critical";

export function health_class(successRate: number): HealthClass {
  const rate = Math.round(successRate);
  return rate >= 90 ? "ok" : rate >= 60 ? "warning" : "critical";
}

export function health_texts(health: ProxyHealth): { rate: string; counts: string; tooltip: string } {
  return {
    rate: `${Math.round(health.successRate)}%`,
    counts: `${health.successes}/${health.attempts} successful · ${Math.round(health.averageLatencyMs)} ms avg`,
    tooltip: health.lastError || `Last HTTP status: ${health.lastStatus}`,
  };
}

export function pac_route_text(result: PacResolution): string {
  const route = result.proxies.length ? result.proxies.join(" → ") : "No proxy";
  return result.allowsDirect ? `${route} → DIRECT fallback` : route;
}

// A saved item's name: not blank, at most NAME_LIMIT characters once trimmed.
export const NAME_LIMIT = 80;
export const name_ok = (name: string) => name.trim() !== "" && name.trim().length <= NAME_LIMIT;

// The captured session's screenshot, only when it is an image data URL (the
// page never loads an address the renderer hands back).
export function session_screenshot(session: CapturedBrowserSession | null): string {
  return session?.screenshotDataUrl?.startsWith("data:image/") ? session.screenshotDataUrl : "";
}

// A login profile as saved: the form's login fields under a trimmed name.
export function auth_profile_input(projectId: string, name: string, form: Pick<CrawlForm, "loginUrl" | "loginFields" | "cookies">): AuthProfileInput {
  return { projectId, name: name.trim(), loginUrl: form.loginUrl, loginFields: parse_login_fields(form.loginFields), cookies: form.cookies };
}

// The form fields a loaded login profile fills.
export function login_profile_fields(
  profile: Partial<Pick<AuthProfileInput, "loginUrl" | "cookies" | "loginFields">>,
): Pick<CrawlForm, "loginUrl" | "cookies" | "loginFields"> {
  return { loginUrl: profile.loginUrl ?? "", cookies: profile.cookies ?? "", loginFields: login_fields_text(profile.loginFields) };
}

export function auth_profile_options(profiles: readonly AuthProfileSummary[]): SelectOption[] {
  return profiles.map((p) => ({ value: p.name, label: p.name, description: p.loginUrl || "Cookie session" }));
}

export function config_profile_options(profiles: readonly CrawlConfigProfile[]): SelectOption[] {
  return profiles.map((p) => ({ value: String(p.id), label: p.name, description: format_date_time(p.updatedAt) }));
}

// The form a chosen configuration profile restores; null when the list no
// longer holds it, an error text when its stored settings are unreadable.
export function restore_chosen_profile(
  form: CrawlForm,
  profiles: readonly CrawlConfigProfile[],
  value: string,
): { form: CrawlForm; renderMode?: "static" | "javascript" } | { error: string } | null {
  const profile = profiles.find((p) => String(p.id) === value);
  if (!profile) return null;
  try {
    return restore_profile(form, profile.configJson);
  } catch (error) {
    return { error: `Could not load crawl profile: ${error instanceof Error ? error.message : String(error)}` };
  }
}

export const SEGMENT_FIELDS: SelectOption[] = [
  { value: "url", label: "URL" },
  { value: "title", label: "Page title" },
  { value: "contentType", label: "Content type" },
  { value: "indexability", label: "Indexability" },
  { value: "status", label: "Status code" },
];

export const SEGMENT_OPERATORS: SelectOption[] = [
  { value: "contains", label: "Contains" },
  { value: "equals", label: "Equals" },
  { value: "startsWith", label: "Starts with" },
  { value: "regex", label: "Regular expression" },
  { value: "range", label: "Numeric range" },
];

// The segment in use once `deleted` is gone: "all" when it was the one in use.
export function segment_after_delete(inUse: string, deleted: Pick<CrawlSegment, "id">): string {
  return inUse === `custom-${deleted.id}` ? "all" : inUse;
}
