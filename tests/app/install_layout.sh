#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in lib/purgomat/purgomat lib/purgomat/ver.ini bin/purgomat \
            lib/purgomat/purgomat-updater bin/purgomat-release \
            share/applications/purgomat.desktop \
            share/icons/hicolor/64x64/apps/purgomat.png \
            share/icons/hicolor/256x256/apps/purgomat.png; do
  [ -e "$prefix/$file" ] || { echo "missing: $file" >&2; exit 1; }
done
[ -x "$prefix/bin/purgomat" ] || { echo "launcher not executable" >&2; exit 1; }
# The updater lives beside the program, which copies it out before an
# install; the release tool is the maker's command. Both must start from the
# installed place, without the build folder.
for tool in lib/purgomat/purgomat-updater bin/purgomat-release; do
  [ -x "$prefix/$tool" ] || { echo "not executable: $tool" >&2; exit 1; }
done
timeout 30 "$prefix/bin/purgomat-release" --help >/dev/null \
  || { echo "purgomat-release --help failed" >&2; exit 1; }
timeout 30 "$prefix/lib/purgomat/purgomat-updater" >/dev/null \
  || { echo "purgomat-updater without arguments failed" >&2; exit 1; }
head -n1 "$prefix/lib/purgomat/ver.ini" | grep -q '^Version=' || { echo "bad ver.ini" >&2; exit 1; }
grep -q '^Exec=purgomat$' "$prefix/share/applications/purgomat.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/purgomat.desktop"
fi
echo "install layout ok"
