# The start the comparison scripts of this folder share; sourced, not run.
#   require_tools NAME TOOL...  ends the script with "NAME: TOOL is missing"
#                               when a tool (a name or an absolute path) is
#                               not there
#   make_work                   sets $work to a new folder; at exit it is
#                               removed, and the server whose pid the script
#                               put in $server_pid is stopped, keeping the
#                               script's own exit status (the stopped
#                               server's is not its own)

require_tools() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
  done
}

server_pid=
cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}

make_work() {
  work=$(mktemp -d)
  trap cleanup EXIT
}
