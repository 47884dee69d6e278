#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests that need a real server.
#
#   pgcluster.sh start STATE_DIR   initdb into a new folder under /tmp, start the server on
#                                  a free port of 127.0.0.1, write STATE_DIR/url
#   pgcluster.sh stop STATE_DIR    stop the server and remove its folder
#   pgcluster.sh pause STATE_DIR   stop the server, keeping its data (an outage)
#   pgcluster.sh resume STATE_DIR  start it again on the same port
#
# ctest runs `start` as the set-up and `stop` as the clean-up of the "pg" fixture, so the
# cluster lives for one ctest run and is stopped also when tests fail. Should ctest itself
# be killed, a watchdog started with the cluster stops it once ctest is gone; a `start`
# finding a cluster left by an earlier run stops that one first.
#
# Run as root, the server runs as the `postgres` user (initdb refuses root): the folder is
# given to that user. Log-in: user quillon with a password over TCP (scram-sha-256), so
# the tests also meet a wrong password; the database quillon is made empty.
set -euo pipefail

cmd=${1:?start or stop}
state=$(mkdir -p "${2:?state folder}" && cd "$2" && pwd)
script=$(readlink -f "$0")
cd /  # the server's programs run as another user, who may not enter the caller's folder
PGBIN=${QUILLON_PG_BIN:-/usr/lib/postgresql/15/bin}
PASSWORD=quillon-test

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  local dir
  dir=$(cat "$state/datadir" 2>/dev/null || true)
  if [ -n "$dir" ] && [ -d "$dir/db" ]; then
    as_owner "$PGBIN/pg_ctl" -D "$dir/db" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  if [ -n "$dir" ] && [[ "$dir" == /tmp/quillon-pg-* ]]; then
    rm -rf "$dir"
  fi
  rm -f "$state/url" "$state/datadir" "$state/watchdog.pid" "$state/options"
}

server_options() {
  local port=$1 dir=$2
  # Throwaway data: no fsync, unless QUILLON_PG_DURABLE=1 (benchmarks comparing with a
  # real server). The socket folder is the cluster's own.
  local durability="-c fsync=off -c full_page_writes=off"
  [ "${QUILLON_PG_DURABLE:-0}" = 1 ] && durability=""
  echo "-p $port -c listen_addresses=127.0.0.1 -k $dir $durability -c max_connections=200"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

case "$cmd" in
stop)
  if [ -f "$state/watchdog.pid" ]; then
    kill "$(cat "$state/watchdog.pid")" 2>/dev/null || true
  fi
  stop_cluster
  ;;
start)
  if [ -f "$state/watchdog.pid" ]; then
    kill "$(cat "$state/watchdog.pid")" 2>/dev/null || true
  fi
  stop_cluster
  if [ ! -x "$PGBIN/initdb" ]; then
    echo "PostgreSQL 15 server programs not found in $PGBIN (Debian package postgresql-15)" >&2
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "Running as root needs the postgres user (made by the Debian package postgresql)" >&2
    exit 1
  fi
  dir=$(mktemp -d /tmp/quillon-pg-XXXXXX)
  echo "$dir" >"$state/datadir"
  trap 'echo "PostgreSQL test cluster did not start; its log:" >&2; cat "$dir/log" >&2 2>/dev/null || true; stop_cluster' ERR
  printf '%s\n' "$PASSWORD" >"$dir/pw"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$dir"
  fi
  chmod 700 "$dir"
  as_owner "$PGBIN/initdb" -D "$dir/db" -U quillon --pwfile="$dir/pw" -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 --no-sync >"$dir/initdb.log" 2>&1
  started=""
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    options=$(server_options "$port" "$dir")
    if as_owner "$PGBIN/pg_ctl" -D "$dir/db" -l "$dir/log" -w -t 60 -o "$options" start >/dev/null 2>&1; then
      started=$port
      echo "$options" >"$state/options"
      break
    fi
  done
  [ -n "$started" ] || false
  as_owner "$PGBIN/psql" -h "$dir" -p "$started" -U quillon -d postgres -q -v ON_ERROR_STOP=1 \
    -c "CREATE DATABASE quillon" >/dev/null
  trap - ERR
  echo "postgresql://quillon:$PASSWORD@127.0.0.1:$started/quillon" >"$state/url"
  # The watchdog: stops the cluster when the process that started it (ctest) is gone.
  parent=$PPID
  setsid bash -c "while kill -0 $parent 2>/dev/null; do sleep 2; done; rm -f '$state/watchdog.pid'; exec bash '$script' stop '$state'" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$state/watchdog.pid"
  echo "PostgreSQL test cluster on 127.0.0.1:$started ($dir)"
  ;;
pause)
  dir=$(cat "$state/datadir")
  as_owner "$PGBIN/pg_ctl" -D "$dir/db" -m fast -w -t 30 stop >/dev/null
  ;;
resume)
  dir=$(cat "$state/datadir")
  as_owner "$PGBIN/pg_ctl" -D "$dir/db" -l "$dir/log" -w -t 60 -o "$(cat "$state/options")" start >/dev/null
  ;;
*)
  echo "usage: $0 start|stop|pause|resume STATE_DIR" >&2
  exit 2
  ;;
esac
