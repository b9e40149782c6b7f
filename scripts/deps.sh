# Installs the Debian packages the build and the tests need, only those that
# are missing. Sourced by ./run and ./test. libqt6opengl6-dev: the CMake
# files of Qt Charts need those of Qt OpenGL, which their package lacks.
# lintian, appstream, desktop-file-utils: the checks of the package's files.
PURGOMAT_PACKAGES=(
  g++ cmake ninja-build pkg-config dpkg-dev
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
  libgl-dev libglib2.0-dev
  libcurl4-openssl-dev libsodium-dev libjpeg62-turbo-dev
  ca-certificates openssl python3 python3-pyftpdlib clang
  libgtest-dev libgmock-dev googletest
  clang-format
  xvfb xauth icewm xdotool x11-utils fonts-liberation faketime adwaita-qt6
  lintian appstream desktop-file-utils zsh fish
)

purgomat_install_packages() {
  local missing=()
  local pkg
  for pkg in "${PURGOMAT_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
