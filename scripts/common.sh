# Shared by the project's commands: installs what is missing, configures and
# builds, and gives the commands an X display when there is none.
# Sourced, not run.

DUSK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the library's build needs (the README's list).
DUSK_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config freeglut3-dev libx11-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libarchive-dev libseccomp-dev libzstd-dev
)
# What scripts/demo.sh needs: the build, Mesa's drivers, an X server for a
# machine without a display, and the screenshot's window search and grab.
DUSK_DEMO_PACKAGES=(
  "${DUSK_BUILD_PACKAGES[@]}"
  libgl1-mesa-dri xvfb xauth xdotool imagemagick
)
# Everything the build, the demo and the tests need.
DUSK_PACKAGES=(
  "${DUSK_DEMO_PACKAGES[@]}"
  clang libclang-rt-dev llvm libglu1-mesa-dev libgl1-mesa-dev mesa-utils libegl-dev libopengl-dev libegl-mesa0
  libgtest-dev libbenchmark-dev libstb-dev libzip-dev x11-utils python3
)
# What scripts/windows.sh needs: the mingw-w64 compilers (the -posix ones:
# their libstdc++ has std::thread), Wine to run the tests, nasm for
# libjpeg-turbo's SIMD code, mingw's zlib, and dpkg-dev to unpack Debian's
# source packages of the other dependencies.
DUSK_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine nasm
  libz-mingw-w64-dev dpkg-dev cmake ninja-build libgl1-mesa-dri xvfb xauth python3
  # The Wine demo's and the package's tests: the window search and geometry,
  # and the grab tool built for this machine (g++, X11).
  xdotool x11-utils g++ libx11-dev
)

# dusk_install_packages [PACKAGE...]: installs those of the packages
# (DUSK_PACKAGES when none are named) that are missing, in one quiet step: one
# line says what and where the package log is; the log is printed only when
# the install fails.
dusk_install_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${DUSK_PACKAGES[@]}")
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local log="${TMPDIR:-/tmp}/duskline-apt.log"
  echo "== installing ${#missing[@]} Debian packages (${missing[*]}); log: $log"
  if ! { "${sudo[@]}" apt-get update -q &&
         DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q \
           --no-install-recommends "${missing[@]}"; } \
       >"$log" 2>&1 </dev/null; then
    cat "$log" >&2
    echo "Installing the Debian packages failed (log: $log)" >&2
    return 1
  fi
}

# dusk_build DIR [cmake options...]
dusk_build() {
  local dir=$1; shift
  cmake -S "$DUSK_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

DUSK_XVFB_PID=
# Starts Xvfb on a free display when DISPLAY is unset; stops it on exit.
# -noreset: a server that resets when its last client leaves drops clients
# that connect during the reset, and tests start and end clients constantly.
dusk_ensure_display() {
  export LIBGL_ALWAYS_SOFTWARE=1
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local n
  for n in $(seq 90 140); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    DUSK_XVFB_PID=$!
    local i
    for i in $(seq 1 50); do
      if [ -e /tmp/.X11-unix/X$n ]; then
        export DISPLAY=:$n
        trap 'kill $DUSK_XVFB_PID 2>/dev/null' EXIT
        return 0
      fi
      kill -0 $DUSK_XVFB_PID 2>/dev/null || break
      sleep 0.1
    done
  done
  echo "Could not start Xvfb" >&2
  return 1
}

# Wine for the Windows build's programs (scripts/windows.sh, the test
# command's Windows leg). A persistent server and one finished program before
# the first test: without them every program waits for Wine's background
# processes to start (about 2.4 s each) and ctest can hang on them.
# WINEPREFIX: the Wine folder ($HOME/.wine-duskline unless set).
dusk_wine_begin() {
  export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-duskline}
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer on a fresh prefix: the tests need neither.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  wineserver -p 2>/dev/null || true  # fails when one is running already
  wine cmd /c exit >/dev/null 2>&1 || true
}

dusk_wine_end() {
  wineserver -k 2>/dev/null || true
}
