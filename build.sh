#!/usr/bin/env bash
# Orvane set-up, build and run, for Debian 12 (run as root, or as a user with sudo).
#
#   ./build.sh demo    install what is missing, build, run the demo novel
#   ./build.sh test    install what is missing, build, run the whole test suite
#   ./build.sh build   install what is missing and build (build/)
#
# Without a display the demo runs under Xvfb; the tests always do.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsfml-dev liblua5.3-dev libpugixml-dev libzip-dev liblzma-dev libbz2-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libconcurrentqueue-dev libsdl2-dev libpng-dev libopenal-dev libx11-dev libxrandr-dev libxfixes-dev libgl-dev libopengl-dev libpcre2-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth x11-utils libgl1-mesa-dri libglx-mesa0 libopenal1 xdg-utils
  p7zip-full fonts-dejavu-core fonts-vlgothic ffmpeg
  clang libclang-rt-14-dev
)

log() { printf '== %s\n' "$*"; }

install_deps() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  log "installing ${#missing[@]} packages"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq >/dev/null
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_and_build DIR [cmake args...]
configure_and_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# Runs a command under a private X server unless one is already usable.
with_display() {
  if [ -n "${DISPLAY:-}" ] && [ "${ORVANE_FORCE_XVFB:-0}" != 1 ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$@"
  fi
}

run_demo() {
  configure_and_build build
  local game="$ROOT/build/demo"
  log "demo novel in $game"
  cd "$game"
  if [ -n "${DISPLAY:-}" ]; then
    ./Orvane
  else
    # Nobody can click in a headless run: message boxes print and take their default answer.
    # The demo plays to its last line (endGame), at most ORVANE_DEMO_SECONDS; a summary of
    # debug.txt follows.
    with_display "$ROOT/demo/play_headless.sh" "$game" "${ORVANE_DEMO_SECONDS:-300}" || {
      log "the demo did not play to its end: see $game/debug.txt and $game/player-output.txt"
      return 1
    }
  fi
}

run_suite() {
  local dir=$1 label=$2
  log "tests: $label"
  (cd "$dir" && with_display env ALSOFT_DRIVERS=null ORVANE_MESSAGEBOX=stderr \
      ctest --output-on-failure -j "$JOBS" --timeout 300 ${CTEST_ARGS:-})
}

run_tests() {
  export ORVANE_FORCE_XVFB=1
  local start=$SECONDS
  configure_and_build build
  run_suite build "normal build"
  configure_and_build build-asan -DORVANE_SANITIZE=address,undefined
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$ROOT/.ci/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/.ci/ubsan.supp" \
    run_suite build-asan "address and undefined-behaviour sanitizers"
  configure_and_build build-tsan -DORVANE_SANITIZE=thread -DORVANE_TESTS_ONLY_LABEL=threads
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/.ci/tsan.supp" \
    CTEST_ARGS="-L threads" run_suite build-tsan "thread sanitizer (threaded parts)"
  if [ -x "$ROOT/fuzz/run.sh" ]; then
    "$ROOT/fuzz/run.sh" "${ORVANE_FUZZ_SECONDS:-60}"
  fi
  log "all test runs passed in $((SECONDS - start)) s"
}

case "${1:-}" in
  demo)  install_deps; run_demo ;;
  test)  install_deps; run_tests ;;
  build) install_deps; configure_and_build build ;;
  *) echo "usage: $0 demo|test|build" >&2; exit 2 ;;
esac
