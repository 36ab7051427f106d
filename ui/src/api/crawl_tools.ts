// The crawl settings' tools in the core: login profiles, saved crawl
// configurations, proxy checks, PAC resolution, session capture and the
// single-URL inspections.
import type { AuthProfileInput, CrawlOptions, Id } from "../records";
import { call } from "./call";

export const list_auth_profiles = (projectId: string) => call("list_auth_profiles", { projectId });
export const load_auth_profile = (projectId: string, name: string) => call("load_auth_profile", { projectId, name });
export const save_auth_profile = (profile: AuthProfileInput) => call("save_auth_profile", { profile });
export const delete_auth_profile = (projectId: string, name: string) => call("delete_auth_profile", { projectId, name });

export const list_config_profiles = (projectId: string) => call("list_crawl_config_profiles", { projectId });
export const save_config_profile = (projectId: string, name: string, configJson: string) => call("save_crawl_config_profile", { projectId, name, configJson });
export const delete_config_profile = (projectId: string, profileId: Id) => call("delete_crawl_config_profile", { projectId, profileId });

export const list_proxy_health = (projectId: string) => call("list_proxy_health", { projectId });
export const clear_proxy_health = (projectId: string) => call("clear_proxy_health", { projectId });
export const diagnose_proxy_pool = (projectId: string, proxyUrls: string, targetUrl: string) =>
  call("diagnose_proxy_pool", { projectId, proxyUrls, targetUrl });
export const resolve_proxy_pac = (targetUrl: string, pacScript: string) => call("resolve_proxy_pac", { targetUrl, pacScript, rendererUrl: null });

// What the crawler's URL rules make of one URL (the core applies them).
export const preview_url_rules = (url: string, options: CrawlOptions) => call("preview_url_rules", { url, options });

export const capture_browser_session = (loginUrl: string, actions: unknown[]) => call("capture_browser_session", { loginUrl, actions, rendererUrl: null });

export const inspect_url_html = (url: string, renderJavascript: boolean) => call("inspect_url_html", { url, renderJavascript });
export const inspect_indexer_access = (startUrl: string) => call("inspect_indexer_access", { startUrl });

// An inspection that may hand the renderer a script to run in the page; the
// page only passes it on.
export const inspect_url_with_script = (url: string, renderJavascript: boolean, extractionScript: string | null) =>
  call("inspect_url_html", { url, renderJavascript, extractionScript });
export const capture_url_screenshot = (url: string) => call("capture_url_screenshot", { url });
