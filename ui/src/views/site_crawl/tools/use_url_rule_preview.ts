// The URL-rule preview: what the crawler makes of a URL (the typed one, else
// the start URL) under the form's URL rules. The core applies its own rules;
// only the newest answer counts.
import { useState } from "react";
import { preview_url_rules } from "../../../api/crawl_tools";
import { useAsync } from "../../../hooks";
import type { CrawlOptions } from "../../../records";
import { useSiteCrawl } from "../context";
import type { CrawlForm } from "../../../analysis/crawl_form";
import { url_rule_options } from "../settings_tools";

export function useUrlRulePreview(form: CrawlForm) {
  const { state } = useSiteCrawl();
  const [previewUrl, setPreviewUrl] = useState("");
  const input = previewUrl.trim() || state.startUrl.trim();
  // Compared as text, so an unchanged rule set asks nothing again.
  const options = JSON.stringify(url_rule_options(form));
  const preview = useAsync(() => preview_url_rules(input, JSON.parse(options) as CrawlOptions), [input, options], { enabled: Boolean(input) });
  return { previewUrl, setPreviewUrl, placeholder: state.startUrl, input, preview };
}
