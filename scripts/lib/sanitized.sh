# The sanitized builds: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (preset linux-asan), and the libFuzzer targets
# (preset linux-fuzz). Sourced by scripts/test and scripts/fuzz.

VEMTRA_FUZZ_DIR=build/linux-fuzz

# vemtra_run_asan_tests JOBS: builds the linux-asan preset and runs its unit
# tests; any sanitizer finding fails a test.
vemtra_run_asan_tests() {
  local jobs=$1
  echo "=== linux-asan: configure and build"
  cmake --preset linux-asan >/dev/null && cmake --build --preset linux-asan -j "$jobs" || return 1
  ctest --preset linux-asan -j "$jobs" --timeout 600
}

# vemtra_build_fuzz_targets JOBS
vemtra_build_fuzz_targets() {
  local jobs=$1
  echo "=== linux-fuzz: configure and build"
  cmake --preset linux-fuzz >/dev/null && cmake --build --preset linux-fuzz -j "$jobs"
}

# vemtra_run_fuzz_targets SECONDS [TARGET...]: runs each target (default:
# all) for SECONDS from its seeds in tests/fuzz/TARGET plus the corpus it has
# grown in the build tree. Fails when any target finds a crash, a sanitizer
# report, a leak, a time-out or runs out of memory; the input that did it is
# kept under $VEMTRA_FUZZ_DIR/findings/TARGET.
vemtra_run_fuzz_targets() {
  local seconds=$1
  shift
  local targets=("$@")
  if ((${#targets[@]} == 0)); then
    local seeds
    for seeds in tests/fuzz/*/; do
      targets+=("$(basename "$seeds")")
    done
  fi
  local status=0 target corpus findings
  for target in "${targets[@]}"; do
    corpus=$VEMTRA_FUZZ_DIR/corpus/$target
    findings=$VEMTRA_FUZZ_DIR/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "=== fuzz $target (${seconds}s)"
    if ! ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$VEMTRA_FUZZ_DIR/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "tests/fuzz/$target" >"$findings/log.txt" 2>&1; then
      tail -n 60 "$findings/log.txt"
      echo "fuzz $target failed: the input is in $findings, the whole log in $findings/log.txt"
      status=1
    else
      grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$findings/log.txt" | tr '\n' ' '
      echo
    fi
  done
  return $status
}
