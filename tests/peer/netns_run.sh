#!/usr/bin/env bash
# Run one command inside a network namespace of its own and end it by its pid.
#
#   netns_run.sh -o LOG [-t SECONDS] [-w PATTERN] -- COMMAND [ARGS...]
#
# Makes a namespace with a unique name, brings its loopback up, gives it an
# eth0 (one end of a veth pair whose other end, up, sits in a second
# namespace of its own, so eth0 has a carrier), starts the command in it with
# stdout and stderr in LOG, and waits until LOG holds
# PATTERN (grep -E) or SECONDS (default 20) have passed. Then the command is
# ended by its pid (TERM, KILL after 2 s), whatever else still runs in the
# namespaces (a DHCP client it started) by its pid, and both are deleted. Exit
# status: 0 when the pattern was seen (or none was asked for), 1 otherwise,
# 2 on a usage or set-up error.
set -u
log="" secs=20 pattern=""
while [ $# -gt 0 ]; do
  case "$1" in
    -o) log=$2; shift 2 ;;
    -t) secs=$2; shift 2 ;;
    -w) pattern=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 -o LOG [-t SECONDS] [-w PATTERN] -- COMMAND..." >&2; exit 2 ;;
  esac
done
if [ -z "$log" ] || [ $# -eq 0 ]; then
  echo "usage: $0 -o LOG [-t SECONDS] [-w PATTERN] -- COMMAND..." >&2
  exit 2
fi

ns="rxapp_$$_${RANDOM}${RANDOM}"
peer="${ns}_peer"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  [ -n "$pid" ] && wait "$pid" 2>/dev/null
  for n in "$ns" "$peer"; do
    for p in $(ip netns pids "$n" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
  done
  ip netns delete "$ns" 2>/dev/null
  ip netns delete "$peer" 2>/dev/null
}
trap cleanup EXIT

ip netns add "$ns" || exit 2
ip -n "$ns" link set lo up || exit 2
ip netns add "$peer" || exit 2
ip -n "$ns" link add eth0 type veth peer name eth0p netns "$peer" || exit 2
ip -n "$peer" link set eth0p up || exit 2

# ip netns exec replaces itself with the command, so $! is the command's pid.
ip netns exec "$ns" "$@" >"$log" 2>&1 &
pid=$!

rc=1
[ -z "$pattern" ] && rc=0
end=$(( $(date +%s) + secs ))
while [ "$(date +%s)" -lt "$end" ]; do
  if [ -n "$pattern" ] && grep -Eq -- "$pattern" "$log"; then rc=0; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if [ -n "$pattern" ] && [ $rc -ne 0 ] && grep -Eq -- "$pattern" "$log"; then rc=0; fi
exit $rc
