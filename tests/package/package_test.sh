#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine (root), starts the installed daemon,
# changes the configuration, stops it, upgrades the package, removes it and purges it.
set -euo pipefail
build_dir="$1"
jb=/var/jb
prefs="$jb/var/mobile/Library/Preferences"

if [ "$(id -u)" -ne 0 ]; then echo "needs root; skipped"; exit 0; fi
cd "$build_dir"
rm -f vantrell_*.deb
cpack -G DEB >/dev/null
deb="$(ls vantrell_*.deb | head -n1)"
contents="$(dpkg-deb --contents "$deb")"
grep -q "\./var/jb/usr/bin/vantrelld$" <<<"$contents" || { echo "package lacks the daemon"; echo "$contents"; exit 1; }
dpkg -i "$deb" >/dev/null

daemon=""
scratch="$(mktemp -d)"
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null || true
  dpkg --purge vantrell >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

unit="$jb/lib/systemd/system/vantrelld.service"
grep -qx "ExecStart=$jb/usr/bin/vantrelld" "$unit" || { echo "unit does not start the tree's daemon"; cat "$unit"; exit 1; }
if command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze verify "$unit" 2>&1 | grep -v "Failed to connect\|System has not been booted" || true
fi
grep -q "<string>$jb/usr/bin/vantrelld</string>" "$jb/Library/LaunchDaemons/com.qel.vantrelld.plist"

# systemd may not run here: start the installed program as the unit would.
if [ -d /run/systemd/system ] && systemctl is-active --quiet vantrelld.service; then
  echo "started by systemd"
else
  "$jb/usr/bin/vantrelld" &
  daemon=$!
fi
for _ in $(seq 1 40); do [ -f "$prefs/com.qel.vantrell.plist" ] && break; sleep 0.25; done
[ -f "$prefs/com.qel.vantrell.plist" ] || { echo "no configuration written"; exit 1; }
grep -q "已生成默认预设参数" "$prefs/Vantrell.log"
# The switch is turned off only after the first pass has taken the preset's targets over (about
# 150 ms after start-up) and the daemon listens for the notification.
for _ in $(seq 1 40); do
  ls "$jb"/var/run/notify/*/* >/dev/null 2>&1 && break
  sleep 0.25
done
sleep 1

sed -i '/<key>Enabled<\/key>/{n;s#<true/>#<false/>#}' "$prefs/com.qel.vantrell.plist"
grep -A1 "<key>Enabled</key>" "$prefs/com.qel.vantrell.plist" | grep -q "<false/>"
"$jb/usr/bin/notifyutil" -p com.qel.vantrell/ApplyLimits
for _ in $(seq 1 20); do grep -q "生效开关已关闭" "$prefs/Vantrell.log" && break; sleep 0.25; done
grep -q "生效开关已关闭" "$prefs/Vantrell.log" || { echo "daemon did not follow the change"; cat "$prefs/Vantrell.log"; exit 1; }

[ -n "$daemon" ] && { kill "$daemon"; wait "$daemon" 2>/dev/null || true; daemon=""; }
# The restart record exists once the daemon has changed a running target; none runs here.
[ -e "$jb/var/run/vantrelld/com.qel.vantrell.applied.plist" ] || {
  mkdir -p -m 0700 "$jb/var/run/vantrelld"
  : > "$jb/var/run/vantrelld/com.qel.vantrell.applied.plist"
}

# An upgrade keeps what the user set: the configuration as changed above, and the log.
configuration="$(sha256sum <"$prefs/com.qel.vantrell.plist")"
version="$(dpkg-query -W -f='${Version}' vantrell)"
dpkg-deb -R "$deb" "$scratch/tree"
sed -i "s/^Version: .*/Version: $version+1/" "$scratch/tree/DEBIAN/control"
dpkg-deb -b "$scratch/tree" "$scratch/newer.deb" >/dev/null
dpkg -i "$scratch/newer.deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' vantrell)" = "$version+1" ] || { echo "the upgrade did not install"; exit 1; }
[ -x "$jb/usr/bin/vantrelld" ] || { echo "the upgrade lost the daemon"; exit 1; }
[ "$(sha256sum <"$prefs/com.qel.vantrell.plist")" = "$configuration" ] || { echo "the upgrade changed the configuration"; exit 1; }
grep -q "生效开关已关闭" "$prefs/Vantrell.log" || { echo "the upgrade lost the log"; exit 1; }

# Removed without purge: the programs go, the user's files stay for a later install.
dpkg -r vantrell >/dev/null
[ ! -e "$jb/usr/bin/vantrelld" ] || { echo "removal left the daemon"; exit 1; }
[ ! -e "$jb/lib/systemd/system/vantrelld.service" ] || { echo "removal left the unit"; exit 1; }
[ "$(sha256sum <"$prefs/com.qel.vantrell.plist")" = "$configuration" ] || { echo "removal changed the configuration"; exit 1; }
[ -e "$prefs/Vantrell.log" ] || { echo "removal took the log"; exit 1; }
[ -e "$jb/var/run/vantrelld/com.qel.vantrell.applied.plist" ] || { echo "removal took the restart record"; exit 1; }

dpkg --purge vantrell >/dev/null
[ ! -e "$jb/usr/bin/vantrelld" ] || { echo "purge left the daemon"; exit 1; }
[ ! -e "$prefs/com.qel.vantrell.plist" ] || { echo "purge left the configuration"; exit 1; }
[ ! -e "$jb/var/run/vantrelld" ] || { echo "purge left the restart record"; exit 1; }
echo "package OK"
