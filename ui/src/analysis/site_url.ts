// The website rule of a project: a site root over http or https with a public
// host name, kept as its origin. Used when adding and editing projects and by
// onboarding. When the core may reach private destinations
// (ALLOW_PRIVATE_OUTBOUND, handed over in the page's config), local and
// intranet sites pass too: IP addresses and names without a dot.
import { page_config } from "../config";

const NOT_PUBLIC_TEXT = "Enter a valid public domain, for example example.com.";
const LOCAL_SITES_TEXT = "To add a local or intranet site, start Pellark with ALLOW_PRIVATE_OUTBOUND=true in its environment.";

export type SiteCheck = { ok: true; origin: string } | { ok: false; error: string };

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;
const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function site_host(host: string, private_sites: boolean): boolean {
  const ipv4 = IPV4.exec(host);
  if (ipv4 && ipv4.slice(1).every((part) => Number(part) <= 255)) return private_sites;
  if (host.startsWith("[")) return private_sites; // an IPv6 address, as the URL parser wrote it
  if (!host.includes(".") && !private_sites) return false;
  return host.split(".").every((label) => LABEL.test(label));
}

export function validate_site_url(value: string, private_sites: boolean = page_config().privateSites): SiteCheck {
  const text = value.trim();
  if (!text) return { ok: false, error: "Website domain is required." };
  if (/\s/.test(text)) return { ok: false, error: "Enter a URL without spaces." };
  let url: URL;
  try {
    url = new URL(SCHEME.test(text) ? text : `https://${text}`);
  } catch {
    return { ok: false, error: "Enter a valid website URL, for example https://example.com." };
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return { ok: false, error: "Website URL must use http:// or https://." };
  if (url.username || url.password) return { ok: false, error: "Website URL cannot contain a username or password." };
  if (url.pathname !== "/" || url.search || url.hash || text.endsWith("?") || text.endsWith("#")) {
    return { ok: false, error: "Enter the website root without a path, query or fragment." };
  }
  const host = url.hostname.toLowerCase();
  if (!site_host(host, private_sites)) {
    // A local or intranet site is a setting away: say which.
    const local = !private_sites && site_host(host, true);
    return { ok: false, error: local ? `${NOT_PUBLIC_TEXT} ${LOCAL_SITES_TEXT}` : NOT_PUBLIC_TEXT };
  }
  return { ok: true, origin: url.origin };
}

// Host and port, lowercased: what makes two projects the same site.
export function site_key(address: string | null | undefined): string {
  const text = (address ?? "").trim();
  if (!text) return "";
  try {
    return new URL(SCHEME.test(text) ? text : `https://${text}`).host.toLowerCase();
  } catch {
    return "";
  }
}
