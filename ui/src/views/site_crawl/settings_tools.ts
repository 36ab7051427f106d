// The logic of the crawl settings tools: the URL-rule preview's options and
// caption, the browser-login action list, and the texts of the
// proxy and PAC checks.
import type { CrawlOptions, PacResolution, ProxyDiagnostic, ProxyHealth } from "../../records";
import { split_lines, split_list, type CrawlForm } from "./crawl_form";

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
