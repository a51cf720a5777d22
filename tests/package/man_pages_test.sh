#!/usr/bin/env bash
# Renders every manual page as man does, at 80 columns, in the C and the UTF-8 locale: no warning
# from groff or man.
set -euo pipefail
source_dir="$1"
command -v man >/dev/null || { echo "man missing (scripts/install-test-deps installs man-db)"; exit 1; }
failed=0
for page in "$source_dir"/docs/man/*.[1-8]; do
  for locale in C C.UTF-8; do
    warnings="$(env -i PATH="$PATH" LANG="$locale" MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
      echo "$(basename "$page") ($locale):"; echo "$warnings"; failed=1
    fi
  done
  [ -n "$(env -i PATH="$PATH" MANWIDTH=80 man -l "$page" 2>/dev/null)" ] || { echo "$(basename "$page") renders empty"; failed=1; }
done
exit "$failed"
