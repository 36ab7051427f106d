// URL parsing and serialisation throughput on a generated corpus of 100k
// real-looking links: absolute URLs with queries and percent-encoding,
// international domain names, and relative links resolved against a page URL.
//
//   bench_url_parse                       run the benchmarks
//   bench_url_parse --corpus-out=FILE     write the corpus (input TAB base per
//                                         line) for bench/url_parse_node.js
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lib/url.hpp"

namespace {

// One corpus entry: an empty `base` means `input` is parsed on its own, otherwise `input` is
// resolved against `base`.
struct Link {
  std::string input;
  std::string base;  // empty: absolute
};

std::vector<Link> make_corpus(std::size_t count) {
  // A fixed seed gives the same corpus on every run, so these benchmarks and the file written for
  // the Node script see identical links.
  std::mt19937 rng(20261214);
  // Chooses an element by `rng() % size` and returns a reference to it; every call advances the
  // shared generator, so the order of calls decides the corpus.
  auto pick = [&](const auto& list) -> const auto& { return list[rng() % std::size(list)]; };
  const char* hosts[] = {"www.example.com",        "shop.example.co.uk",   "blog.example.org", "EXAMPLE.net",
                         "cdn.static-example.com", "news.example.de:8080", "api.example.io",   "192.0.2.15"};
  const char* idn_hosts[] = {"bücher.example",       "例え.テスト",       "münchen.example.de",
                             "xn--nxasmq6b.example", "straße.example.at", "пример.испытание"};
  const char* words[] = {"products",   "blog", "2024", "category", "shoes",    "a-long-article-title-with-words",
                         "index.html", "p",    "docs", "guide",    "über-uns", "search",
                         "tag",        "img",  "v2"};
  const char* params[] = {"utm_source", "utm_medium", "q", "page", "id", "sort", "ref", "sessionid", "lang"};
  const char* values[] = {"newsletter", "cpc",      "red shoes", "2",         "12345", "price_desc",
                          "home",       "A1b2C3d4", "de",        "caf%C3%A9", "x+y",   "a/b"};
  // Builds `depth` segments of "/word", with a trailing slash one time in three; depth 2 gives,
  // say, "/blog/shoes" or "/blog/shoes/".
  auto path = [&](int depth) {
    std::string p;
    for (int i = 0; i < depth; ++i) {
      p += '/';
      p += pick(words);
    }
    if (rng() % 3 == 0) p += '/';
    return p;
  };
  // Adds 0 to 3 pairs, the first after '?' and the rest after '&'; values go in raw, so some hold
  // a space, '+', '/' or a percent escape.
  auto query = [&]() {
    std::string q;
    const int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
      q += i ? '&' : '?';
      q += pick(params);
      q += '=';
      q += pick(values);
    }
    return q;
  };
  std::vector<Link> out;
  out.reserve(count);
  while (out.size() < count) {
    // Kinds 0–4 (half the links) are absolute ASCII URLs, 5 (a tenth) use international hosts, and
    // 6–9 (four tenths) are relative links; the scheme is https three times in four.
    const unsigned kind = rng() % 10;
    std::string scheme = rng() % 4 ? "https://" : "http://";
    if (kind < 5) {
      // One absolute link in eight also carries a fragment.
      out.push_back({scheme + pick(hosts) + path(1 + static_cast<int>(rng() % 4)) + query() +
                         (rng() % 8 == 0 ? "#section-2" : ""),
                     ""});
    } else if (kind < 6) {
      out.push_back({scheme + pick(idn_hosts) + path(1 + static_cast<int>(rng() % 3)) + query(), ""});
    } else {
      const std::string base = "https://" + std::string(pick(hosts)) + path(2) + "/page.html?x=1";
      std::string rel;
      // Six relative forms: a path-absolute link with a query, a parent-directory file, a
      // same-directory file, a scheme-relative URL, a query alone, and a dot-relative link with a
      // fragment.
      switch (rng() % 6) {
        case 0:
          rel = path(2) + query();
          break;
        case 1:
          rel = "../" + std::string(pick(words)) + "/" + pick(words) + ".html";
          break;
        case 2:
          rel = std::string(pick(words)) + ".html" + query();
          break;
        case 3:
          rel = "//cdn.static-example.com/assets/app.js?v=3";
          break;
        case 4:
          rel = "?page=" + std::to_string(rng() % 50);
          break;
        default:
          rel = "./" + std::string(pick(words)) + "#top";
          break;
      }
      out.push_back({rel, base});
    }
  }
  return out;
}

// A function-local static, built on the first call, so `main`'s corpus export and both benchmarks
// share one corpus.
const std::vector<Link>& corpus() {
  static const std::vector<Link> c = make_corpus(100000);
  return c;
}

void BM_ParseAndSerialize(benchmark::State& state) {
  const auto& links = corpus();
  // Bases are parsed once, as the crawler parses a page URL once for all its links.
  std::vector<std::optional<pellark::Url>> bases;
  bases.reserve(links.size());
  // `bases[i]` lines up with `links[i]`; a base that `try_parse` rejects becomes nullopt, and its
  // link is then parsed with no base.
  for (const auto& l : links) bases.push_back(l.base.empty() ? std::nullopt : pellark::Url::try_parse(l.base));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < links.size(); ++i) {
      auto r = pellark::Url::parse(links[i].input, bases[i] ? &*bases[i] : nullptr);
      // Summing href lengths makes each iteration serialise too; a failed parse adds no bytes but
      // still counts as an item.
      if (r) bytes += r->href().size();
      benchmark::DoNotOptimize(r);
    }
  }
  benchmark::DoNotOptimize(bytes);
  // Items are iterations times the corpus size, so the items rate is links per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * links.size()));
}
BENCHMARK(BM_ParseAndSerialize)->Unit(benchmark::kMillisecond);

// One fixed absolute ASCII URL with no base and no serialisation, as a per-call baseline beside
// the mixed corpus.
void BM_ParseAbsoluteAscii(benchmark::State& state) {
  const std::string url = "https://www.example.com/products/shoes/index.html?utm_source=newsletter&page=2";
  for (auto _ : state) {
    auto r = pellark::Url::parse(url);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAbsoluteAscii);

}  // namespace

// A `--corpus-out=FILE` argument anywhere writes the corpus and exits without running benchmarks;
// other arguments go to Google Benchmark.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // 13 is the length of "--corpus-out=", so `argv[i] + 13` is the file name.
    if (std::strncmp(argv[i], "--corpus-out=", 13) == 0) {
      std::ofstream f(argv[i] + 13, std::ios::binary);
      // One line per link: input, a TAB, then the base, which is empty for absolute links.
      for (const auto& l : corpus()) f << l.input << '\t' << l.base << '\n';
      // Exits with 1 when the stream failed to open or to write.
      return f ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
