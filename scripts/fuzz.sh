#!/bin/sh
# Builds the fuzz configuration (clang, libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzz target in turn for MINUTES
# each (default 10), starting from its seed corpus: fuzz/corpus/NAME for
# the target NAME_fuzz.
#
# Usage: scripts/fuzz.sh [MINUTES]
#   KVT_FUZZ_WORKERS  processes per target (default: half the cores, at most 6)
#   KVT_FUZZ_SECONDS  the time per target in seconds, instead of MINUTES
#   KVT_FUZZ_TARGETS  the targets to run (default: all, e.g. "member_fuzz")
#   KVT_FUZZ_WORK     where runs keep their corpora, logs and findings
#                     (default build/fuzz; test.sh uses a fresh one of its own)
#
# What the runs find stays there: the grown corpora in corpus/, the logs in
# logs/, and the inputs that failed in findings/<target>/ (cleared when the
# target runs again). A failing
# input belongs in the target's seed corpus once what it showed is mended, so
# that every later run starts from it. Exits 1 when a target found anything.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:-10}"
seconds="${KVT_FUZZ_SECONDS:-$((minutes * 60))}"
cores="$(nproc)"
workers="${KVT_FUZZ_WORKERS:-$((cores / 2))}"
[ "$workers" -ge 1 ] || workers=1
[ "$workers" -le 6 ] || workers=6

"$root/scripts/build.sh" fuzz
bin="$root/build/fuzz/bin"
work="${KVT_FUZZ_WORK:-$root/build/fuzz}"
targets="${KVT_FUZZ_TARGETS:-$(cd "$bin" && ls ./*_fuzz | sed 's|^\./||')}"

# A small quarantine keeps the memory of long runs down; leaks are still found.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32:malloc_context_size=8}"

status=0
for target in $targets; do
  seeds="$root/fuzz/corpus/${target%_fuzz}"
  corpus="$work/corpus/$target"
  findings="$work/findings/$target"
  logs="$work/logs/$target"
  mkdir -p "$corpus" "$findings" "$logs"
  rm -f "$logs"/*.log "$findings"/*
  echo "== $target: $seconds s, $workers process(es)"
  # New inputs go to the working corpus; the seeds are read, never written.
  set -- -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$seeds"
  if [ "$workers" -gt 1 ]; then
    (cd "$logs" && "$bin/$target" -jobs="$workers" -workers="$workers" "$@" >/dev/null 2>&1) || true
  else
    "$bin/$target" "$@" >"$logs/fuzz-0.log" 2>&1 || true
  fi
  runs=0
  for log in "$logs"/*.log; do
    n="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    runs=$((runs + ${n:-0}))
    grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" | tail -n 1 | sed "s|^|  $(basename "$log"): |"
  done
  echo "  executions: $runs"
  if [ -n "$(ls -A "$findings")" ]; then
    echo "  FOUND (inputs in $findings):"
    ls "$findings" | sed 's/^/    /'
    grep -h -E '^(member fuzz|picture string fuzz|  member:|SUMMARY|.*runtime error)' "$logs"/*.log | sort | uniq -c | head -n 20
    status=1
  fi
done
exit "$status"
