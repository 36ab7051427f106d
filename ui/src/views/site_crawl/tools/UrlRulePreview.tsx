// The URL-rule preview: what the crawler makes of a URL under the form's
// rules, asked of the core.
import { useState } from "react";
import { preview_url_rules } from "../../../api/crawl_tools";
import { useAsync } from "../../../hooks";
import { error_text } from "../../../lib/errors";
import type { CrawlOptions } from "../../../records";
import { useSiteCrawl } from "../context";
import { type CrawlForm } from "../crawl_form";
import { TextField } from "../fields";
import { preview_caption, url_rule_options } from "../settings_tools";

export function UrlRulePreview({ form }: { form: CrawlForm }) {
  const { state } = useSiteCrawl();
  const [previewUrl, setPreviewUrl] = useState("");
  const input = previewUrl.trim() || state.startUrl.trim();
  // The core applies the crawler's own rules; only the newest answer counts.
  const options = JSON.stringify(url_rule_options(form));
  const preview = useAsync(() => preview_url_rules(input, JSON.parse(options) as CrawlOptions), [input, options], { enabled: Boolean(input) });
  return (
    <div className="sc-tool wide" aria-label="URL rule preview" role="group">
      <TextField
        label="Preview URL"
        value={previewUrl}
        onChange={setPreviewUrl}
        placeholder={state.startUrl || "https://example.com/page?utm_source=mail"}
        wide
      />
      {!input ? (
        <p className="sc-tool-error">Enter a URL to preview.</p>
      ) : preview.error !== undefined ? (
        <p className="sc-tool-error">{error_text(preview.error)}</p>
      ) : preview.data ? (
        <div className="sc-result" aria-busy={preview.loading}>
          <span className="sc-label">Result</span>
          <code className="sc-code">{preview.data.url}</code>
          <span className="caption">{preview_caption(preview.data)}</span>
        </div>
      ) : null}
    </div>
  );
}
