// 32-bit FNV-1a over a text's UTF-16 code units: the page's short hash for
// cache keys, cluster ids and fingerprints.

const OFFSET_BASIS = 2166136261;
const PRIME = 16777619;

export function fnv1a(text: string): number {
  let hash = OFFSET_BASIS;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, PRIME);
  }
  return hash >>> 0;
}

export function fnv1a_base36(text: string): string {
  return fnv1a(text).toString(36);
}
