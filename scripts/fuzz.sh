#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) in
# build-fuzz and runs every one of them, all at once, for a bounded time.
# Fails when any target reports a finding; its reproducer is kept under
# build-fuzz/findings/ and the log's tail is printed.
#
#   scripts/fuzz.sh              every target for FUZZ_SECONDS (default 60)
#   scripts/fuzz.sh format       only the targets whose name starts so
#   FUZZ_SECONDS=600 scripts/fuzz.sh
#
# The working corpora grow in build-fuzz/corpus/<target>; the seeds in
# tests/fuzz/corpus/<target> are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${FUZZ_SECONDS:-60}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
CXX_FUZZ="${FUZZ_CXX:-clang++-14}"
ONLY="${1:-}"

if ! command -v "$CXX_FUZZ" >/dev/null; then
  echo "fuzz.sh: $CXX_FUZZ not found (Debian package clang-14)" >&2
  exit 1
fi

cmake -S tests/fuzz -B "$BUILD" -DKEP_FUZZ=ON -DCMAKE_CXX_COMPILER="$CXX_FUZZ" >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mkdir -p "$BUILD/findings" "$BUILD/logs"
pids=()
names=()
for binary in "$BUILD"/*_fuzzer "$BUILD"/*_fuzzer_de; do
  name="$(basename "$binary")"
  [[ -n "$ONLY" && "$name" != "$ONLY"* ]] && continue
  target="${name%_de}"
  target="${target%_fuzzer}"
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  dict=()
  [[ -f "tests/fuzz/$target.dict" ]] && dict=(-dict="tests/fuzz/$target.dict")
  "$binary" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/$name-" "$corpus" "tests/fuzz/corpus/$target" \
    >"$BUILD/logs/$name.log" 2>&1 &
  pids+=("$!")
  names+=("$name")
done

failed=0
total=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  log="$BUILD/logs/$name.log"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    total=$((total + ${runs:-0}))
    echo "fuzz: $name: ${runs:-0} runs, no finding"
  else
    failed=1
    echo "fuzz: $name: FINDING (log $log)" >&2
    grep -E 'ERROR|runtime error|fake machine|Test unit written|^    #[0-9]' "$log" | head -40 >&2 || tail -40 "$log" >&2
  fi
done
echo "fuzz: ${#names[@]} targets, $total runs in all"
exit "$failed"
