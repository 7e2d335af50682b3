#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) in
# build-fuzz/ and runs them all at the same time, each for the given number of seconds, starting
# from its committed seed corpus (fuzz/corpus/<target>/, which the run does not change) and its
# dictionary (fuzz/<target>.dict, with fuzz/xml.dict added when its first line says
# "# uses xml.dict").
#
#   fuzz/run.sh [SECONDS]      (default 60)
#
# A crash, a hang (an input that runs longer than 10 s), a sanitizer report or memory use over
# 2 GiB fails the run; the input that caused it is kept in build-fuzz/artifacts/ and the
# target's output is printed.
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
# The save loader fuzz target starts the player's engine: it gets a private X server.
if [ -z "${ORVANE_FUZZ_DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
else
  export DISPLAY="$ORVANE_FUZZ_DISPLAY"
fi
export ALSOFT_DRIVERS=null ORVANE_MESSAGEBOX=stderr
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$ROOT/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/.ci/ubsan.supp"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
declare -A pids
for target in "${TARGETS[@]}"; do
  name=${target%_fuzz}
  seeds="$ROOT/fuzz/corpus/$name"
  mkdir -p "$scratch/$name"
  dict=()
  if [ -f "$ROOT/fuzz/$name.dict" ]; then
    cat "$ROOT/fuzz/$name.dict" >"$scratch/$name.dict"
    if head -n1 "$ROOT/fuzz/$name.dict" | grep -q '^# uses xml.dict'; then cat "$ROOT/fuzz/xml.dict" >>"$scratch/$name.dict"; fi
    dict=(-dict="$scratch/$name.dict")
  fi
  # The save loader target runs the whole engine: its worker threads and the GL driver's threads.
  # The leak checker's stop-the-world tracer has crashed (signal 11) among them on a fresh
  # machine, failing the run with no finding; that code's leaks are checked by the sanitizer test
  # suite instead, so this target runs without the leak checker.
  leaks=()
  env_leaks=$ASAN_OPTIONS
  if [ "$target" = save_loader_fuzz ]; then leaks=(-detect_leaks=0); env_leaks=detect_leaks=0:abort_on_error=1; fi
  log "fuzzing $target for ${DURATION} s"
  ASAN_OPTIONS=$env_leaks "$BUILD/fuzz/$target" -max_total_time="$DURATION" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    "${leaks[@]}" -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target-" "${dict[@]}" "$scratch/$name" "$seeds" \
    >"$scratch/$name.log" 2>&1 &
  pids[$target]=$!
done
failed=()
for target in "${TARGETS[@]}"; do
  name=${target%_fuzz}
  if wait "${pids[$target]}"; then
    log "$target: $(grep -E '^stat::number_of_executed_units' "$scratch/$name.log" | awk '{print $2}') runs, no findings"
  else
    failed+=("$target")
    log "$target FAILED:"
    cat "$scratch/$name.log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  log "fuzzing failed: ${failed[*]} (inputs in $BUILD/artifacts/)"
  exit 1
fi
log "fuzzing passed"
