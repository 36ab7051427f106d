// The advanced crawl settings panel: every crawl option the form shows, with
// the settings tools beside the fields they help with.
import { Select } from "../../widgets/Select";
import { useSiteCrawl } from "./context";
import { bounded_number, type CrawlForm } from "../../analysis/crawl_form";
import type { FormProps } from "./form_props";
import { NumberField, Section, SwitchField, TextArea, TextField } from "./fields";
import { ConfigProfiles, LoginProfiles } from "./tools/Profiles";
import { PacTool, ProxyTools } from "./tools/ProxyTools";
import { SavedSegments } from "./tools/SavedSegments";
import { SessionCapture } from "./tools/SessionCapture";
import { UrlRulePreview } from "./tools/UrlRulePreview";

const GRAMMAR_LANGUAGES = [
  { value: "auto", label: "Detect automatically" },
  { value: "en-US", label: "English (US)" },
  { value: "en-GB", label: "English (UK)" },
  { value: "pl-PL", label: "Polish" },
  { value: "de-DE", label: "German" },
  { value: "fr", label: "French" },
  { value: "es", label: "Spanish" },
];

export function CrawlSettings({ form, setForm, report }: FormProps) {
  const { state } = useSiteCrawl();
  const set =
    <K extends keyof CrawlForm>(key: K) =>
    (value: CrawlForm[K]) =>
      setForm((f) => ({ ...f, [key]: value }));
  const num = (key: keyof CrawlForm) => (typed: string) => setForm((f) => ({ ...f, [key]: bounded_number(key, typed) }));
  const text = (key: keyof CrawlForm, label: string, extra: { placeholder?: string; hint?: string; wide?: boolean } = {}) => (
    <TextField label={label} value={form[key] as string} onChange={set(key) as (v: string) => void} {...extra} />
  );
  const area = (key: keyof CrawlForm, label: string, extra: { placeholder?: string; hint?: string; rows?: number } = {}) => (
    <TextArea label={label} value={form[key] as string} onChange={set(key) as (v: string) => void} {...extra} />
  );
  const schemas = state.extractionSchemas;

  return (
    <div className="card sc-settings" aria-label="Advanced crawl configuration" role="group">
      <Section title="Scope and limits">
        {text("includeRegex", "Include URLs matching", { placeholder: "Regular expression" })}
        {text("excludeRegex", "Exclude URLs matching", { placeholder: "Regular expression" })}
        <NumberField label="Maximum depth" value={form.maxDepth} onChange={num("maxDepth")} min={0} hint="0 = unlimited" />
        <NumberField label="Concurrency" value={form.concurrency} onChange={num("concurrency")} min={1} max={32} />
        <NumberField label="Maximum page size (KB)" value={form.maxPageSizeKb} onChange={num("maxPageSizeKb")} min={0} hint="0 = unlimited" />
        <NumberField label="Maximum links per page" value={form.maxLinksPerPage} onChange={num("maxLinksPerPage")} min={0} hint="0 = unlimited" />
        <NumberField label="Maximum redirects" value={form.maxRedirects} onChange={num("maxRedirects")} min={0} max={50} />
        {area("customRobotsRules", "Custom robots.txt rules", { placeholder: "Disallow: /private", hint: "One rule per line." })}
      </Section>

      <Section title="Content extraction">
        {text("contentAreaSelector", "Content area selector", { placeholder: "main, article" })}
        {area("excludeContentSelectors", "Excluded content selectors", { hint: "One CSS selector per line.", rows: 4 })}
        <div className="sc-field wide">
          <span className="sc-label">Project extraction schemas</span>
          <span className="caption">Every saved Toolbench schema runs on each HTML page and is stored with the crawl evidence.</span>
          <span className="pill">{schemas.length} active</span>
          {schemas.length ? (
            <ul className="sc-list">
              {schemas.map((schema) => (
                <li key={String(schema.id)}>
                  {schema.name} · {String(schema.mode).toUpperCase()}
                </li>
              ))}
            </ul>
          ) : null}
        </div>
      </Section>

      <Section title="URL normalisation and rewriting" wide>
        <div className="sc-switches wide">
          <SwitchField label="Remove the complete query string" checked={form.removeQuery} onChange={set("removeQuery")} />
          <SwitchField label="Sort query parameters" checked={form.sortQueryParameters} onChange={set("sortQueryParameters")} />
          <SwitchField label="Remove empty parameters" checked={form.removeEmptyParameters} onChange={set("removeEmptyParameters")} />
        </div>
        {text("stripParameters", "Strip parameters", { hint: "Comma-separated names." })}
        {text("preserveParameters", "Keep only parameters", { hint: "Comma-separated names; empty keeps all." })}
        {text("stripParameterRegex", "Strip parameters matching", { placeholder: "Regular expression" })}
        {text("rewritePattern", "Rewrite pattern", { placeholder: "Regular expression" })}
        {text("rewriteReplacement", "Rewrite replacement")}
        {area("rewriteRules", "Rewrite rules", { placeholder: "pattern => replacement", hint: "One “pattern => replacement” per line." })}
        <UrlRulePreview form={form} />
      </Section>

      <Section title="Spelling and grammar">
        <div className="sc-switches wide">
          <SwitchField label="Check spelling and grammar" checked={form.languageToolEnabled} onChange={set("languageToolEnabled")} />
        </div>
        {form.languageToolEnabled ? (
          <>
            <p className="caption wide">
              Opt-in only: extracted main-page text is sent to the endpoint below. Use a local server when content must not leave this Mac.
            </p>
            {text("languageToolUrl", "Grammar endpoint", { wide: true })}
            <div className="sc-field">
              <span className="sc-label">Language</span>
              <Select label="Language" value={form.languageToolLanguage} options={GRAMMAR_LANGUAGES} onChange={set("languageToolLanguage")} />
            </div>
            <NumberField
              label="Characters per page"
              value={form.languageToolMaxChars}
              onChange={num("languageToolMaxChars")}
              min={1000}
              max={50000}
              step={1000}
            />
          </>
        ) : null}
      </Section>

      <Section
        title="Request headers"
        note="Headers are used only by the local crawler. Secrets are not sent to the Orvantis API, but they remain visible in this form during the session."
      >
        {area("customHeaders", "Custom headers", {
          placeholder: "Authorization: Bearer …",
          hint: "One “Name: value” per line. Sent only to the crawled site's own host.",
        })}
      </Section>

      <Section
        title="Authentication"
        note="Every crawl started here signs in with these and uses the headers and proxies of this panel; in JavaScript render mode the browser loads each page with the same session. The cookies and custom headers go only to the crawled site's own host, never to other hosts a page loads images or scripts from. While it runs they are kept in the system keychain so that it can go on after a restart (without a keychain it must be started again); the project database never holds them."
        wide
      >
        {text("loginUrl", "Login URL", { placeholder: "https://example.com/login" })}
        {text("cookies", "Cookie header", { placeholder: "session=…" })}
        {area("loginFields", "Login form fields", { placeholder: "username=…", hint: "One “name=value” per line." })}
        <SessionCapture form={form} setForm={setForm} report={report} />
        <LoginProfiles form={form} setForm={setForm} report={report} />
      </Section>

      <Section
        title="Proxies"
        note="In JavaScript render mode the browser loads each page through the same proxy as the crawl's own request for it. JavaScript rendering works with HTTP and HTTPS proxies; a crawl that renders through a SOCKS proxy does not start."
        wide
      >
        {area("proxyUrl", "Proxy pool", { placeholder: "http://user:password@proxy.example:8080", hint: "One proxy URL per line." })}
        <ProxyTools form={form} setForm={setForm} report={report} />
        <PacTool form={form} setForm={setForm} report={report} />
      </Section>

      <Section
        title="Crawl configuration profiles"
        note="Archive and restore non-secret crawler settings for this project. Cookies, form values, headers and proxy credentials are never stored here."
      >
        <ConfigProfiles form={form} setForm={setForm} report={report} />
      </Section>

      <Section title="Saved crawl segments" note="Reusable project filters are applied to live and stored crawl evidence.">
        <SavedSegments report={report} />
      </Section>
    </div>
  );
}
