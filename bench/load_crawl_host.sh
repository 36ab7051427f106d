#!/usr/bin/env bash
# Reading a stored crawl of ROWS realistic rows (bench/realistic_site.hpp)
# back through the headless host: the whole-crawl answers, the crawl
# listings, the paged queries, and the host's memory after each.
#   bench/load_crawl_host.sh PELLARK_BINARY BENCH_REALISTIC_SITE [ROWS=100000] [RUNS=2]
# One host and data folder; the crawl is stored once with save_crawl, and
# searched at once in that host (a search matching every row, then one of a
# single character: the first searches of a freshly saved crawl). Per
# run: load_crawl and load_latest_crawl (curl's wall time, the host's CPU
# time for the call, MB of answer per CPU-second; meanwhile get_crawl_progress
# and get_system_usage are called one after another and their times
# are shown apart: how many, the median and the slowest; get_system_usage's
# less the 200 ms it pauses between its two samples), list_crawls and
# list_crawl_views (size and time), then every load_crawl_page case (curl's
# time_total, the best of ten, and the host's CPU time per call; the first
# search of the crawl on its own first: it reads the crawl's search texts);
# the host's VmRSS idle, right after each whole-crawl answer, 0.5 s and 3 s
# later. On a loaded machine the CPU times tell more than the wall times.
# Then six fresh hosts over the same folder: the first search of each (it
# reads the crawl's search texts) once the host's start-up work is done, as
# the host's first call in three and after the URL view's first page in
# three: the host's CPU for it until the host is idle again, less that of
# the thread that reads the texts into memory after it (shown apart).
# PELLARK_BENCH_PERF=FILE records the host with `perf record -g` during the
# first run's first search.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$1" generator="$2" rows="${3:-100000}" runs="${4:-2}"
source "$here/host_bench_lib.sh"
bench_setup
body="$work/save_crawl.json"
"$generator" write-save-body "$body" "$rows"
bench_start_host "$binary"
rss() { awk '$1 == "VmRSS:" {printf "%.0f", $2 / 1024}' "/proc/$host_pid/status"; }
cpu_ms() { awk '{print ($14 + $15) * 10}' "/proc/$host_pid/stat"; }
texts_cpu_ms() {  # the CPU time of the host's thread that reads search texts into memory after a search
  local task
  for task in /proc/"$host_pid"/task/*; do
    if [ "$(cat "$task/comm" 2>/dev/null)" = search-texts ]; then awk '{print ($14 + $15) * 10}' "$task/stat"; return; fi
  done
  echo 0
}
invoke() {  # COMMAND BODY [OUT]: curl's time_total in ms
  curl -sS -o "${3:-$work/answer}" -w '%{time_total}' -X POST -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' --data-binary "$2" "$url/invoke/$1" | awk '{printf "%.1f", $1 * 1000}'
}
idle=$(rss)
invoke save_crawl "@$body" > /dev/null
crawl_id="$(sed -E 's/.*"value":([0-9]+).*/\1/' "$work/answer")"
sleep 3
echo "load $(cut -d' ' -f1-3 /proc/loadavg); $rows rows stored as crawl $crawl_id; host RSS idle $idle MiB, after save_crawl and 3 s $(rss) MiB"
# The first searches in the host that saved the crawl, before anything else
# reads it: one matching every row, then one of a single character.
search_base="{\"crawlId\":$crawl_id,\"tab\":\"Internal\",\"issueFilter\":\"all\",\"direction\":\"desc\",\"offset\":0,\"limit\":100,\"sort\":\"\",\"segment\":\"\""
c0=$(cpu_ms)
took=$(invoke load_crawl_page "$search_base,\"query\":\"bench.test/\"}")
c1=$(cpu_ms)
again=$(invoke load_crawl_page "$search_base,\"query\":\"e\"}")
echo "after save_crawl: first search $took ms (host CPU $((c1 - c0)) ms), then a search of one character $again ms" \
  "(host CPU $(($(cpu_ms) - c1)) ms)"

quick_while() {  # PID: the quick calls made while PID runs, timed apart: get_crawl_progress (how many, median,
  # slowest) and get_system_usage, whose own 200 ms sampling pause is taken off its time (median, slowest)
  local took
  : > "$work/quick_times"
  : > "$work/usage_times"
  while kill -0 "$1" 2>/dev/null; do
    took=$(invoke get_crawl_progress '{"projectId":"bench"}' "$work/quick")
    echo "$took" >> "$work/quick_times"
    took=$(invoke get_system_usage '{}' "$work/quick")
    echo "$took" >> "$work/usage_times"
  done
  summary() {  # FILE PAUSE_MS
    sort -n "$1" | awk -v pause="$2" '{v[NR] = $1 - pause} END {
      if (NR == 0) { printf "none"; exit }
      printf "%d calls, median %.1f ms, slowest %.1f ms", NR, v[int((NR + 1) / 2)], v[NR] }'
  }
  echo "get_crawl_progress $(summary "$work/quick_times" 0); get_system_usage above its 200 ms pause" \
    "$(summary "$work/usage_times" 200)"
}

