// The product's mark: a dark square, three rising bars and a rising line
// with an arrow head.
export function Logo({ size = 32 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 512 512" aria-hidden="true" focusable="false">
      <rect width="512" height="512" rx="92" fill="#07130f" />
      <rect x="112" y="300" width="64" height="112" rx="14" fill="#31e6a1" />
      <rect x="224" y="236" width="64" height="176" rx="14" fill="#31e6a1" />
      <rect x="336" y="172" width="64" height="240" rx="14" fill="#31e6a1" />
      <path d="M104 250 L220 150 L290 196 L392 104" fill="none" stroke="#f1fff9" strokeWidth="26" strokeLinecap="round" strokeLinejoin="round" />
      <path d="M338 96 L404 92 L400 158" fill="none" stroke="#f1fff9" strokeWidth="26" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
