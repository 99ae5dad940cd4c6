# Pid files of the private test servers, sourced by their scripts. A pid file holds the process's
# id and its start time: a server that died without its stop (killed, the machine restarted) leaves
# its file behind, and by the next start its id may belong to any other process, which a stop
# must never signal.

# The start time of process PID in clock ticks since boot; nothing when there is no such process.
pid_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # The name in parentheses may hold blanks: the fields are counted after its closing one.
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# Writes FILE naming process PID.
pid_file_write() {
  echo "$2 $(pid_start_time "$2")" >"$1"
}

# The id of the process FILE names when it is still that process; nothing otherwise (no file, the
# process gone, its id reused, or a file from before start times were written).
pid_file_read() {
  local pid start
  [[ -f "$1" ]] || return 0
  read -r pid start <"$1" || true
  [[ "$pid" =~ ^[0-9]+$ && -n "$start" ]] || return 0
  [[ "$(pid_start_time "$pid")" == "$start" ]] && echo "$pid"
  return 0
}
