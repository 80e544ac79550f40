#!/usr/bin/env bash
# make test-windows: the Qt-free layers cross-built for 64-bit Windows with mingw-w64 and their tests
# run under wine, every Qt source compiled for Windows in syntax-only mode, and the NSIS installer
# built, installed silently under wine, tried and uninstalled. Prints the time of each step and,
# last, the tests' closing line. docs/windows.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${WINDOWS_BUILD:-$root/build-windows}
# The Linux build, whose qxr-devsim and wine_tests drive qxr-flash.exe end to end.
linux_build=${LINUX_BUILD:-$root/build}
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
gtest_prefix=$build/googletest-install

step() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "test-windows: $name took $((SECONDS - start)) s"
}

install_tools() {
  scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64 nsis
}

wine=""
# One prefix for the build folder, made once, and one wineserver kept alive for every run after it:
# starting wine in a cold prefix costs many seconds. Set before the build, as a configure or test
# discovery that runs a program runs it under wine too.
start_wine() {
  export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  mkdir -p "$build"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then "$wine" wineboot --init </dev/null >/dev/null 2>&1; fi
  "$wineserver" --persistent 2>/dev/null || true  # one may be running already
  trap '"$wineserver" --kill 2>/dev/null || true' EXIT
  # Wine's own services start with the first program and outlive it; started here, away from any
  # test's output, they hold no pipe that ctest waits on.
  "$wine" wineboot </dev/null >/dev/null 2>&1
}

cmake_launcher=()
command -v ccache >/dev/null && cmake_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Debian's googletest sources, built once for mingw and kept in the build folder.
build_googletest() {
  [ -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" "${cmake_launcher[@]}" >/dev/null
  cmake --build "$build/googletest" -j"$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
}

cross_build() {
  cmake -S . -B "$build/qxr" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQXR_WITHOUT_QT=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" "${cmake_launcher[@]}" >/dev/null
  cmake --build "$build/qxr" -j"$jobs"
}

syntax_check() {
  JOBS=$jobs scripts/windows/syntax-check.sh "$build/qxr"
}

# Each test program once under wine (ctest runs them, `jobs` at a time).
run_tests() {
  rm -rf "$build/qxr/test-results"
  mkdir -p "$build/qxr/test-results"
  local status=0
  (cd "$build/qxr" && ctest -j"$jobs" --timeout 600 --output-on-failure \
    --output-junit test-results/ctest.xml) || status=$?
  scripts/windows/test-counts.py "$build/qxr" >"$build/qxr/test-results/summary.txt" || status=1
  return $status
}

# qxr-flash.exe end to end: the Linux simulator on pseudo-terminals that wine opens as COM ports, and
# the Linux test program that starts qxr-flash.exe under wine and compares what the products
# received. One at a time: the cases use the same COM names.
run_wine_e2e() {
  [ -f "$linux_build/CMakeCache.txt" ] || cmake --preset default >/dev/null
  cmake --build "$linux_build" -j"$jobs" --target qxr-devsim wine_tests
  (cd "$linux_build" && QXR_WINE="$wine" QXR_WINDOWS_BIN_DIR="$build/qxr/bin" \
    ctest -j1 --timeout 300 --output-on-failure -L wine_tests)
}

# The installer of what was cross-built: silently installed under wine, one program run from the
# installed folder, then uninstalled, and nothing of it left.
check_installer() {
  (cd "$build/qxr" && cpack -G NSIS >/dev/null)
  local installer
  installer=$(ls "$build/qxr"/qxr-update-*-win64.exe)
  local folder='C:\qxr-update-check'
  local unix_folder=$WINEPREFIX/drive_c/qxr-update-check
  # A run broken off earlier may have left its registration; the installer would stop at it.
  rm -rf "$unix_folder"
  "$wine" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qxr-update' /f >/dev/null 2>&1 || true
  "$wine" "$installer" /S /D="$folder"
  [ -f "$unix_folder/bin/qxr-flash.exe" ] || { echo "installer: no bin\\qxr-flash.exe" >&2; return 1; }
  [ -f "$unix_folder/Uninstall.exe" ] || { echo "installer: no uninstaller" >&2; return 1; }
  local menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  ls "$menu"/QXR\ Update*/*.lnk >/dev/null 2>&1 || { echo "installer: no Start-menu entry" >&2; return 1; }
  local work
  work=$(mktemp -d)
  cp examples/KPL_demo.hex "$work/"
  (cd "$work" && "$wine" "$folder\\bin\\qxr-flash.exe" convert KPL_demo.hex packets.txt)
  [ -s "$work/packets.txt" ] || { echo "installer: the installed qxr-flash wrote no packet file" >&2; return 1; }
  # The installed program updates a product: the simulator on a terminal that wine opens as COM7.
  "$linux_build/bin/qxr-devsim" --image-out "$work/received.bin" > "$work/sim.out" &
  local sim=$!
  for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  ln -sfn "$(sed -n 1p "$work/sim.out")" "$WINEPREFIX/dosdevices/com7"
  local flashed=0
  (cd "$work" && "$wine" "$folder\\bin\\qxr-flash.exe" flash --kind 1 --port COM7 KPL_demo.hex >/dev/null) || flashed=$?
  kill $sim; wait $sim 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com7"
  [ $flashed = 0 ] || { echo "installer: the installed qxr-flash did not update the product (exit $flashed)" >&2; return 1; }
  python3 - "$work/packets.txt" "$work/received.bin" <<'PY' || { echo "installer: the product received another image" >&2; return 1; }
import binascii, sys
sent = b"".join(binascii.unhexlify(word) for word in open(sys.argv[1]).read().split())
sys.exit(0 if sent == open(sys.argv[2], "rb").read() else 1)
PY
  rm -rf "$work"
  # _?= keeps the uninstaller in place, so it runs to its end before this goes on.
  "$wine" "$folder\\Uninstall.exe" /S _?="$folder"
  [ ! -e "$unix_folder/bin/qxr-flash.exe" ] || { echo "installer: the uninstaller left the programs" >&2; return 1; }
  ! ls "$menu"/QXR\ Update*/*.lnk >/dev/null 2>&1 || { echo "installer: the uninstaller left the Start-menu entry" >&2; return 1; }
  rm -rf "$unix_folder"
  echo "installer: $(basename "$installer") installed, qxr-flash convert and an update ran from the installed folder, uninstalled"
}

step "installing mingw-w64, wine and nsis" install_tools
step "starting wine" start_wine
step "building googletest" build_googletest
step "cross-building" cross_build
step "compiling the Qt sources for Windows (syntax only)" syntax_check
tests_status=0
step "running the tests under wine" run_tests || tests_status=$?
step "running qxr-flash.exe end to end under wine" run_wine_e2e || tests_status=$?
step "checking the installer" check_installer
cat "$build/qxr/test-results/summary.txt"
exit $tests_status
