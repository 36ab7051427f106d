#!/usr/bin/env bash
# crawl_site of the realistic site (bench/realistic_site.hpp: 20 to 60 KB
# pages, inline CSS and script, JSON-LD, hreflang, 90 links a page, seven
# languages, a quarter of the slugs percent-encoded UTF-8) through the
# headless host, answer included, served by nginx on ADDRESS (see
# static_site_server.sh), with wget2's spider over the same site after each
# run and wget's once at the end.
#   bench/crawl_realistic_host.sh BENCH_REALISTIC_SITE PAGES RUNS ADDRESS PELLARK_BINARY...
# Each run crawls once with every binary given, in turn and each in a fresh
# host (so a before and an after build are measured interleaved under the
# same load), then wget2's spider (so its CPU per page is measured beside
# the crawl's, interleaved); see bench_crawl_once and bench_spider_once in
# host_bench_lib.sh for what a line holds. CONCURRENCY (32) sets the crawl's concurrency.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
generator="$1" pages="$2" runs="$3" address="$4"
shift 4
concurrency="${CONCURRENCY:-32}"
source "$here/host_bench_lib.sh"
bench_setup
"$generator" write-site "$work/root" "$pages" "http://$address"
chmod -R a+rX "$work/root"
echo "site: $pages pages, $(du -sm "$work/root" | cut -f1) MB"
bench_serve "$address"
body="{\"startUrl\":\"http://$address/\",\"limit\":0,\"options\":{\"concurrency\":$concurrency},\"liveProjectId\":null}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $pages pages, concurrency $concurrency, $runs runs"
for ((r = 1; r <= runs; r++)); do
  for binary in "$@"; do bench_crawl_once "$binary" "$body" "run $r, $binary"; done
  bench_spider_once wget2 "$address" "$pages" "run $r"
done
bench_spider_once wget "$address" "$pages" "once"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
