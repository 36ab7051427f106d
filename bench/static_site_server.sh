#!/usr/bin/env bash
# Serves a folder of static files with nginx on one loopback address, port 80.
#   static_site_server.sh start ROOT ADDRESS WORKDIR   (prints nothing; pid in WORKDIR/nginx.pid)
#   static_site_server.sh stop WORKDIR
set -euo pipefail
case "$1" in
  start)
    root="$2" address="$3" work="$4"
    mkdir -p "$work/logs" "$work/tmp"
    cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  keepalive_timeout 60;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  types { text/html html; text/plain txt; application/xml xml; image/png png; }
  server {
    listen $address:80;
    root $root;
    index index.html;
  }
}
CONF
    nginx -p "$work" -c "$work/nginx.conf"
    for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && exit 0; sleep 0.1; done
    echo "nginx did not start" >&2; exit 1
    ;;
  stop)
    work="$2"
    [ -s "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")"
    ;;
esac
