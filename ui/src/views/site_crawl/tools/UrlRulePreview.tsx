// The URL-rule preview: what the crawler makes of a URL under the form's
// rules, asked of the core through use_url_rule_preview.
import { error_text } from "../../../lib/errors";
import { type CrawlForm } from "../../../analysis/crawl_form";
import { TextField } from "../fields";
import { preview_caption } from "../settings_tools";
import { useUrlRulePreview } from "./use_url_rule_preview";

export function UrlRulePreview({ form }: { form: CrawlForm }) {
  const { previewUrl, setPreviewUrl, placeholder, input, preview } = useUrlRulePreview(form);
  return (
    <div className="sc-tool wide" aria-label="URL rule preview" role="group">
      <TextField label="Preview URL" value={previewUrl} onChange={setPreviewUrl} placeholder={placeholder || "https://example.com/page?utm_source=mail"} wide />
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
