// The logic of the crawl settings tools: the local rehearsal of the
// crawler's URL rules, the browser-login action list, and the texts of the
// proxy and PAC checks.
import type { PacResolution, ProxyDiagnostic, ProxyHealth } from "../../records";
import { split_list, type CrawlForm } from "./crawl_form";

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

export type UrlPreview = { ok: true; url: string; steps: string[] } | { ok: false; error: string };

function fail(error: unknown): UrlPreview {
  return { ok: false, error: error instanceof Error ? error.message : String(error) };
}

// What the crawler's normalisation and rewrite rules make of one URL.
export function preview_url_rules(previewUrl: string, startUrl: string, rules: UrlRuleFields): UrlPreview {
  const input = previewUrl.trim() || startUrl.trim();
  if (!input) return { ok: false, error: "Enter a URL to preview." };
  try {
    const url = new URL(input);
    url.hash = "";
    const steps: string[] = [];
    if (rules.removeQuery) {
      if (url.search) steps.push("Removed the complete query string");
      url.search = "";
    } else if (url.search) {
      const strip = split_list(rules.stripParameters, ",");
      const preserve = split_list(rules.preserveParameters, ",");
      const regex = rules.stripParameterRegex.trim() ? new RegExp(rules.stripParameterRegex) : null;
      const kept: [string, string][] = [];
      for (const [name, value] of new URLSearchParams(url.search)) {
        const keep =
          (preserve.length === 0 || preserve.includes(name)) &&
          !strip.includes(name) &&
          !(regex && regex.test(name)) &&
          !(rules.removeEmptyParameters && value === "");
        if (keep) kept.push([name, value]);
        else steps.push(`Removed parameter: ${name}`);
      }
      if (rules.sortQueryParameters) {
        kept.sort((a, b) => a[0].localeCompare(b[0]) || a[1].localeCompare(b[1]));
        steps.push("Sorted query parameters");
      }
      url.search = kept.length ? new URLSearchParams(kept).toString() : "";
    }
    const rewrites: [string, string][] = [];
    if (rules.rewritePattern.trim()) rewrites.push([rules.rewritePattern, rules.rewriteReplacement]);
    const lines = rules.rewriteRules.split(/\r?\n/);
    for (let i = 0; i < lines.length; i++) {
      if (!lines[i].trim()) continue;
      const arrow = lines[i].indexOf("=>");
      if (arrow < 0) return { ok: false, error: `Rule ${i + 1} must use “pattern => replacement”.` };
      rewrites.push([lines[i].slice(0, arrow).trim(), lines[i].slice(arrow + 2).trim()]);
    }
    let text = url.toString();
    rewrites.forEach(([pattern, replacement], i) => {
      const next = text.replace(new RegExp(pattern, "g"), replacement);
      if (next !== text) steps.push(`Applied rewrite rule ${i + 1}`);
      text = next;
    });
    return { ok: true, url: new URL(text).toString(), steps };
  } catch (error) {
    return fail(error);
  }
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
