# Shared by the headless-host benches (sourced): a work folder removed on
# exit together with the nginx and the host started from here, and the start
# of a host whose bridge address and token are read from its first line.
#   bench_setup            sets work (folder, with root/ for the site)
#   bench_serve ADDRESS    serves $work/root with nginx on ADDRESS:80
#   bench_start_host BIN   sets host_pid, url, token
bench_setup() {
  work="$(mktemp -d)"
  host_pid=""
  trap bench_cleanup EXIT
  mkdir -p "$work/root"
  chmod 755 "$work" "$work/root"  # nginx workers read as another user
}

bench_cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  "$here/static_site_server.sh" stop "$work/nginx" 2>/dev/null || true
  rm -rf "$work"
}

bench_serve() { "$here/static_site_server.sh" start "$work/root" "$1" "$work/nginx"; }

bench_start_host() {
  rm -rf "$work/xdg" && mkdir -p "$work/xdg"
  coproc HOST { XDG_DATA_HOME="$work/xdg" ALLOW_PRIVATE_OUTBOUND=true exec "$1" --headless --port 0; }
  host_pid=$HOST_PID
  local first
  read -r first <&"${HOST[0]}"
  url="$(sed -E 's/.*"url":"([^"]*)".*/\1/' <<<"$first")"
  token="$(sed -E 's/.*"token":"([^"]*)".*/\1/' <<<"$first")"
}