whole() {  # COMMAND BODY
  local c0 c1 t0 t1 pid worst bytes
  c0=$(cpu_ms)
  t0=$(date +%s%N)
  invoke "$1" "$2" "$work/whole.json" > /dev/null &
  pid=$!
  worst=$(quick_while "$pid")
  wait "$pid"
  t1=$(date +%s%N)
  local after=$(rss)
  sleep 0.5
  local half=$(rss)
  c1=$(cpu_ms)
  sleep 2.5
  bytes=$(stat -c %s "$work/whole.json")
  echo "$1: $(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB in $(((t1 - t0) / 1000000)) ms," \
    "host CPU $((c1 - c0)) ms = $(awk -v b="$bytes" -v ms="$((c1 - c0))" 'BEGIN {printf "%.0f", ms ? b / 1e3 / ms : 0}') MB per CPU-s;" \
    "quick calls meanwhile: ${worst}; RSS after $after MiB, 0.5 s later $half, 3 s later $(rss) (idle $idle)"
}

page() {  # LABEL ARGS: the best wall time of ten calls and the host's CPU time per call
  local best="" took c0 c1
  c0=$(cpu_ms)
  for i in 1 2 3 4 5 6 7 8 9 10; do
    took=$(invoke load_crawl_page "{\"crawlId\":$crawl_id,$2}")
    best=$(awk -v a="$best" -v b="$took" 'BEGIN {print (a == "" || b < a) ? b : a}')
  done
  c1=$(cpu_ms)
  grep -q '"ok":true' "$work/answer" || echo "unexpected answer: $(head -c 200 "$work/answer")" >&2
  printf '  %-36s %6s ms, host CPU %5.1f ms a call (%s)\n' "$1" "$best" "$(awk -v c="$((c1 - c0))" 'BEGIN {print c / 10}')" \
    "$(grep -o '"total":[0-9]*' "$work/answer")"
}

