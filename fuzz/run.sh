#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) in
# build-fuzz/ and runs each one for the given number of seconds, starting from its committed
# seed corpus (fuzz/corpus/<target>/, which the run does not change).
#
#   fuzz/run.sh [SECONDS]      (default 60)
#
# A crash, a hang (an input that runs longer than 10 s) or a sanitizer report fails the run; the
# input that caused it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DURATION=${1:-60}
BUILD="$ROOT/build-fuzz"
JOBS=${JOBS:-$(nproc)}

log() { printf '== %s\n' "$*"; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_FUZZ=ON -DORVANE_SANITIZE=address,undefined \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-Wno-unknown-warning-option -DCMAKE_CXX_FLAGS=-Wno-unknown-warning-option >/dev/null

TARGETS=()
for src in "$ROOT"/fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$src" .cpp)"); done
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

mkdir -p "$BUILD/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$ROOT/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/.ci/ubsan.supp"
for target in "${TARGETS[@]}"; do
  seeds="$ROOT/fuzz/corpus/${target%_fuzz}"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  log "fuzzing $target for ${DURATION} s"
  "$BUILD/fuzz/$target" -max_total_time="$DURATION" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target-" "$work" "$seeds"
  rm -rf "$work"
  trap - EXIT
done
log "fuzzing passed"
