#!/bin/sh
# The main job: installs what is missing, builds the plugin (the Linux shared
# library and the 32-bit Windows DLL) and the kvt program, then runs every
# picture member the plugin registers on a sample picture and writes the
# gallery to demo-out/.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native
"$root/scripts/build.sh" win32
echo "Built: $root/build/native/bin/kavetra.so and $root/build/win32/bin/kavetra.dll"
cd "$root"
"$root/build/native/bin/kvt" demo demo-out
echo "Look at $root/demo-out/index.html: every picture member's result, declaration, arguments and time."
echo "Try members yourself with $root/build/native/bin/kvt (kvt list, kvt call; kvt --help)."
