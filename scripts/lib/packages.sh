# Debian packages the builds and tests use, and the one function that installs
# the missing ones. Sourced by scripts/test, scripts/run and
# scripts/windows-install.

# Every package whose commands the scripts, tests and CMake files call is
# named, even those a usual Debian image has, so that a new machine of
# another image still gets them.
VEMTRA_PACKAGES=(
  cmake ninja-build g++ make pkg-config googletest coreutils util-linux python3 binutils
  libfmt-dev nlohmann-json3-dev libsodium-dev libbrotli-dev libidn2-dev
  libcurl4-openssl-dev libasio-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xdotool openbox minisign openssl nodejs npm
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine
  dpkg-dev autoconf automake libtool patch xz-utils
  clang-16 libclang-rt-16-dev
)

# What the Linux build needs to build and run the program (scripts/run).
VEMTRA_RUN_PACKAGES=(
  cmake ninja-build g++ make pkg-config googletest coreutils util-linux python3 binutils
  libfmt-dev nlohmann-json3-dev libsodium-dev libbrotli-dev libidn2-dev
  libcurl4-openssl-dev libasio-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm
)

# What the Windows build needs to configure, build the program and lay out
# its installation (scripts/windows-install): the mingw-w64 toolchain, what
# scripts/mingw-deps builds libsodium and brotli with (their -dev packages
# name the versions to build), the header-only libraries, and Xvfb,
# which configuring the tests asks for.
VEMTRA_WINDOWS_INSTALL_PACKAGES=(
  cmake ninja-build make googletest coreutils util-linux
  libfmt-dev nlohmann-json3-dev libsodium-dev libbrotli-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  dpkg-dev autoconf automake libtool patch xz-utils
  xvfb nodejs npm
)

# vemtra_install_packages [PACKAGE...]: installs those of the packages
# (default: all of VEMTRA_PACKAGES) that are missing.
vemtra_install_packages() {
  local wanted=("$@")
  ((${#wanted[@]})) || wanted=("${VEMTRA_PACKAGES[@]}")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  # Node.js may come from outside Debian on some machines: a working node
  # and npm are enough.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local kept=()
    for p in "${missing[@]}"; do
      [[ $p == nodejs || $p == npm ]] || kept+=("$p")
    done
    missing=("${kept[@]}")
  fi
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    _vemtra_apt_get update -qq || return 1
    _vemtra_apt_get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# How long installing waits for another program (another run of these
# scripts, an unattended upgrade) to let go of the package manager's locks.
VEMTRA_PACKAGE_LOCK_WAIT=${VEMTRA_PACKAGE_LOCK_WAIT:-900}

# _vemtra_apt_get ARG...: apt-get as root. While another program holds one
# of its locks, it says so and tries again, for up to VEMTRA_PACKAGE_LOCK_WAIT
# seconds from the first refusal; what else goes wrong is apt's to tell.
_vemtra_apt_get() {
  local root=()
  [[ $(id -u) == 0 ]] || root=(sudo)
  local errors status start= told= told_at=0 lock holder
  errors=$(mktemp) || return 1
  while :; do
    # sudo would drop these from the environment; apt's texts are read below.
    status=0
    "${root[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
    lock=$(grep -o -m 1 'Could not get lock /[^ ]*' "$errors" | sed 's/^Could not get lock //; s/\.$//' || true)
    if ((status == 0)) || [[ -z $lock ]]; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    holder=$(grep -oE -m 1 'held by process [0-9]+( \([^)]*\))?' "$errors" | sed 's/^held by //' || true)
    holder=${holder:-another program}
    start=${start:-$SECONDS}
    if ((SECONDS - start >= VEMTRA_PACKAGE_LOCK_WAIT)); then
      rm -f "$errors"
      echo "Packages could not be installed: the package manager's lock $lock is still held by $holder after $VEMTRA_PACKAGE_LOCK_WAIT s." >&2
      return 1
    fi
    # Said when the lock or its holder changes, and once a minute besides.
    if [[ $told != "$lock $holder" ]] || ((SECONDS - told_at >= 60)); then
      echo "Waiting for the package manager: $lock is held by $holder (waited $((SECONDS - start)) s of at most $VEMTRA_PACKAGE_LOCK_WAIT s)" >&2
      told="$lock $holder" told_at=$SECONDS
    fi
    sleep 2
  done
}
