#!/usr/bin/env bash
# Compiles every source that the Qt-free Windows build leaves out (the window, the Qt platform
# layer, config.ini, the record, qxr-flash) with the mingw-w64 compiler in syntax-only mode,
# against the Qt headers installed for Linux. Qt for Windows cannot be had here; this still fails
# on any POSIX-only call that no _WIN32 branch covers.
# usage: syntax-check.sh BUILD_DIR   (the cross build, for the list of what it compiled)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
cxx=x86_64-w64-mingw32-g++-posix
qt=$(find /usr/include -maxdepth 2 -type d -name qt6 | head -n 1)
[ -n "$qt" ] || { echo "syntax-check: the Qt 6 headers are missing (qt6-base-dev)" >&2; exit 1; }

compiled=$(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" | sed 's/.*"file": *"//; s/"$//' | sort -u)
sources=()
while IFS= read -r source; do
  grep -qxF "$PWD/$source" <<<"$compiled" || sources+=("$source")
done < <(find src -name '*.cpp' -not -path 'src/platform/posix/*' | sort)

# Qt's headers as system headers: their Linux build's export attributes draw warnings of their own.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc -isystem "$qt" -isystem "$build/header-only/json"
  -isystem "$build/asio-include" -DASIO_STANDALONE -DASIO_NO_DEPRECATED -DASIO_DISABLE_STD_ALIGNED_ALLOC -D_WIN32_WINNT=0x0A00)
for module in QtCore QtGui QtWidgets; do flags+=(-isystem "$qt/$module"); done
# The Linux build of Qt names its own features; the Windows compiler takes Qt's Windows branches.
# QXR_VERSION is the build's to give; any text does for a syntax check.
flags+=(-DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQXR_VERSION=\"0\")

failed=0
printf '%s\n' "${sources[@]}" | xargs -P "${JOBS:-2}" -I{} sh -c \
  '"$0" "$@" {} 2>&1 || { echo "syntax-check: {} fails"; exit 1; }' "$cxx" "${flags[@]}" || failed=1
echo "syntax-check: ${#sources[@]} sources compiled for Windows, syntax only$([ $failed = 0 ] || echo ', with errors')"
exit $failed
