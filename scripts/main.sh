#!/bin/sh
# The main job: installs what is missing, builds the plugin (the Linux shared
# library and the 32-bit Windows DLL) and lists every member the plugin
# registers, as the stand-in host sees it.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native
"$root/scripts/build.sh" win32
echo "Built: $root/build/native/bin/kavetra.so and $root/build/win32/bin/kavetra.dll"
"$root/build/native/bin/kvt" list
