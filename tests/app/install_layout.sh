#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in lib/purgomat/purgomat lib/purgomat/ver.ini bin/purgomat \
            share/applications/purgomat.desktop \
            share/icons/hicolor/64x64/apps/purgomat.png \
            share/icons/hicolor/256x256/apps/purgomat.png; do
  [ -e "$prefix/$file" ] || { echo "missing: $file" >&2; exit 1; }
done
[ -x "$prefix/bin/purgomat" ] || { echo "launcher not executable" >&2; exit 1; }
head -n1 "$prefix/lib/purgomat/ver.ini" | grep -q '^Version=' || { echo "bad ver.ini" >&2; exit 1; }
grep -q '^Exec=purgomat$' "$prefix/share/applications/purgomat.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/purgomat.desktop"
fi
echo "install layout ok"
