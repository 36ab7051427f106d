// The advanced crawl settings form: its fields and first values, filling it
// from the account settings, the bounds applied on entry, and turning it into
// the options of a crawl job. Text lists stay as typed and are split only
// when a crawl starts.
import type { Dispatch, SetStateAction } from "react";
import type { CrawlExtractionRule, CrawlOptions } from "../../records";

export interface CrawlForm {
  userAgent: string;
  timeout: number;
  respectRobots: boolean;
  includeRegex: string;
  excludeRegex: string;
  customRobotsRules: string;
  maxDepth: number;
  maxPageSizeKb: number;
  maxLinksPerPage: number;
  maxRedirects: number;
  removeQuery: boolean;
  concurrency: number;
  customHeaders: string; // one "Name: value" per line
  proxyUrl: string; // one proxy URL per line
  pacScript: string;
  cookies: string;
  stripParameters: string; // comma-separated
  preserveParameters: string; // comma-separated
  stripParameterRegex: string;
  sortQueryParameters: boolean;
  removeEmptyParameters: boolean;
  rewritePattern: string;
  rewriteReplacement: string;
  rewriteRules: string; // one "pattern => replacement" per line
  loginUrl: string;
  loginFields: string; // one "name=value" per line
  contentAreaSelector: string;
  excludeContentSelectors: string; // one selector per line
  languageToolEnabled: boolean;
  languageToolUrl: string;
  languageToolLanguage: string;
  languageToolMaxChars: number;
}

// What a settings panel or tool is handed: the form, its setter, and where
// a failure is reported.
export interface FormProps {
  form: CrawlForm;
  setForm: Dispatch<SetStateAction<CrawlForm>>;
  report: (error: unknown) => void;
}

export function initial_crawl_form(): CrawlForm {
  return {
    userAgent: "Pellark/0.1",
    timeout: 20,
    respectRobots: true,
    includeRegex: "",
    excludeRegex: "",
    customRobotsRules: "",
    maxDepth: 0,
    maxPageSizeKb: 0,
    maxLinksPerPage: 0,
    maxRedirects: 10,
    removeQuery: false,
    concurrency: 4,
    customHeaders: "",
    proxyUrl: "",
    pacScript: "",
    cookies: "",
    stripParameters: "utm_source,utm_medium,utm_campaign,gclid,fbclid",
    preserveParameters: "",
    stripParameterRegex: "",
    sortQueryParameters: false,
    removeEmptyParameters: false,
    rewritePattern: "",
    rewriteReplacement: "",
    rewriteRules: "",
    loginUrl: "",
    loginFields: "",
    contentAreaSelector: "",
    excludeContentSelectors: "nav\nfooter\naside\n.cookie-banner",
    languageToolEnabled: false,
    languageToolUrl: "http://127.0.0.1:8010/v2/check",
    languageToolLanguage: "auto",
    languageToolMaxChars: 20000,
  };
}

// Keys that always start empty, whatever the settings hold.
const SESSION_ONLY: (keyof CrawlForm)[] = ["loginUrl", "loginFields", "cookies"];

// The form from the account settings: each key present with a value of the
// field's kind replaces the first value (a list in the settings is taken as
// the typed text it stands for).
export function form_from_settings(settings: unknown): CrawlForm {
  const form = initial_crawl_form();
  if (!settings || typeof settings !== "object") return form;
  const given = settings as Record<string, unknown>;
  const target = form as unknown as Record<string, unknown>;
  for (const key of Object.keys(form) as (keyof CrawlForm)[]) {
    if (SESSION_ONLY.includes(key) || !(key in given)) continue;
    const value = given[key];
    const initial = form[key];
    if (typeof initial === "number") {
      const n = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN;
      if (Number.isFinite(n)) target[key] = n;
    } else if (typeof initial === "boolean") {
      if (typeof value === "boolean") target[key] = value;
    } else if (typeof value === "string") {
      target[key] = value;
    } else if (Array.isArray(value)) {
      const separator = key === "stripParameters" || key === "preserveParameters" ? "," : "\n";
      target[key] = value.map(String).join(separator);
    } else if (key === "customHeaders" && value && typeof value === "object") {
      target[key] = Object.entries(value as Record<string, unknown>)
        .map(([name, v]) => `${name}: ${String(v)}`)
        .join("\n");
    }
  }
  return form;
}

