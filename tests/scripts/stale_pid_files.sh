#!/usr/bin/env bash
# Stopping a private test server whose last run left its pid file behind (killed without its stop)
# signals nothing: by then the id in the file may belong to any process. A bystander whose id the
# stale files name lives on; a server's own file still stops it.
#   tests/scripts/stale_pid_files.sh SCRIPTS_DIR WORK_DIR
set -euo pipefail
scripts=$1; work=$2
. "$scripts/pidfile.sh"
rm -rf "$work"; mkdir -p "$work"
sleep 600 & bystander=$!
trap 'kill $bystander 2>/dev/null || true' EXIT
fail() { echo "stale_pid_files: $*" >&2; exit 1; }
alive() { kill -0 "$bystander" 2>/dev/null; }

# The bystander's id, with another start time, and as the files were once written (the id alone).
for content in "$bystander 1" "$bystander"; do
  for server in mail-server:server.pid print-server:cupsd.pid xvfb-server:xvfb.pid; do
    name=${server%%:*}; file=${server#*:}
    mkdir -p "$work/$name"
    echo "$content" >"$work/$name/$file"
    "$scripts/$name" stop "$work/$name"
    alive || fail "$name stop killed the process a stale $file named ('$content')"
    [[ ! -e "$work/$name/$file" ]] || fail "$name stop left the stale $file"
  done
  # The news server's daemons write their own pid files, which its stop leaves behind.
  mkdir -p "$work/news/run"
  echo "$content" >"$work/news/run/innd.pid"
  echo "$content" >"$work/news/run/nnrpd-1.pid"
  "$scripts/news-server" stop "$work/news"
  alive || fail "news-server stop killed the process a stale pid file named ('$content')"
done

# A file that names its process still stops it.
pid_file_write "$work/mail-server/server.pid" "$bystander"
"$scripts/mail-server" stop "$work/mail-server"
for _ in $(seq 100); do alive || break; sleep 0.1; done
alive && fail "mail-server stop did not stop the process its own pid file names"
echo "stale_pid_files: stale pid files named no process to stop"
