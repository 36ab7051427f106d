// Settings the shell fixes when it starts: the host writes them into
// /config.js (window.PELLARK_CONFIG) before the page's script runs.

export const DEFAULT_GATEWAY_ORIGIN = "https://127.0.0.1:18443";
export const GATEWAY_BASE_PATH = "/pellark/api";
export const PRODUCT_NAME = "Pellark";
export const APP_VERSION = "0.1.0";

export interface PageConfig {
  gatewayOrigin: string;
}

declare global {
  interface Window {
    PELLARK_CONFIG?: Partial<PageConfig>;
  }
}

export function page_config(win: Window = window): PageConfig {
  const given = win.PELLARK_CONFIG?.gatewayOrigin;
  const gatewayOrigin = typeof given === "string" && given ? given.replace(/\/+$/, "") : DEFAULT_GATEWAY_ORIGIN;
  return { gatewayOrigin };
}

// The service gateway's base URL: its origin followed by "/pellark/api".
export function gateway_base_url(config: PageConfig = page_config()): string {
  return config.gatewayOrigin + GATEWAY_BASE_PATH;
}
