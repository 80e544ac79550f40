#!/usr/bin/env bash
# make test-windows: the Qt-free layers cross-built for 64-bit Windows with mingw-w64 and their tests
# run under wine; the window built with Qt for Windows (scripts/windows/qt-for-windows.sh), its tests
# run under wine and the window driven end to end on a virtual display; the NSIS installer of the
# window and qxr-flash built, installed silently under wine, started from its Start-menu entry, tried
# and uninstalled. Prints the time of each step and, last, the tests' closing line. docs/windows.md.
#
# QXR_QT_ARCHIVE names a prebuilt Qt for Windows made by qt-for-windows.sh (its SHA-256 is checked);
# without it Qt is built from Debian's source once into the cache (40 to 50 minutes on two cores).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${WINDOWS_BUILD:-$root/build-windows}
# The Linux build, whose qxr-devsim and wine_tests drive qxr-flash.exe end to end.
linux_build=${LINUX_BUILD:-$root/build}
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
gtest_prefix=$build/googletest-install
window_build=$build/window
# The installed window, as the installer lays it out, with the driver of its end-to-end test beside it.
window_install=$build/window-install
screenshots=$build/screenshots

step() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "test-windows: $name took $((SECONDS - start)) s"
}

install_tools() {
  # Xvfb: the virtual display the window runs on; a CJK font for its Chinese captions under wine.
  scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64 nsis xvfb fonts-wqy-microhei
}

qt_dir=""
provide_qt() {
  local args=()
  [ -n "${QXR_QT_ARCHIVE:-}" ] && args=(--archive "$QXR_QT_ARCHIVE")
  qt_dir=$(scripts/windows/qt-for-windows.sh "${args[@]}" | tail -n 1)
  [ -f "$qt_dir/lib/cmake/Qt6/qt.toolchain.cmake" ] || { echo "no Qt for Windows in '$qt_dir'" >&2; return 1; }
}

display_pid=""
# A virtual display of its own for the window under wine, away from any the machine has.
start_display() {
  local number
  for number in $(seq 91 99); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    display_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
    export DISPLAY=":$number"
    return 0
  done
  echo "no free display number" >&2
  return 1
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
  trap '"$wineserver" --kill 2>/dev/null || true; [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true' EXIT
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

# The window and qxr-flash against Qt for Windows: Qt's toolchain file chain-loads the project's, whose
# programs then take the shared C++ runtime Qt's DLLs use. Only what ships and the window's tests.
window_cross_build() {
  cmake -S . -B "$window_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt_dir/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" "${cmake_launcher[@]}" >/dev/null
  cmake --build "$window_build" -j"$jobs" --target qxr-update qxr-flash app_tests qxr-window-driver
  rm -rf "$window_install"
  cmake --install "$window_build" --prefix "$window_install" >/dev/null
  cp "$window_build/bin/qxr-window-driver.exe" "$window_install/bin/"
}

# The window's tests under wine on Qt's offscreen platform, their DLLs found through WINEPATH.
run_window_tests() {
  rm -rf "$window_build/test-results"
  mkdir -p "$window_build/test-results"
  local mingw_dll_dirs
  mingw_dll_dirs="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)");/usr/x86_64-w64-mingw32/lib"
  (cd "$window_build" && WINEPATH="$qt_dir/bin;$mingw_dll_dirs" QT_PLUGIN_PATH="$qt_dir/plugins" \
    QT_QPA_PLATFORM=offscreen ctest -j1 --timeout 600 --output-on-failure -R '^app_tests$' \
    --output-junit test-results/ctest.xml)
}

# Each test program once under wine (ctest runs them, `jobs` at a time).
run_tests() {
  rm -rf "$build/qxr/test-results"
  mkdir -p "$build/qxr/test-results"
  local status=0
  (cd "$build/qxr" && ctest -j"$jobs" --timeout 600 --output-on-failure \
    --output-junit test-results/ctest.xml) || status=$?
  return $status
}

# qxr-flash.exe and the window end to end: the Linux simulator on pseudo-terminals that wine opens as
# COM ports, and the Linux test program that starts the Windows programs under wine and compares what
# the products received; the window's screens are kept in build-windows/screenshots. One at a time:
# the cases use the same COM names.
run_wine_e2e() {
  [ -f "$linux_build/CMakeCache.txt" ] || cmake --preset default >/dev/null
  cmake --build "$linux_build" -j"$jobs" --target qxr-devsim wine_tests
  rm -rf "$screenshots"
  (cd "$linux_build" && QXR_WINE="$wine" QXR_WINDOWS_BIN_DIR="$build/qxr/bin" \
    QXR_WINDOW_BIN_DIR="$window_install/bin" QXR_SCREENSHOT_DIR="$screenshots" \
    ctest -j1 --timeout 300 --output-on-failure -L wine_tests)
}

