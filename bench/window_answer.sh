#!/usr/bin/env bash
# A whole stored crawl of ROWS realistic rows (bench/realistic_site.hpp)
# answered through the desktop window: load_crawl called by the page through
# its script message handler, the window driven by WebKitWebDriver. Per run:
# the answer's size (as the headless host sends it), the time until the page
# has it, and the window process's RSS idle, at its peak while answering
# (VmHWM, reset before each call), 0.5 s and 3 s after the page has the
# answer; the page's web process likewise (it is not the window's memory,
# but it takes the answer too).
#   dbus-run-session -- xvfb-run --auto-servernum bench/window_answer.sh \
#     BENCH_REALISTIC_SITE ROWS RUNS PELLARK_BINARY...
# Each PELLARK_BINARY (a `pellark` built with the window beside it: before
# and after a change) is measured in turn on the same stored crawl, RUNS
# calls each, its window started afresh. BENCH_SCRIPT_TIMEOUT_MS: how long
# a call may take (600000); a call whose answer the page has not got by then
# shows WebDriver's time-out, and the figures after it are the window's once
# WebDriver gave up.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
generator="$1" rows="$2" runs="$3"
shift 3
source "$here/host_bench_lib.sh"
driver_pid=""
cleanup() {
  [ -n "$driver_pid" ] && kill -- -"$driver_pid" 2>/dev/null || true
  bench_cleanup
}
bench_setup
trap cleanup EXIT

# The crawl is stored by a headless host on the data folder the window opens.
body="$work/save_crawl.json"
"$generator" write-save-body "$body" "$rows"
bench_start_host "$1"
invoke() {  # COMMAND BODY OUT
  curl -sS -o "$3" -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data-binary "$2" "$url/invoke/$1"
}
invoke save_crawl "@$body" "$work/answer"
crawl_id="$(sed -E 's/.*"value":([0-9]+).*/\1/' "$work/answer")"
invoke load_crawl "{\"crawlId\":$crawl_id}" "$work/whole.json"
answer_mb="$(awk -v b="$(stat -c %s "$work/whole.json")" 'BEGIN {printf "%.1f", b / 1e6}')"
rm -f "$work/whole.json" "$body"
kill "$host_pid" && wait "$host_pid" 2>/dev/null || true
host_pid=""

measure() {  # BINARY
  local binary="$1"
  # WebKitWebDriver (its own process group) with one session on the window.
  driver="http://127.0.8.2:4445"
  setsid env XDG_DATA_HOME="$work/xdg" ALLOW_PRIVATE_OUTBOUND=true NO_AT_BRIDGE=1 \
    WebKitWebDriver --host=127.0.8.2 --port=4445 > "$work/driver.log" 2>&1 &
  driver_pid=$!
  for _ in $(seq 100); do curl -sf "$driver/status" > /dev/null && break || sleep 0.1; done
  caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$binary\",\"args\":[\"--automation\"]}}}}"
  session="$(curl -sS -X POST -H 'Content-Type: application/json' -d "$caps" "$driver/session" |
    sed -nE 's/.*"sessionId":"([^"]*)".*/\1/p')"
  if [ -z "$session" ]; then
    echo "no WebDriver session: $(tail -5 "$work/driver.log")" >&2
    return 1
  fi
  webdriver() {  # METHOD PATH [BODY]: the answer's text
    curl -sS -X "$1" -H 'Content-Type: application/json' -d "${3:-{\}}" "$driver/session/$session$2"
  }
  for _ in $(seq 200); do
    webdriver POST /execute/sync '{"script":"return document.title","args":[]}' | grep -q '"Pellark"' && break
    sleep 0.1
  done
  webdriver POST /timeouts "{\"script\":${BENCH_SCRIPT_TIMEOUT_MS:-600000}}" > /dev/null

  # The window and its web process: the processes of those names started
  # with this bench's data folder.
  ours() {  # NAME: the first such process of this run
    local p
    for p in $(pgrep -x "$1" || true); do
      if tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "XDG_DATA_HOME=$work/xdg"; then echo "$p"; return; fi
    done
  }
  window_pid="$(ours pellark-window)"
  web_pid="$(ours WebKitWebProces)"  # the name as the system keeps it: 15 characters
  if [ -z "$window_pid" ] || [ -z "$web_pid" ]; then
    echo "no window ($window_pid) or web process ($web_pid): $(tail -5 "$work/driver.log")" >&2
    return 1
  fi
  mib() { awk -v f="$2" '$1 == f ":" {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }

  sleep 3
  echo "load $(cut -d' ' -f1-3 /proc/loadavg); $rows rows stored as crawl $crawl_id, load_crawl's answer $answer_mb MB;" \
    "window RSS idle $(mib "$window_pid" VmRSS) MiB, web process $(mib "$web_pid" VmRSS) MiB"
  # A window that holds a large answer ({held}) hands its text over in
  # pieces ({answer: id}); an earlier one answers the envelope itself.
  call="{\"script\":\"const done = arguments[arguments.length - 1]; const t0 = performance.now();\
   const b = window.webkit.messageHandlers.pellark;\
   const take = async (r) => { if (!r || 'ok' in r) return r; const p = [];\
     for (;;) { const n = await b.postMessage({answer: r.held}); p.push(n.piece);\
       if (n.done) return JSON.parse(p.join('')); } };\
   b.postMessage({command: 'load_crawl', args: {crawlId: $crawl_id}}).then(take).then(\
   e => done(e.ok ? {rows: e.value.length, ms: Math.round(performance.now() - t0)} : {err: e.error}),\
   e => done({rejected: String(e && e.message || e)}));\",\"args\":[]}"
  for ((r = 1; r <= runs; r++)); do
    idle="$(mib "$window_pid" VmRSS)" web_idle="$(mib "$web_pid" VmRSS)"
    echo 5 > "/proc/$window_pid/clear_refs" || true
    echo 5 > "/proc/$web_pid/clear_refs" || true
    got="$(webdriver POST /execute/async "$call")"
    after="$(mib "$window_pid" VmRSS)" peak="$(mib "$window_pid" VmHWM)" web_peak="$(mib "$web_pid" VmHWM)"
    sleep 0.5
    half="$(mib "$window_pid" VmRSS)" web_half="$(mib "$web_pid" VmRSS)"
    sleep 2.5
    echo "run $r (load $(cut -d' ' -f1-3 /proc/loadavg)): page got $(grep -o '"value":{[^}]*}' <<<"$got");" \
      "window RSS idle $idle MiB, peak $peak, when the page had it $after, 0.5 s later $half, 3 s later" \
      "$(mib "$window_pid" VmRSS); web process idle $web_idle, peak $web_peak, 0.5 s later $web_half, 3 s later" \
      "$(mib "$web_pid" VmRSS)"
  done
  webdriver DELETE "" > /dev/null || true
  kill -- -"$driver_pid" 2>/dev/null || true
  wait "$driver_pid" 2>/dev/null || true
  driver_pid=""
}

for binary in "$@"; do
  echo "== $binary"
  measure "$binary"
done
