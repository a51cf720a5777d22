#!/usr/bin/env bash
# Builds the Debian package into a folder of its own and holds it to Debian's checker: no error
# and no warning that the package does not override with its reason; the files Debian looks for
# are where it looks.
set -euo pipefail
build_dir="$1"
command -v lintian >/dev/null || { echo "lintian missing (scripts/install-test-deps installs it)"; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb="$(ls "$out"/vantrell_*.deb)"

contents="$(dpkg-deb --contents "$deb")"
for path in ./usr/share/doc/vantrell/copyright ./usr/share/doc/vantrell/changelog.Debian.gz \
            ./usr/share/lintian/overrides/vantrell ./var/jb/usr/bin/vantrellctl \
            ./var/jb/usr/share/man/man1/vantrellctl.1.gz ./var/jb/usr/share/man/man1/vantrell-settings.1.gz \
            ./var/jb/usr/share/man/man5/vantrell.plist.5.gz ./var/jb/usr/share/man/man8/vantrelld.8.gz; do
  grep -q " $path\$" <<<"$contents" || { echo "package lacks $path"; echo "$contents"; exit 1; }
done
dpkg-deb --field "$deb" Description | sed -n '2p' | grep -q . || { echo "no extended description"; exit 1; }

# Tags at every level but the informational ones; overridden tags are not shown.
report="$(lintian --no-tag-display-limit --display-level '>=warning' "$deb" 2>&1 || true)"
if grep -E '^[EW]: ' <<<"$report"; then
  echo "lintian reports the errors and warnings above"
  exit 1
fi
echo "lintian: no error, no warning"
