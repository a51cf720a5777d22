#!/usr/bin/env bash
# The idle daemon's footprint: resident memory and context switches of the installed vantrelld
# over a quiet minute (the default preset: no check timers, the patrol 1800 s away).
#
#   bench/daemon/idle_daemon.sh INSTALLED_TREE [SECONDS]
# Run as root. The tree is copied; nothing in it is changed.
set -euo pipefail
tree="${1:?usage: idle_daemon.sh INSTALLED_TREE [SECONDS]}"
seconds="${2:-60}"

work="$(mktemp -d)"
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$tree/." "$work/"
rm -f "$work/var/mobile/Library/Preferences/"{com.qel.vantrell.plist,com.qel.vantrell.status.plist,Vantrell.log}

env -i "$work/usr/bin/vantrelld" </dev/null >/dev/null 2>&1 &
daemon=$!
log="$work/var/mobile/Library/Preferences/Vantrell.log"
for _ in $(seq 1 100); do
  grep -q "初始化完成" "$log" 2>/dev/null && break
  sleep 0.1
done
sleep 2  # the first apply pass is over

switches() {
  local total=0 value
  for status in /proc/"$daemon"/task/*/status; do
    while read -r key value; do
      case "$key" in
        voluntary_ctxt_switches:|nonvoluntary_ctxt_switches:) total=$((total + value)) ;;
      esac
    done < "$status"
  done
  echo "$total"
}
field() { awk -v key="$1:" '$1 == key { print $2 " " $3 }' /proc/"$daemon"/status; }

before="$(switches)"
sleep "$seconds"
after="$(switches)"

echo "threads:                 $(ls /proc/"$daemon"/task | wc -l)"
echo "VmRSS:                   $(field VmRSS)"
echo "RssAnon:                 $(field RssAnon)"
echo "RssFile:                 $(field RssFile)"
echo "context switches in ${seconds}s: $((after - before))"
