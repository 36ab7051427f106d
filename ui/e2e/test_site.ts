// The local test site the view tests crawl: a few dozen pages with known
// defects, served on a loopback address of the caller's choice. `pages` and
// `redirects` may be changed between crawls (a fixed page, a new page).
//
// Defects, by path:
//   /                     home, links to everything below
//   /about                good page
//   /no-title             no <title>
//   /dup-a, /dup-b        the same title and the same body (exact duplicates)
//   /no-h1                no <h1>
//   /two-h1               two <h1>
//   /no-description       no meta description
//   /noindex              <meta name="robots" content="noindex">
//   /canonical-other      canonical pointing at /about
//   /images               an image without alt text
//   /hostile              a title holding markup that must show as text
//   /old-page             301 -> /about
//   /missing              linked, answers 404
//   /blog/post-1..20      ordinary articles (bulk for paging)
import { serve_site, type Site } from "./harness";

export const HOSTILE_TITLE = `<img src=x onerror="window.__pwned=1">Hostile title`;

function page(title: string | null, body: string, head = ""): string {
  const t = title === null ? "" : `<title>${title}</title>`;
  return `<!doctype html><html lang="en"><head>${t}${head}</head><body>${body}</body></html>`;
}

const described = (text: string) => `<meta name="description" content="${text}">`;

export function test_site_pages(): Record<string, string> {
  const posts = Array.from({ length: 20 }, (_, i) => `/blog/post-${i + 1}`);
  const links = [
    "/about",
    "/no-title",
    "/dup-a",
    "/dup-b",
    "/no-h1",
    "/two-h1",
    "/no-description",
    "/noindex",
    "/canonical-other",
    "/images",
    "/hostile",
    "/old-page",
    "/missing",
    ...posts,
  ]
    .map((href) => `<a href="${href}">${href}</a>`)
    .join("\n");
  const words = "Plain words about crawling a small site with care and patience. ".repeat(12);
  const pages: Record<string, string> = {
    "/": page("Home of the test site", `<h1>Welcome</h1><p>${words}</p>${links}`, described("The home page")),
    "/about": page("About us", `<h1>About</h1><p>${words}</p><a href="/">Home</a>`, described("About the team")),
    "/no-title": page(null, `<h1>No title here</h1><p>${words}</p>`, described("A page without a title")),
    "/dup-a": page("Duplicate page", `<h1>Same</h1><p>Identical body text.</p>`, described("Duplicate")),
    "/dup-b": page("Duplicate page", `<h1>Same</h1><p>Identical body text.</p>`, described("Duplicate")),
    "/no-h1": page("Page without a heading", `<p>${words}</p>`, described("No heading")),
    "/two-h1": page("Two headings", `<h1>First</h1><h1>Second</h1><p>${words}</p>`, described("Two headings")),
    "/no-description": page("No description", `<h1>No description</h1><p>${words}</p>`),
    "/noindex": page("Hidden page", `<h1>Hidden</h1><p>${words}</p>`, `${described("Not for search")}<meta name="robots" content="noindex">`),
    "/canonical-other": page(
      "Canonical elsewhere",
      `<h1>Canonical</h1><p>${words}</p>`,
      `${described("Points elsewhere")}<link rel="canonical" href="/about">`,
    ),
    "/images": page("Images", `<h1>Images</h1><img src="/logo.png"><p>${words}</p>`, described("Pictures")),
    "/hostile": page(HOSTILE_TITLE.replace(/</g, "&lt;").replace(/>/g, "&gt;"), `<h1>Hostile</h1><p>${words}</p>`, described("Markup in the title")),
  };
  for (const [i, path] of posts.entries())
    pages[path] = page(`Blog post ${i + 1}`, `<h1>Post ${i + 1}</h1><p>${words} ${i}</p><a href="/">Home</a>`, described(`Post ${i + 1}`));
  return pages;
}

export interface TestSite extends Site {
  pages: Record<string, string>;
  redirects: Record<string, string>;
}

export async function serve_test_site(host: string): Promise<TestSite> {
  const pages = test_site_pages();
  const redirects: Record<string, string> = { "/old-page": "/about" };
  const site = await serve_site(host, pages, 0, redirects);
  return { ...site, pages, redirects };
}