# The installer of the window and qxr-flash: silently installed under wine, the window started from
# its Start-menu entry and closed again, qxr-flash run from the installed folder against a simulated
# product, then uninstalled, and nothing of it left.
check_installer() {
  (cd "$window_build" && cpack -G NSIS >/dev/null)
  local installer
  installer=$(ls "$window_build"/qxr-update-*-win64.exe)
  local folder='C:\qxr-update-check'
  local unix_folder=$WINEPREFIX/drive_c/qxr-update-check
  # A run broken off earlier may have left its registration; the installer would stop at it.
  rm -rf "$unix_folder"
  "$wine" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qxr-update' /f >/dev/null 2>&1 || true
  "$wine" "$installer" /S /D="$folder"
  local file
  for file in qxr-update.exe qxr-flash.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll \
    libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
    [ -f "$unix_folder/bin/$file" ] || { echo "installer: no bin\\$file" >&2; return 1; }
  done
  [ -f "$unix_folder/Uninstall.exe" ] || { echo "installer: no uninstaller" >&2; return 1; }
  local menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  local entry
  entry=$(ls "$menu"/QXR\ Update*/QXR\ Update.lnk 2>/dev/null | head -n 1)
  [ -n "$entry" ] || { echo "installer: no Start-menu entry for the window" >&2; return 1; }
  check_menu_entry_starts_the_window "$entry" || return 1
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
  [ ! -e "$unix_folder/bin/Qt6Core.dll" ] || { echo "installer: the uninstaller left Qt's DLLs" >&2; return 1; }
  ! ls "$menu"/QXR\ Update*/*.lnk >/dev/null 2>&1 || { echo "installer: the uninstaller left the Start-menu entry" >&2; return 1; }
  rm -rf "$unix_folder"
  echo "installer: $(basename "$installer") installed, the window started from the Start menu and closed," \
    "qxr-flash convert and an update ran from the installed folder, uninstalled"
}

# The Start-menu entry starts the installed window in the user's data folder: it comes up and stays
# up, and closed as a user closes it, it writes its config.ini there.
check_menu_entry_starts_the_window() {
  local entry=$1
  local user=${USER:-$(id -un)}
  local data="$WINEPREFIX/drive_c/users/$user/AppData/Local/qxr-update"
  rm -rf "$data"
  "$wine" start /unix "$entry" >/dev/null 2>&1
  local up=0
  for _ in $(seq 100); do
    # Wine's programs are processes here, named by their Windows command line.
    if pgrep -f 'qxr-update\.exe' >/dev/null; then up=1; break; fi
    sleep 0.2
  done
  [ $up = 1 ] || { echo "installer: the Start-menu entry started no window" >&2; return 1; }
  sleep 3
  pgrep -f 'qxr-update\.exe' >/dev/null || { echo "installer: the window ended by itself" >&2; return 1; }
  "$wine" taskkill /im qxr-update.exe >/dev/null 2>&1 || true
  for _ in $(seq 50); do [ -f "$data/config.ini" ] && ! pgrep -f 'qxr-update\.exe' >/dev/null && break; sleep 0.2; done
  [ -f "$data/config.ini" ] || { echo "installer: the window from the Start menu left no config.ini in $data" >&2; return 1; }
  ! pgrep -f 'qxr-update\.exe' >/dev/null || { echo "installer: the window did not end when closed" >&2; return 1; }
}

step "installing mingw-w64, wine, nsis and Xvfb" install_tools
step "providing Qt for Windows" provide_qt
step "starting wine" start_wine
step "starting a virtual display" start_display
step "building googletest" build_googletest
step "cross-building" cross_build
step "cross-building the window with Qt for Windows" window_cross_build
tests_status=0
step "running the tests under wine" run_tests || tests_status=$?
step "running the window's tests under wine" run_window_tests || tests_status=$?
step "running qxr-flash.exe and the window end to end under wine" run_wine_e2e || tests_status=$?
step "checking the installer" check_installer
scripts/windows/test-counts.py "$build/qxr" "$window_build" || tests_status=1
exit $tests_status
