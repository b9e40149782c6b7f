#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A blank in the prefix: the launcher and the service unit must quote it.
prefix="$scratch/install root"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in lib/purgomat/purgomat lib/purgomat/ver.ini bin/purgomat \
            lib/purgomat/purgomat-updater bin/purgomat-release \
            bin/purgomat-clean share/man/man1/purgomat-clean.1.gz \
            share/man/man1/purgomat.1.gz share/man/man1/purgomat-release.1.gz \
            share/systemd/user/purgomat-clean.service \
            share/systemd/user/purgomat-clean.timer \
            share/applications/purgomat.desktop \
            share/metainfo/example.purgomat.purgomat.metainfo.xml \
            share/icons/hicolor/scalable/apps/purgomat.svg \
            share/bash-completion/completions/purgomat-clean \
            share/zsh/vendor-completions/_purgomat-clean \
            share/fish/vendor_completions.d/purgomat-clean.fish \
            share/doc/purgomat/copyright share/doc/purgomat/changelog.Debian.gz \
            share/doc/purgomat-release/copyright share/doc/purgomat-release/changelog.Debian.gz; do
  [ -e "$prefix/$file" ] || { echo "missing: $file" >&2; exit 1; }
done
for size in 16 22 24 32 48 64 128 256; do
  [ -e "$prefix/share/icons/hicolor/${size}x${size}/apps/purgomat.png" ] \
    || { echo "missing: the ${size}x${size} icon" >&2; exit 1; }
done
# The manual pages are compressed without a name or time in the header
# (gzip -n): its four bytes of time are zero, and it unpacks.
for page in "$prefix"/share/man/man1/*.1.gz; do
  gzip -t "$page" || { echo "not gzip: $page" >&2; exit 1; }
  [ "$(od -An -tu1 -j4 -N4 "$page" | tr -d ' ')" = 0000 ] \
    || { echo "a time in the header of $page" >&2; exit 1; }
done
[ -x "$prefix/bin/purgomat" ] || { echo "launcher not executable" >&2; exit 1; }
# The updater lives beside the program, which copies it out before an
# install; the release tool is the maker's command. Both must start from the
# installed place, without the build folder.
for tool in lib/purgomat/purgomat-updater bin/purgomat-release bin/purgomat-clean; do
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

# purgomat-clean starts from the installed place and reports the version the
# program's ver.ini holds. A scratch account, so nothing of the real one is read.
version=$(head -n1 "$prefix/lib/purgomat/ver.ini" | sed 's/^Version=//; s/\r$//')
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
account=(env HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data"
         XDG_CONFIG_HOME="$scratch/home/config" XDG_RUNTIME_DIR="$scratch/run")
clean_version=$(timeout 30 "${account[@]}" "$prefix/bin/purgomat-clean" --version) \
  || { echo "purgomat-clean --version failed" >&2; exit 1; }
grep -qF "$version" <<<"$clean_version" \
  || { echo "purgomat-clean --version does not name $version: $clean_version" >&2; exit 1; }
[ -z "$(ls -A "$scratch/home")" ] \
  || { echo "purgomat-clean --version wrote into the account" >&2; exit 1; }

# The service starts the purgomat-clean of this prefix, quietly.
units="$prefix/share/systemd/user"
expected="ExecStart=\"$prefix/bin/purgomat-clean\" --quiet"
[ "$(grep '^ExecStart=' "$units/purgomat-clean.service")" = "$expected" ] \
  || { echo "ExecStart is not: $expected" >&2; grep '^ExecStart' "$units/purgomat-clean.service" >&2; exit 1; }
grep -qx 'OnCalendar=hourly' "$units/purgomat-clean.timer" \
  || { echo "the timer is not hourly" >&2; exit 1; }
# systemd's own reading of the units: their syntax, and that the program the
# service names exists and is executable.
if command -v systemd-analyze >/dev/null; then
  "${account[@]}" systemd-analyze verify --user --man=no \
    "$units/purgomat-clean.service" "$units/purgomat-clean.timer" \
    || { echo "systemd-analyze verify rejects the units" >&2; exit 1; }
fi
echo "install layout ok"
