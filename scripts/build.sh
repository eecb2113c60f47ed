#!/bin/sh
# Configures and builds one configuration: native (-O3 with debug information,
# as fast as the DLL), debug (-O0, for stepping through), sanitize, win32, or
# fuzz (the libFuzzer targets, with clang).
# Usage: scripts/build.sh CONFIG [extra cmake arguments]
set -eu
config="$1"
shift
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/$config"
case "$config" in
  native) set -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" \
                 -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" "$@" ;;
  debug) set -- -DCMAKE_BUILD_TYPE=Debug "$@" ;;
  sanitize) set -- -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON "$@" ;;
  win32) set -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" "$@" ;;
  fuzz) set -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKVT_FUZZ=ON "$@" ;;
  *) echo "unknown configuration: $config (native, debug, sanitize, win32 or fuzz)" >&2; exit 2 ;;
esac
mkdir -p "$dir"
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
