// A generated site shaped like the sites people crawl, for the benchmarks:
// pages of 20 to 60 KB with inline CSS and script, JSON-LD, hreflang
// alternates, a 40-link menu and a 24-link footer (about 90 links a page),
// text in seven languages, and a quarter of the addresses with
// percent-encoded UTF-8 slugs. Everything follows from the page count and a
// seed: the same arguments give the same bytes.
//
// realistic_rows() gives crawl rows of such a site without a server: a sample
// of its pages goes through the crawl's own row builder, and the rows of the
// other pages are copies of those with their own address, depth, inlinks,
// content hash and title, classified again (duplicates marked).
//
// Thread-safety: a RealisticSite is immutable; its functions may be called
// from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/classifier.hpp"
#include "crawl/page_row.hpp"
#include "lib/url.hpp"

namespace pellark::bench {

inline std::uint64_t mix64(std::uint64_t x) {  // splitmix64's finaliser
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

struct SiteLanguage {
  std::string_view code;
  std::array<std::string_view, 16> words;  // the first four make the non-ASCII slugs
};

inline constexpr std::array<SiteLanguage, 7> SITE_LANGUAGES = {{
    {"en", {"garden", "kitchen", "outdoor", "lighting", "the", "and", "with", "quality", "delivery", "price",
            "warranty", "design", "material", "colour", "size", "steel"}},
    {"de", {"größe", "zubehör", "küche", "gemütlich", "und", "mit", "für", "Qualität", "Lieferung", "Preis",
            "Garantie", "Gestaltung", "Werkstoff", "Farbe", "schön", "Stahl"}},
    {"fr", {"été", "décoration", "très", "fenêtre", "et", "avec", "pour", "qualité", "livraison", "prix",
            "garantie", "conçu", "matériau", "couleur", "taille", "acier"}},
    {"es", {"niño", "cocina-pequeña", "jardín", "diseño", "y", "con", "para", "calidad", "envío", "precio",
            "garantía", "diseño", "material", "color", "tamaño", "acero"}},
    {"pl", {"źródło", "łóżko", "ogród", "światło", "i", "z", "dla", "jakość", "dostawa", "cena", "gwarancja",
            "wzór", "materiał", "kolor", "rozmiar", "stal"}},
    {"ru", {"каталог", "кухня", "сад", "освещение", "и", "с", "для", "качество", "доставка", "цена",
            "гарантия", "дизайн", "материал", "цвет", "размер", "сталь"}},
    {"ja", {"製品", "台所", "庭園", "照明", "と", "の", "ための", "品質", "配送", "価格", "保証", "設計", "素材",
            "色", "大きさ", "鋼"}},
}};

inline std::string percent_encode_utf8(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

class RealisticSite {
 public:
  static constexpr std::uint64_t MENU_LINKS = 40;
  static constexpr std::uint64_t FOOTER_LINKS = 24;
  static constexpr std::uint64_t CONTENT_LINKS = 19;  // with the 7 alternates: 90 links

  RealisticSite(std::uint64_t pages, std::uint64_t seed = 1) : pages_(std::max<std::uint64_t>(pages, 1)), seed_(seed) {}

  std::uint64_t pages() const { return pages_; }
  const SiteLanguage& language(std::uint64_t i) const { return SITE_LANGUAGES[i % SITE_LANGUAGES.size()]; }

  // The page's slug as text (UTF-8): a quarter of them non-ASCII.
  std::string slug(std::uint64_t i) const {
    const std::uint64_t h = hash(i, 1);
    const SiteLanguage& lang = language(i);
    std::string_view word = h % 4 == 0 && lang.code != "en" ? lang.words[(h >> 8) % 4] : ascii_word(h >> 8);
    return std::string(word) + "-" + std::to_string(i);
  }

  // The page's path as it appears in links (percent-encoded); page 0 is "/".
  std::string path(std::uint64_t i) const {
    if (i == 0) return "/";
    return "/" + std::string(language(i).code) + "/s" + std::to_string(hash(i, 2) % 12) + "/" +
           percent_encode_utf8(slug(i)) + ".html";
  }
  // The same path with the slug as text: the file a static server serves it from.
  std::string file_path(std::uint64_t i) const {
    if (i == 0) return "index.html";
    return std::string(language(i).code) + "/s" + std::to_string(hash(i, 2) % 12) + "/" + slug(i) + ".html";
  }

  std::string html(std::uint64_t i) const {
    const SiteLanguage& lang = language(i);
    const std::uint64_t target = 20 * 1024 + hash(i, 3) % (40 * 1024);
    std::string out;
    out.reserve(target + 4096);
    out += "<!DOCTYPE html><html lang=\"";
    out += lang.code;
    out += "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\"><title>";
    out += title(i);
    out += "</title><meta name=\"description\" content=\"";
    words(out, i, 4, 22);
    out += "\"><link rel=\"canonical\" href=\"";
    out += path(i);
    out += "\">";
    const std::uint64_t product = i / SITE_LANGUAGES.size();
    for (std::uint64_t l = 0; l < SITE_LANGUAGES.size(); ++l) {
      const std::uint64_t alt = product * SITE_LANGUAGES.size() + l;
      if (alt >= pages_) break;
      out += "<link rel=\"alternate\" hreflang=\"";
      out += SITE_LANGUAGES[l].code;
      out += "\" href=\"";
      out += path(alt);
      out += "\">";
    }
    out += "<style>";
    for (int r = 0; r < 90; ++r) {
      out += ".c" + std::to_string(r) + "-" + std::to_string(hash(i, 100 + r) % 97) +
             "{margin:0 auto;padding:4px 8px;color:#" + std::to_string(100000 + hash(i, r) % 899999) +
             ";font:14px/1.4 system-ui,sans-serif;display:flex;gap:8px}";
    }
    out += "</style><script>window.dataLayer=window.dataLayer||[];";
    for (int r = 0; r < 40; ++r) {
      out += "function f" + std::to_string(r) + "(a,b){var x=a*" + std::to_string(hash(i, 200 + r) % 1000) +
             "+b;if(x>1e6){return x%7}for(var k=0;k<3;k++){x+=k}return document.title.length+x}";
    }
    out += "</script><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
           "\"name\":\"";
    out += title(i);
    out += "\",\"sku\":\"SKU-";
    out += std::to_string(i);
    out += "\",\"offers\":{\"@type\":\"Offer\",\"price\":\"";
    out += std::to_string(hash(i, 4) % 500) + ".99";
    out += "\",\"priceCurrency\":\"EUR\",\"availability\":\"https://schema.org/InStock\"}}</script></head><body>"
           "<header><nav class=\"menu\"><ul>";
    for (std::uint64_t m = 0; m < MENU_LINKS; ++m) {
      out += "<li><a href=\"";
      out += path((m * 7 + 1) % pages_);
      out += "\">";
      words(out, m, 1, 2);
      out += "</a></li>";
    }
    out += "</ul></nav></header><main><h1>";
    out += title(i);
    out += "</h1>";
    std::uint64_t link = 0;
    int paragraph = 0;
    while (out.size() < target - 3000) {
      out += paragraph % 6 == 0 ? "<h2>" : "<p>";
      words(out, i * 1000 + paragraph, 8, paragraph % 6 == 0 ? 6 : 60);
      if (link < CONTENT_LINKS && paragraph % 6 != 0) {
        out += " <a href=\"";
        out += path(hash(i, 300 + link) % pages_);
        out += "\">";
        words(out, i + link, 2, 3);
        out += "</a>";
        ++link;
      }
      out += paragraph % 6 == 0 ? "</h2>" : "</p>";
      ++paragraph;
    }
    for (; link < CONTENT_LINKS; ++link) {
      out += "<p><a href=\"";
      out += path(hash(i, 300 + link) % pages_);
      out += "\">";
      words(out, i + link, 2, 3);
      out += "</a></p>";
    }
    out += "<img src=\"/logo.png\" alt=\"";
    words(out, i, 9, 3);
    out += "\" width=\"120\" height=\"40\"></main><footer><ul>";
    for (std::uint64_t f = 0; f < FOOTER_LINKS; ++f) {
      out += "<li><a href=\"";
      out += path((f * 13 + 3) % pages_);
      out += "\">";
      words(out, 500 + f, 1, 2);
      out += "</a></li>";
    }
    out += "</ul></footer></body></html>";
    return out;
  }

  std::string robots_txt(std::string_view origin) const {
    return "User-agent: *\nDisallow: /private/\nSitemap: " + std::string(origin) + "/sitemap.xml\n";
  }

  std::string sitemap(std::string_view origin) const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset "
                      "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (std::uint64_t i = 0; i < pages_; ++i) out += "<url><loc>" + std::string(origin) + path(i) + "</loc></url>";
    return out + "</urlset>";
  }

  // Writes the site under `root` for a static server (robots.txt and the
  // sitemap name `origin`).
  void write(const std::filesystem::path& root, std::string_view origin) const {
    for (std::uint64_t i = 0; i < pages_; ++i) {
      const std::filesystem::path file = root / file_path(i);
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << html(i);
    }
    std::ofstream(root / "robots.txt", std::ios::binary) << robots_txt(origin);
    std::ofstream(root / "sitemap.xml", std::ios::binary) << sitemap(origin);
    // A 1x1 PNG.
    static constexpr unsigned char PNG[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d,
        0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    std::ofstream(root / "logo.png", std::ios::binary).write(reinterpret_cast<const char*>(PNG), sizeof PNG);
  }

 private:
  std::uint64_t hash(std::uint64_t i, std::uint64_t salt) const { return mix64(mix64(seed_ ^ (salt << 40)) ^ i); }

  static std::string_view ascii_word(std::uint64_t h) {
    static constexpr std::array<std::string_view, 12> WORDS = {"chair", "table",  "lamp",  "sofa",  "shelf", "rug",
                                                              "mirror", "clock", "vase", "stool", "desk",  "bench"};
    return WORDS[h % WORDS.size()];
  }

  std::string title(std::uint64_t i) const {
    std::string out;
    words(out, i, 7, 5);
    return out + " " + std::to_string(i);
  }

  // `count` words of the page's language, chosen from `key`.
  void words(std::string& out, std::uint64_t key, std::uint64_t salt, int count) const {
    const SiteLanguage& lang = language(key);
    std::uint64_t h = hash(key, salt);
    for (int w = 0; w < count; ++w) {
      if (w) out += ' ';
      out += lang.words[h % lang.words.size()];
      h = mix64(h);
    }
  }

  std::uint64_t pages_;
  std::uint64_t seed_;
};

// Rows of a crawl of the site at `origin` (for example "http://bench.test"):
// `sample` distinct pages through the crawl's row builder, the others copied
// from them as described at the top.
inline std::vector<CrawlRow> realistic_rows(const RealisticSite& site, std::uint64_t count, std::string_view origin,
                                            std::uint64_t sample = 1000) {
  sample = std::min(sample, count);
  std::vector<CrawlRow> built;
  built.reserve(sample);
  PageRowSettings settings;
  const Url base = Url::parse(std::string(origin) + "/").value();
  settings.checks.crawl_host = std::string(base.hostname());
  for (std::uint64_t i = 0; i < sample; ++i) {
    HttpResponse response;
    response.status = 200;
    response.url = std::string(origin) + site.path(i);
    response.headers = {{"content-type", "text/html; charset=utf-8"}};
    response.body = site.html(i);
    PageFetch fetch{Url::parse(response.url).value(), i % 6, 0, std::chrono::steady_clock::now(), std::move(response)};
    built.push_back(build_page_row(settings, fetch).row);
  }
  std::vector<CrawlRow> rows;
  rows.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    CrawlRow row = built[i % sample];
    if (i >= sample) {
      row.url = std::string(origin) + site.path(i);
      row.canonical = row.url;
      row.title += " " + std::to_string(i);
      row.contentHash = mix64(i) % 50 == 0 ? "dup-" + std::to_string(i % 300) : std::to_string(mix64(i));
    }
    row.tabs.clear();
    row.issues.clear();
    row.depth = mix64(i ^ 0x55) % 9;
    row.inlinks = mix64(i ^ 0x77) % 400;
    if (i % 53 == 0) row.status = 404;
    if (i % 17 == 0) row.indexability = "Non-Indexable: noindex";
    rows.push_back(classify_crawl_row(std::move(row)));
  }
  materialize_cross_row_issues(rows);
  return rows;
}

}  // namespace pellark::bench