// Bounds applied as a number is typed; other number fields carry their
// limits as input limits only.
export function bounded_number(key: keyof CrawlForm, typed: string): number {
  const n = typed.trim() === "" ? 0 : Number(typed);
  const value = Number.isFinite(n) ? n : 0;
  if (key === "maxPageSizeKb" || key === "maxLinksPerPage") return Math.max(0, value);
  if (key === "maxRedirects") return Math.min(50, Math.max(0, value));
  return value;
}

export function split_list(text: string, separator: string | RegExp): string[] {
  return text
    .split(separator)
    .map((item) => item.trim())
    .filter((item) => item !== "");
}

export const split_lines = (text: string) => split_list(text, /\r?\n/);

// Lines split at the first `separator` into trimmed names and values; a
// line without a name is left out, and one without a value unless allowed.
function parse_pairs(text: string, separator: string, emptyValues: boolean): Record<string, string> {
  const pairs: Record<string, string> = {};
  for (const line of text.split(/\r?\n/)) {
    const at = line.indexOf(separator);
    if (at < 0) continue;
    const name = line.slice(0, at).trim();
    const value = line.slice(at + separator.length).trim();
    if (name && (value || emptyValues)) pairs[name] = value;
  }
  return pairs;
}

// "Name: value" header lines.
export const parse_headers = (text: string) => parse_pairs(text, ":", false);

// "name=value" login field lines; the value may be empty.
export const parse_login_fields = (text: string) => parse_pairs(text, "=", true);

export function login_fields_text(fields: Record<string, string> | null | undefined): string {
  return Object.entries(fields ?? {})
    .map(([name, value]) => `${name}=${value}`)
    .join("\n");
}

// The options a crawl job starts with. Secrets (headers, proxies, PAC,
// cookies, login) go to the core with them and nowhere else.
export function build_crawl_options(form: CrawlForm, renderMode: string, extractions: CrawlExtractionRule[]): CrawlOptions {
  const options: CrawlOptions = {
    ...form,
    customRobotsRules: split_lines(form.customRobotsRules),
    customHeaders: parse_headers(form.customHeaders),
    stripParameters: split_list(form.stripParameters, ","),
    preserveParameters: split_list(form.preserveParameters, ","),
    rewriteRules: split_lines(form.rewriteRules),
    excludeContentSelectors: split_lines(form.excludeContentSelectors),
    loginFields: parse_login_fields(form.loginFields),
    renderJavascript: renderMode === "javascript",
    customExtractions: extractions.map(({ name, mode, expression }) => ({ name, mode, expression })),
  };
  if (!form.maxDepth) delete options.maxDepth;
  return options;
}

// The keys a configuration profile may restore.
export const PROFILE_KEYS = [
  "userAgent",
  "timeout",
  "respectRobots",
  "includeRegex",
  "excludeRegex",
  "customRobotsRules",
  "maxDepth",
  "maxPageSizeKb",
  "maxLinksPerPage",
  "maxRedirects",
  "removeQuery",
  "concurrency",
  "pacScript",
  "stripParameters",
  "preserveParameters",
  "stripParameterRegex",
  "sortQueryParameters",
  "removeEmptyParameters",
  "rewritePattern",
  "rewriteReplacement",
  "rewriteRules",
  "contentAreaSelector",
  "excludeContentSelectors",
] as const satisfies readonly (keyof CrawlForm)[];

// The archived form: never cookies, login fields, headers or proxies.
export function profile_config_json(form: CrawlForm, renderMode: string): string {
  const { cookies: _c, loginFields: _l, customHeaders: _h, proxyUrl: _p, ...kept } = form;
  return JSON.stringify({ ...kept, renderMode, headerText: "" });
}

// The form with a profile's settings copied in; throws when the text is not
// a JSON object.
export function restore_profile(form: CrawlForm, configJson: string): { form: CrawlForm; renderMode?: "static" | "javascript" } {
  const parsed: unknown = JSON.parse(configJson);
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) throw new Error("the profile is not a JSON object");
  const config = parsed as Record<string, unknown>;
  const next = { ...form } as unknown as Record<string, unknown>;
  for (const key of PROFILE_KEYS) {
    if (key in config && config[key] !== undefined) next[key] = config[key];
  }
  const mode = config.renderMode;
  return { form: next as unknown as CrawlForm, renderMode: mode === "static" || mode === "javascript" ? mode : undefined };
}
