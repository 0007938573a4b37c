#!/usr/bin/env bash
# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), then the
# tests with more than one thread under ThreadSanitizer (build-tsan/). Run by hand after ./test;
# about 30 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
here="$PWD"

step() { echo "== $* ($(date -u +%T))" >&2; }

# Each sanitizer build has its own directory, so the plain build stays as it is.
# sanitized DIR OPTION [TARGET...]: configures DIR with OPTION and builds the targets (all by default).
sanitized() {
  local dir="$1" option="$2"
  shift 2
  local cache=()
  command -v ccache >/dev/null && cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMESIG_WERROR=ON "$option" "${cache[@]}" >/dev/null
  ninja -C "$dir" "$@" >/dev/null
}

step "AddressSanitizer + UndefinedBehaviorSanitizer: build"
sanitized build-asan -DEMESIG_ASAN=ON
step "AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
(
  cd build-asan
  export ASAN_OPTIONS="detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$here/.ci/lsan.supp:print_suppressions=0"
  # The live test's real-time checks are judged in the plain build; here it looks for reports.
  export EMESIG_SANITIZED=1
  ctest --output-on-failure --timeout 900 -j2
)
if [[ ${EMESIG_SKIP_TSAN:-0} == 1 ]]; then step "done"; exit 0; fi

# What runs threads: the live sound path, the card's ring between threads, the recording's
# writer thread, real-time runs (with PTT and its keeper process beside them, the Doppler
# tracker and a schedule), and the receiver's deep search (its worker pool, and beside the
# live decode).
step "ThreadSanitizer: build"
sanitized build-tsan -DEMESIG_TSAN=ON emesig emesig-rx emesig-path test_app test_platform_pc test_platform_host test_listen \
  test_dsp_deep
step "ThreadSanitizer: real-time tests"
(
  cd build-tsan
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/.ci/tsan.supp:print_suppressions=0"
  export EMESIG_SANITIZED=1
  ctest --output-on-failure --timeout 900 -j2 \
    -R '^(script\.(live_audio|terminal|wav_kill|rx_live_deep|ptt|moon_tracking)|PttCardSinkTest\.|CardRunTest\.|SpscRing\.|CardRate\.|CardPlayout\.|DeviceTimeTest\.|LiveDeepSearch\.|QueuedCardSink\.|Doorbell\.|RigFrequency\.|RigctldLink\.|Schedule|DeepSearch\.TheResultIsTheSameOnAnyNumberOfThreads)'
)
step "done"
