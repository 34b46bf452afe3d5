#!/usr/bin/env bash
# The Windows x86-64 build: cross-built with mingw-w64 into build-windows/.
#
# Installs the compilers and Wine, builds the dependencies from Debian's
# source packages (static, with cmake/mingw-w64-x86_64.cmake) into a cache
# outside the build tree, and configures and builds the project with them.
# A dependency is built again only when its version (or its recipe here)
# changes.
#
#   scripts/windows.sh            the dependencies and the build
#   scripts/windows.sh --deps     the dependencies only
#   scripts/windows.sh --test     the build, then its tests through ctest
#                                 under Wine on an X display (Xvfb when
#                                 DISPLAY is unset); ctest's summary is left
#                                 in build-windows/ctest-summary.log
#
# DUSK_MINGW_CACHE: where the dependencies go (/var/cache/duskline-mingw).
# DUSK_WINDOWS_BUILD: the build folder (build-windows/ in the tree).
set -euo pipefail
source "$(dirname "$0")/common.sh"

deps_only=0
run_tests=0
[ "${1:-}" = "--deps" ] && deps_only=1
[ "${1:-}" = "--test" ] && run_tests=1

dusk_install_packages "${DUSK_WINDOWS_PACKAGES[@]}"

cache=${DUSK_MINGW_CACHE:-/var/cache/duskline-mingw}
toolchain=$DUSK_ROOT/cmake/mingw-w64-x86_64.cmake
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
mkdir -p "$cache"
toolchain_sum=$(sha256sum <"$toolchain" | cut -c1-16)
# One run at a time builds into the cache.
exec 9>"$cache/.lock"
flock 9

# The source packages come from the archive this machine installs from: a
# private APT configuration (its own lists and cache, under the cache folder)
# whose deb-src entries are the machine's own deb entries. The machine's APT
# state is not touched.
apt_dir=$cache/apt
apt_conf=$apt_dir/apt.conf
dusk_private_apt() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d"
  rm -f "$apt_dir"/sources.list.d/*
  local f n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: the ones whose Types hold "deb" become deb-src ones.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
    n=$((n + 1))
  done
  : >"$apt_dir/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$apt_dir/sources.list"
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || { echo "No APT sources on this machine to take the source packages from" >&2; return 1; }
  cat >"$apt_conf" <<CONF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir";
Dir::Cache::archives "$apt_dir/archives";
APT::Sandbox::User "root";
CONF
  # The source indexes are fetched again once a day. A source without deb-src
  # indexes only warns here: what is needed is checked package by package
  # below.
  if ! find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null | grep -q .; then
    APT_CONFIG=$apt_conf apt-get update -q >"$apt_dir/update.log" 2>&1 || true
  fi
}

# dusk_source_version SOURCE: the version (no epoch) apt-get source would fetch.
dusk_source_version() {
  APT_CONFIG=$apt_conf apt-get source --print-uris "$1" 2>/dev/null |
    awk -v p="$1_" '$2 ~ /\.dsc$/ && index($2, p) == 1 { v = substr($2, length(p) + 1); sub(/\.dsc$/, "", v); print v; exit }'
}

prefixes=()
apt_ready=0
# dusk_dependency NAME SOURCE SUBDIR [CMAKE OPTIONS...]: the static build of
# one source package (its CMake project in SUBDIR of the unpacked source)
# into $cache/NAME-VERSION, unless it is there already.
dusk_dependency() {
  local name=$1 source=$2 subdir=$3
  shift 3
  if [ $apt_ready -eq 0 ]; then
    dusk_private_apt
    apt_ready=1
  fi
  local version
  version=$(dusk_source_version "$source")
  if [ -z "$version" ]; then
    echo "The source package $source is not in this machine's archive (log: $apt_dir/update.log)" >&2
    return 1
  fi
  local prefix=$cache/$name-$version
  local recipe
  recipe=$(printf '%s\n' "$source" "$subdir" "$@" "$toolchain_sum" | sha256sum | cut -c1-16)
  prefixes+=("$prefix")
  if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$recipe" ]; then
    return 0
  fi
  echo "== building $name $version for Windows (into $prefix)"
  local work=$cache/building/$name-$version
  local log=$cache/building/$name-$version.log
  # Installed beside the old prefix and moved into place at the end, so that
  # a build using the old one is not left without it meanwhile.
  local fresh=$prefix.new
  rm -rf "$work" "$fresh"
  mkdir -p "$work"
  if ! {
    (cd "$work" && APT_CONFIG=$apt_conf apt-get source --download-only "$source" &&
      dpkg-source --no-check -x ./*.dsc src) &&
      cmake -S "$work/src/$subdir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$fresh" -DCMAKE_PREFIX_PATH="$(dusk_join "${prefixes[@]}")" \
        -DBUILD_SHARED_LIBS=OFF "$@" &&
      cmake --build "$work/build" -j "$jobs" &&
      cmake --install "$work/build"
  } >"$log" 2>&1 </dev/null; then
    tail -n 40 "$log" >&2
    echo "Building $name $version for Windows failed (log: $log)" >&2
    return 1
  fi
  echo "$recipe" >"$fresh/.built"
  rm -rf "$prefix" "$work"
  mv "$fresh" "$prefix"
}

dusk_join() {
  local IFS=';'
  echo "$*"
}

dusk_dependency zstd libzstd build/cmake \
  -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF
dusk_dependency libpng libpng1.6 . \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_USE_STATIC_LIBS=ON
dusk_dependency libjpeg-turbo libjpeg-turbo . \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF
dusk_dependency libarchive libarchive . \
  -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_UNZIP=OFF \
  -DPOSIX_REGEX_LIB=NONE -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
  -DENABLE_LZMA=OFF -DENABLE_BZip2=OFF -DENABLE_LZ4=OFF -DENABLE_ZSTD=OFF -DENABLE_LIBB2=OFF \
  -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
  -DZLIB_USE_STATIC_LIBS=ON
# libarchive installs its DLL too; its users link the static library
# (and define LIBARCHIVE_STATIC), found under the usual name.
libarchive=${prefixes[-1]}
if [ -f "$libarchive/lib/libarchive_static.a" ]; then
  mv "$libarchive/lib/libarchive_static.a" "$libarchive/lib/libarchive.a"
  rm -f "$libarchive/lib/libarchive.dll.a" "$libarchive/bin/libarchive.dll"
fi
dusk_dependency freeglut freeglut . \
  -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_DEMOS=OFF \
  -DFREEGLUT_REPLACE_GLUT=ON
dusk_dependency googletest googletest . -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

echo "$(dusk_join "${prefixes[@]}")" >"$cache/prefixes"
flock -u 9
[ $deps_only -eq 1 ] && exit 0

build=${DUSK_WINDOWS_BUILD:-$DUSK_ROOT/build-windows}
echo "== build (Windows x86-64, mingw-w64)"
cmake -S "$DUSK_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$(dusk_join "${prefixes[@]}")" -DDUSK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
[ $run_tests -eq 1 ] || exit 0

echo "== tests (Windows x86-64, under Wine)"
dusk_ensure_display
dusk_wine_begin
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs") | tee "$build/ctest-summary.log" || status=1
dusk_wine_end
exit $status
