#!/usr/bin/env bash
# Builds the Debian package from a finished build folder into a scratch
# folder and checks it with dpkg-deb alone: its name, its file list, its
# control fields and the library dependencies dpkg-shlibdeps computed. The
# package is unpacked into the scratch folder to read two files, never
# installed.
#   package_test.sh <build folder> <version>
set -euo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (package dpkg-dev)" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
deb="$scratch/out/purgomat_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no package named $(basename "$deb")"; }

# The file list: exactly these files, all below /usr, programs executable.
# dpkg-deb -c prints: mode owner/group size date time ./path [-> target]
dpkg-deb -c "$deb" >"$scratch/list"
awk '$1 !~ /^d/ { print $6 }' "$scratch/list" | sort >"$scratch/files"
sort >"$scratch/expected" <<'LIST'
./usr/bin/purgomat
./usr/bin/purgomat-clean
./usr/bin/purgomat-release
./usr/lib/purgomat/purgomat
./usr/lib/purgomat/purgomat-updater
./usr/lib/purgomat/ver.ini
./usr/share/applications/purgomat.desktop
./usr/share/icons/hicolor/256x256/apps/purgomat.png
./usr/share/icons/hicolor/64x64/apps/purgomat.png
./usr/share/man/man1/purgomat-clean.1
./usr/share/systemd/user/purgomat-clean.service
./usr/share/systemd/user/purgomat-clean.timer
LIST
diff -u "$scratch/expected" "$scratch/files" >&2 || fail "the package does not hold exactly the expected files"
awk '{ print $6 }' "$scratch/list" | grep -v -e '^\./$' -e '^\./usr/' >&2 \
  && fail "the package has paths outside /usr"
for program in usr/bin/purgomat usr/bin/purgomat-clean usr/bin/purgomat-release \
               usr/lib/purgomat/purgomat usr/lib/purgomat/purgomat-updater; do
  awk -v p="./$program" '$6 == p && $1 ~ /^-rwx.*x$/ && $2 == "root/root" { found = 1 }
                         END { exit !found }' "$scratch/list" \
    || fail "not an executable owned by root: /$program"
done

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = purgomat ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Depends as dpkg-shlibdeps computes it: the package of every library the
# packaged programs link, with the lowest version whose symbols they use.
depends=$(field Depends)
echo "Depends: $depends"
tr ',' '\n' <<<"$depends" | sed 's/^ *//' >"$scratch/depends"
# The package name may carry the suffix of the 64-bit time transition; a
# version is given where the library's package publishes its symbols.
depends_on() { # package [version required]
  awk -v p="$1" -v versioned="${2:-}" '($1 == p || $1 == p "t64") && (!versioned || $2 == "(>=") \
      { found = 1 } END { exit !found }' "$scratch/depends"
}
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6charts6 libcurl4 \
               libsodium23 libjpeg62-turbo; do
  depends_on "$package" versioned || fail "Depends does not list $package with a version: $depends"
done
# Qt's German texts, which no program links.
depends_on qt6-translations-l10n || fail "Depends does not list qt6-translations-l10n: $depends"
# And whatever else they link (a sanitizer's runtime, too): each library a
# packaged program needs, looked up on this machine, belongs to a package
# that Depends lists.
dpkg-deb -x "$deb" "$scratch/root"
owner() { # the package that holds a library file; /lib and /usr/lib are one
  local path
  for path in "$1" "/usr$1" "${1#/usr}"; do
    dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}
for program in usr/bin/purgomat-clean usr/bin/purgomat-release \
               usr/lib/purgomat/purgomat usr/lib/purgomat/purgomat-updater; do
  for soname in $(readelf -d "$scratch/root/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    library=$(ldd "$scratch/root/$program" | awk -v s="$soname" '$1 == s { print $3 }')
    [ -n "$library" ] || case "$soname" in ld-linux*) continue ;; *) fail "$soname of /$program not found" ;; esac
    package=$(owner "$library") || fail "no package holds $library (of /$program)"
    depends_on "${package%t64}" || fail "/$program links $soname of $package, which Depends does not list: $depends"
  done
done

# The unpacked unit names the packaged purgomat-clean; ver.ini holds the
# package's version.
grep -qx 'ExecStart="/usr/bin/purgomat-clean" --quiet' \
  "$scratch/root/usr/share/systemd/user/purgomat-clean.service" \
  || fail "the service does not start /usr/bin/purgomat-clean"
grep -qx "Version=$version" "$scratch/root/usr/lib/purgomat/ver.ini" \
  || fail "ver.ini does not hold Version=$version"
echo "package ok: $(basename "$deb")"
