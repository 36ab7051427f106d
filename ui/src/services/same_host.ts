// Whether two addresses name the same site: host names compared lowercased
// and without a leading "www."; a bare host gets "https://" in front.

function host_of(address: string | null | undefined): string | null {
  const text = (address ?? "").trim();
  if (!text) return null;
  const withScheme = /^https?:\/\//i.test(text) ? text : `https://${text}`;
  try {
    const host = new URL(withScheme).hostname.toLowerCase();
    return host ? host.replace(/^www\./, "") : null;
  } catch {
    return null;
  }
}

export function same_host(a: string | null | undefined, b: string | null | undefined): boolean {
  const left = host_of(a);
  const right = host_of(b);
  return left !== null && left === right;
}
