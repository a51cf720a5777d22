#!/usr/bin/env bash
# Runs the main-job command with a short lifetime and checks what a newcomer would see: the
# settings URL, the daemon's started lines for the demo targets, a screen that is served with the
# token and refused without it, and nothing left running afterwards.
set -euo pipefail
source_dir="$1"
build_dir="$2"
out="$(mktemp)"
demo=""
# A failing check still stops the demo, so nothing outlives the test.
trap '[ -n "$demo" ] && kill -TERM "$demo" 2>/dev/null; rm -f "$out"' EXIT

"$source_dir/scripts/demo" --build-dir "$build_dir" --lifetime 40 > "$out" 2>&1 &
demo=$!

url=""
for _ in $(seq 1 600); do
  url="$(sed -n 's/^Settings: \(http:\/\/127\.0\.0\.1:[0-9]*\/.*\)$/\1/p' "$out")"
  [ -n "$url" ] && break
  kill -0 "$demo" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$url" ]; then
  echo "no settings URL printed"; cat "$out"; exit 1
fi
echo "URL: $url"

root="$build_dir/demo-root"
log="$root/var/mobile/Library/Preferences/Vantrell.log"
for _ in $(seq 1 40); do
  grep -q "目标: SpringBoard 已启动 PID:" "$log" 2>/dev/null && break
  sleep 0.25
done
for target in SpringBoard backboardd dasd kbd runningboardd sharingd com.tencent.xin; do
  grep -q "\[进程\] 目标: $target 已启动 PID: " "$log" || { echo "no started line for $target"; cat "$log"; exit 1; }
done

# The page itself is served to anyone; what it shows needs the token from the URL's fragment,
# sent in a header. The event stream answers at once and then stays open: curl gives up on it.
base="${url%%#*}"
token="${url##*#token=}"
code="$(curl -s -o /dev/null -w '%{http_code}' "$base")"
[ "$code" = "200" ] || { echo "page answered $code"; exit 1; }
code="$(curl -s -m 3 -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "${base}events" || true)"
[ "$code" = "200" ] || { echo "events answered $code with the token"; exit 1; }
code="$(curl -s -o /dev/null -w '%{http_code}' "${base}events")"
[ "$code" = "403" ] || { echo "events answered $code without the token"; exit 1; }

kill -TERM "$demo"
wait "$demo" || true
demo=""
sleep 0.5
if pgrep -f "$root/" >/dev/null; then
  echo "processes left running:"; pgrep -af "$root/"; exit 1
fi
grep -q "Demo stopped." "$out" || { echo "demo did not report its stop"; cat "$out"; exit 1; }
echo "demo OK"