for ((r = 1; r <= runs; r++)); do
  echo "run $r, load $(cut -d' ' -f1-3 /proc/loadavg)"
  whole load_crawl "{\"crawlId\":$crawl_id}"
  whole load_latest_crawl '{"projectId":"bench"}'
  for command in list_crawls list_crawl_views; do
    took=$(invoke "$command" '{"projectId":"bench"}')
    echo "$command: $(stat -c %s "$work/answer") bytes in $took ms"
  done
  base='"tab":"Internal","issueFilter":"all","direction":"desc","offset":0,"limit":100'
  echo "load_crawl_page (curl time_total, best of 3; the first search on its own first):"
  perf_pid=""
  if [ -n "${PELLARK_BENCH_PERF:-}" ] && [ "$r" = 1 ]; then  # a call-graph profile of the host during the first search
    perf record -g -p "$host_pid" -o "$PELLARK_BENCH_PERF" 2>/dev/null &
    perf_pid=$!
    sleep 1
  fi
  c0=$(cpu_ms)
  took=$(invoke load_crawl_page "{\"crawlId\":$crawl_id,$base,\"query\":\"bench.test/\",\"sort\":\"\",\"segment\":\"\"}")
  c1=$(cpu_ms)
  settled=-1
  while [ "$(cpu_ms)" != "$settled" ]; do settled=$(cpu_ms); sleep 0.5; done
  apart=$(texts_cpu_ms)
  echo "  first search of the crawl            $took ms, host CPU $((settled - c0 - apart)) ms, the texts read apart after it $apart ms"
  if [ -n "$perf_pid" ]; then kill -INT "$perf_pid"; wait "$perf_pid" || true; fi
  for sort in "" words address; do
    page "sort ${sort:-position}" "$base,\"query\":\"\",\"sort\":\"$sort\",\"segment\":\"\""
    page "sort ${sort:-position}, offset 50000" \
      "\"tab\":\"Internal\",\"issueFilter\":\"all\",\"direction\":\"desc\",\"offset\":50000,\"limit\":100,\"query\":\"\",\"sort\":\"$sort\",\"segment\":\"\""
  done
  for segment in issues indexable html nonindexable; do
    for sort in "" words; do
      page "quick filter $segment, ${sort:-position}" "$base,\"query\":\"\",\"sort\":\"$sort\",\"segment\":\"$segment\""
    done
  done
  for query in e de /de/ bench.test/ /de/s3/ no-such-text; do
    for sort in "" words; do
      page "search '$query', ${sort:-position}" "$base,\"query\":\"$query\",\"sort\":\"$sort\",\"segment\":\"\""
    done
  done
  page "search 'e' + issues, words" "$base,\"query\":\"e\",\"sort\":\"words\",\"segment\":\"issues\""
  page "label Security/Missing CSP, words" \
    "\"tab\":\"Security\",\"issueFilter\":\"Missing CSP\",\"direction\":\"desc\",\"offset\":0,\"limit\":100,\"query\":\"\",\"sort\":\"words\",\"segment\":\"\""
done
echo "host RSS at the end $(rss) MiB (idle $idle); load $(cut -d' ' -f1-3 /proc/loadavg)"

# The first search of a fresh host over the same data folder: started anew,
# left until its start-up work (the database check) is done, then the search
# that reads the crawl's search texts, and a second one after it. Three
# hosts whose first call is that search, then three asked in the URL view's
# order: its first page (no search) first, then the search.
kill "$host_pid"
wait "$host_pid" 2>/dev/null || true
for fresh in 1 2 3 4 5 6; do
  coproc HOST { XDG_DATA_HOME="$work/xdg" ALLOW_PRIVATE_OUTBOUND=true exec "$binary" --headless --port 0; }
  host_pid=$HOST_PID
  read -r first <&"${HOST[0]}"
  url="$(sed -E 's/.*"url":"([^"]*)".*/\1/' <<<"$first")"
  token="$(sed -E 's/.*"token":"([^"]*)".*/\1/' <<<"$first")"
  before=-1
  while [ "$(cpu_ms)" != "$before" ]; do before=$(cpu_ms); sleep 0.5; done
  search="{\"crawlId\":$crawl_id,\"tab\":\"Internal\",\"issueFilter\":\"all\",\"direction\":\"desc\",\"offset\":0,\"limit\":100,\"query\":\"bench.test/\",\"segment\":\"\""
  first_page=""
  if [ "$fresh" -gt 3 ]; then
    c0=$(cpu_ms)
    took=$(invoke load_crawl_page "${search/bench.test\//},\"sort\":\"\"}")
    settled=-1
    while [ "$(cpu_ms)" != "$settled" ]; do settled=$(cpu_ms); sleep 0.5; done
    first_page=" after the first page ($took ms, host CPU $((settled - c0)) ms)"
  fi
  c0=$(cpu_ms)
  a0=$(texts_cpu_ms)
  took=$(invoke load_crawl_page "$search,\"sort\":\"\"}")
  # The texts are read into memory after the answer, on a thread of their
  # own: its CPU time is shown apart, the rest of the host's until it is idle
  # again is the search's.
  settled=-1
  while [ "$(cpu_ms)" != "$settled" ]; do settled=$(cpu_ms); sleep 0.5; done
  apart=$(($(texts_cpu_ms) - a0))
  c2=$(cpu_ms)
  again=$(invoke load_crawl_page "$search,\"sort\":\"words\"}")
  echo "fresh host $fresh (start-up work $before ms CPU): first search$first_page $took ms, host CPU $((c2 - c0 - apart)) ms," \
    "the texts read apart after it $apart ms; the next search $again ms, host CPU $(($(cpu_ms) - c2)) ms"
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
done
host_pid=""
