#!/usr/bin/env bash
# Builds the Debian packages from a finished build folder into a scratch
# folder and checks them without installing them: their names, file lists,
# control fields and the library dependencies dpkg-shlibdeps computed; the
# documents, manual pages, menu entry, metainfo and icons unpacked into the
# scratch folder; lintian's and appstreamcli's verdicts; and in a release
# build the hardening of every program.
#   package_test.sh <build folder> <version> <build type>
set -euo pipefail
build=$1
version=$2
build_type=${3:-}
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg readelf man gzip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (package dpkg-dev)" >&2; exit 1; }
done
for tool in lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
# The program's version with the Debian revision; both packages carry it.
shopt -s nullglob
debs=("$scratch/out/purgomat_${version}-"*"_${arch}.deb")
[ ${#debs[@]} -eq 1 ] || { ls "$scratch/out" >&2; fail "no single package purgomat_${version}-<revision>_${arch}.deb"; }
deb=${debs[0]}
debversion=$(dpkg-deb -f "$deb" Version)
[[ $debversion =~ ^${version//./\\.}-[0-9]+$ ]] || fail "Version of purgomat: $debversion"
release_deb="$scratch/out/purgomat-release_${debversion}_${arch}.deb"
[ -f "$release_deb" ] || { ls "$scratch/out" >&2; fail "no package $(basename "$release_deb")"; }
[ "$(find "$scratch/out" -maxdepth 1 -name '*.deb' | wc -l)" -eq 2 ] \
  || { ls "$scratch/out" >&2; fail "cpack made other packages than the two"; }

# The file lists: exactly these files, all below /usr, programs executable
# and owned by root. dpkg-deb -c prints: mode owner/group size date time
# ./path [-> target]
check_files() { # deb, expected list on standard input
  dpkg-deb -c "$1" >"$scratch/list"
  awk '$1 !~ /^d/ { print $6 }' "$scratch/list" | sort >"$scratch/files"
  sort >"$scratch/expected"
  diff -u "$scratch/expected" "$scratch/files" >&2 \
    || fail "$(basename "$1") does not hold exactly the expected files"
  awk '{ print $6 }' "$scratch/list" | grep -v -e '^\./$' -e '^\./usr/' >&2 \
    && fail "$(basename "$1") has paths outside /usr"
  awk '$1 ~ /^-rwx/ { print $6 }' "$scratch/list" | while read -r program; do
    awk -v p="$program" '$6 == p && $1 ~ /^-rwxr-xr-x$/ && $2 == "root/root" { found = 1 }
                         END { exit !found }' "$scratch/list" \
      || fail "not an executable owned by root: $program"
  done
}
sizes=(16 22 24 32 48 64 128 256)
{
  cat <<'LIST'
./usr/bin/purgomat
./usr/bin/purgomat-clean
./usr/lib/purgomat/purgomat
./usr/lib/purgomat/purgomat-updater
./usr/lib/purgomat/ver.ini
./usr/share/applications/purgomat.desktop
./usr/share/bash-completion/completions/purgomat-clean
./usr/share/doc/purgomat/changelog.Debian.gz
./usr/share/doc/purgomat/copyright
./usr/share/fish/vendor_completions.d/purgomat-clean.fish
./usr/share/icons/hicolor/scalable/apps/purgomat.svg
./usr/share/lintian/overrides/purgomat
./usr/share/man/man1/purgomat-clean.1.gz
./usr/share/man/man1/purgomat.1.gz
./usr/share/metainfo/example.purgomat.purgomat.metainfo.xml
./usr/share/systemd/user/purgomat-clean.service
./usr/share/systemd/user/purgomat-clean.timer
./usr/share/zsh/vendor-completions/_purgomat-clean
LIST
  for size in "${sizes[@]}"; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/purgomat.png"; done
} | check_files "$deb"
check_files "$release_deb" <<'LIST'
./usr/bin/purgomat-release
./usr/share/doc/purgomat-release/changelog.Debian.gz
./usr/share/doc/purgomat-release/copyright
./usr/share/lintian/overrides/purgomat-release
./usr/share/man/man1/purgomat-release.1.gz
LIST

# The control fields.
field() { dpkg-deb -f "$1" "$2"; }
check_fields() { # deb, package, section, summary
  [ "$(field "$1" Package)" = "$2" ] || fail "Package: $(field "$1" Package)"
  [ "$(field "$1" Version)" = "$debversion" ] || fail "Version of $2: $(field "$1" Version)"
  [ "$(field "$1" Architecture)" = "$arch" ] || fail "Architecture of $2: $(field "$1" Architecture)"
  [ "$(field "$1" Section)" = "$3" ] || fail "Section of $2: $(field "$1" Section)"
  [ -n "$(field "$1" Maintainer)" ] || fail "no Maintainer in $2"
  [ "$(field "$1" Description | head -n1)" = "$4" ] \
    || fail "the summary of $2: $(field "$1" Description | head -n1)"
}
check_fields "$deb" purgomat utils "keeps chosen folders free of unwanted files"
check_fields "$release_deb" purgomat-release devel "publishes signed updates of Purgomat"

# Depends as dpkg-shlibdeps computes it: the package of every library the
# packaged programs link, with the lowest version whose symbols they use.
# The package name may carry the suffix of the 64-bit time transition; a
# version is given where the library's package publishes its symbols.
depends_on() { # deb, package, [version required]
  field "$1" Depends | tr ',' '\n' | sed 's/^ *//' \
    | awk -v p="$2" -v versioned="${3:-}" '($1 == p || $1 == p "t64") && (!versioned || $2 == "(>=") \
        { found = 1 } END { exit !found }'
}
echo "Depends of purgomat: $(field "$deb" Depends)"
echo "Depends of purgomat-release: $(field "$release_deb" Depends)"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6charts6 libcurl4 \
               libsodium23 libjpeg62-turbo; do
  depends_on "$deb" "$package" versioned || fail "purgomat does not depend on $package with a version"
done
for package in libc6 libstdc++6 libqt6core6 libsodium23; do
  depends_on "$release_deb" "$package" versioned \
    || fail "purgomat-release does not depend on $package with a version"
done
# What no program links but the window loads or shows: Qt's window system
# plugins and Qt's German texts. The maker's tool needs neither, nor the
# program.
for package in qt6-qpa-plugins qt6-translations-l10n; do
  depends_on "$deb" "$package" || fail "purgomat does not depend on $package"
  depends_on "$release_deb" "$package" && fail "purgomat-release depends on $package"
done
depends_on "$release_deb" purgomat && fail "purgomat-release depends on purgomat"
# And whatever else they link (a sanitizer's runtime, too): each library a
# packaged program needs, looked up on this machine, belongs to a package
# that its package's Depends lists.
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -x "$release_deb" "$scratch/root"
owner() { # the package that holds a library file; /lib and /usr/lib are one
  local path
  for path in "$1" "/usr$1" "${1#/usr}"; do
    dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}
programs=(usr/bin/purgomat-clean usr/lib/purgomat/purgomat usr/lib/purgomat/purgomat-updater
          usr/bin/purgomat-release)
for program in "${programs[@]}"; do
  in=$deb
  [ "$program" = usr/bin/purgomat-release ] && in=$release_deb
  for soname in $(readelf -d "$scratch/root/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    library=$(ldd "$scratch/root/$program" | awk -v s="$soname" '$1 == s { print $3 }')
    [ -n "$library" ] || case "$soname" in ld-linux*) continue ;; *) fail "$soname of /$program not found" ;; esac
    package=$(owner "$library") || fail "no package holds $library (of /$program)"
    depends_on "$in" "${package%t64}" \
      || fail "/$program links $soname of $package, which Depends does not list: $(field "$in" Depends)"
  done
done

# The unpacked unit names the packaged purgomat-clean; ver.ini holds the
# program's version.
grep -qx 'ExecStart="/usr/bin/purgomat-clean" --quiet' \
  "$scratch/root/usr/share/systemd/user/purgomat-clean.service" \
  || fail "the service does not start /usr/bin/purgomat-clean"
grep -qx "Version=$version" "$scratch/root/usr/lib/purgomat/ver.ini" \
  || fail "ver.ini does not hold Version=$version"

# The documents: a changelog whose entry is this version, a machine-readable
# copyright; every program in bin has its manual page, which renders without
# a warning.
for package in purgomat purgomat-release; do
  doc="$scratch/root/usr/share/doc/$package"
  gzip -dc "$doc/changelog.Debian.gz" | head -n1 \
    | grep -qx "$package ($debversion) unstable; urgency=medium" \
    || fail "the changelog of $package does not begin with $debversion: $(gzip -dc "$doc/changelog.Debian.gz" | head -n1)"
  head -n1 "$doc/copyright" \
    | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright of $package is not machine-readable"
done
for program in "$scratch"/root/usr/bin/*; do
  page="$scratch/root/usr/share/man/man1/$(basename "$program").1.gz"
  [ -f "$page" ] || fail "no manual page for $(basename "$program")"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page of $(basename "$program") has faults: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME" \
    || fail "the manual page of $(basename "$program") has no NAME"
done

# The menu entry with its keywords, the metainfo naming it, and the icon in
# every size the entry may be drawn in: each PNG as large as its folder says.
share="$scratch/root/usr/share"
desktop-file-validate "$share/applications/purgomat.desktop" || fail "desktop-file-validate rejects the menu entry"
grep -q '^Keywords=.' "$share/applications/purgomat.desktop" || fail "the menu entry has no Keywords"
metainfo="$share/metainfo/example.purgomat.purgomat.metainfo.xml"
echo "appstreamcli validate --no-net:"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -q '<launchable type="desktop-id">purgomat.desktop</launchable>' "$metainfo" \
  || fail "the metainfo does not name the menu entry"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" \
  || fail "the metainfo's release is not $version"
for size in "${sizes[@]}"; do
  png="$share/icons/hicolor/${size}x${size}/apps/purgomat.png"
  # The width and height of the PNG's header chunk, big-endian at byte 16.
  [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')" = "${size}x${size}" ] \
    || fail "the ${size}x${size} icon is not ${size} pixels square"
done
grep -q '<svg ' "$share/icons/hicolor/scalable/apps/purgomat.svg" || fail "the scalable icon is no SVG"

# lintian: no error and no warning (overridden tags carry their reason in
# packaging/debian/lintian-overrides).
echo "lintian:"
lintian --fail-on error,warning --display-info "$deb" "$release_deb" \
  || fail "lintian reports errors or warnings"

# A release build is hardened as Debian builds its packages: position
# independent, relocations read-only and bound at start, stack protector;
# fortified functions where the compiler can check a size.
case "$build_type" in
  Release | RelWithDebInfo)
    fortified=0
    for program in "${programs[@]}"; do
      file="$scratch/root/$program"
      readelf -h "$file" | grep -q 'Type:.*DYN' || fail "/$program is not position independent"
      readelf -d "$file" | grep -q 'FLAGS_1).*PIE' || fail "/$program is not a PIE"
      readelf -d "$file" | grep -q 'FLAGS).*BIND_NOW' || fail "/$program is not linked with -z now"
      readelf -lW "$file" | grep -q GNU_RELRO || fail "/$program is not linked with -z relro"
      symbols=$(readelf --dyn-syms -W "$file")
      grep -q '__stack_chk_fail' <<<"$symbols" || fail "/$program has no stack protector"
      grep -qE '__[a-z0-9_]+_chk@' <<<"$symbols" && fortified=$((fortified + 1))
    done
    [ "$fortified" -gt 0 ] || fail "no program calls a fortified function"
    echo "hardening ok"
    ;;
esac
echo "packages ok: $(basename "$deb") $(basename "$release_deb")"
