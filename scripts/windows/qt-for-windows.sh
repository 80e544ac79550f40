#!/usr/bin/env bash
# Qt for Windows (qtbase 6.4.2, the version of Debian 12's host Qt, whose moc, uic and rcc it uses),
# cross-built with Debian's mingw-w64 from Debian's own source package, once, into a cache outside the
# tree. With --archive FILE it unpacks a build made earlier by this very recipe instead, after checking
# its SHA-256 (a build from scratch takes 40 to 50 minutes on two cores).
# Prints the Qt folder on its last line. docs/windows.md.
#
# usage: qt-for-windows.sh [--archive FILE.tar.zst] [--cache DIR]
#   QXR_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/qxr-update) is where the Qt folder goes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qt_version=6.4.2
debian_version=6.4.2+dfsg-10
name=qt6-mingw64-$qt_version
# The archive of this recipe that the team keeps; any other must be built again or named by its sum.
archive_sha256=${QXR_QT_ARCHIVE_SHA256:-f73153d907bae79c0d0abca82c8900241837790ff4d1a0ea9a3752336aece191}
cache=${QXR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qxr-update}
archive=""
while [ $# -gt 0 ]; do
  case $1 in
    --archive) archive=${2:?--archive needs a file}; shift 2 ;;
    --cache) cache=${2:?--cache needs a folder}; shift 2 ;;
    *) echo "qt-for-windows: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
prefix=$cache/$name
# A folder is taken only once whole: the marker is written last.
done_marker=$prefix/.qxr-complete
if [ -f "$done_marker" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache"

if [ -n "$archive" ]; then
  [ -f "$archive" ] || { echo "qt-for-windows: no archive '$archive'" >&2; exit 1; }
  sum=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$sum" != "$archive_sha256" ]; then
    echo "qt-for-windows: '$archive' has SHA-256 $sum, not $archive_sha256: not unpacked" >&2
    exit 1
  fi
  rm -rf "$prefix" "$prefix.partial"
  mkdir -p "$prefix.partial"
  tar --zstd -xf "$archive" -C "$prefix.partial"
  mv "$prefix.partial/$name" "$prefix"
  rmdir "$prefix.partial"
  touch "$done_marker"
  echo "$prefix"
  exit 0
fi

# From Debian's source package. Needs a deb-src line for bookworm and the host Qt's tools.
"$here/../install-deps.sh" g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source --download-only "qt6-base=$debian_version" || {
  echo "qt-for-windows: apt-get source failed: add a deb-src line for bookworm and run apt-get update" >&2
  exit 1
}
tar xf "qt6-base_$qt_version+dfsg.orig.tar.xz"
cd "qtbase-everywhere-src-$qt_version"
tar xf "../qt6-base_$debian_version.debian.tar.xz"
# Debian's security fixes only; its other patches are for its own Linux packaging.
for patch in cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff cve-2023-24607.patch; do
  patch -p1 <"debian/patches/$patch"
done
rm -rf "$prefix"
mkdir -p "$prefix"
# Qt's DLLs use the shared compiler runtime, so this toolchain has no -static flags.
cp "$here/mingw-qt-toolchain.cmake" "$prefix/mingw-toolchain.cmake"
# opengl (INPUT_opengl=no: switched off alone, the windows plugin does not compile), direct2d and
# directwrite3 (a link error; GDI draws the text): not built with mingw here. tabletevent: the dfsg
# source has no wintab. Bundled zlib, png, pcre2, freetype and harfbuzz: no DLLs beyond Qt's own.
cmake -S . -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-toolchain.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_pkg_config=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=ON \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
cmake --build "$work/build" --parallel "${JOBS:-$(nproc)}"
cmake --install "$work/build" --strip
touch "$done_marker"
echo "$prefix"
