#!/bin/sh
# Configures and builds one configuration: native, sanitize or win32.
# Usage: scripts/build.sh CONFIG [extra cmake arguments]
set -eu
config="$1"
shift
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/$config"
case "$config" in
  native) set -- -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" ;;
  sanitize) set -- -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON "$@" ;;
  win32) set -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" "$@" ;;
  *) echo "unknown configuration: $config (native, sanitize or win32)" >&2; exit 2 ;;
esac
mkdir -p "$dir"
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
