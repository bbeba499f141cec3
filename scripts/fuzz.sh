#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang and runs each one for a fixed time over
# its committed corpus, all at once. A crash, a leak, an out-of-memory or a timeout
# fails the run; the input that caused it is kept under <build>/artifacts and
# printed (base64) in the log.
#   INKORA_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   INKORA_FUZZ_SECONDS    time per target (default 30)
#   INKORA_JOBS            parallel build jobs (all cores)
# Run one target longer by hand:
#   build-fuzz/fuzz_<name> -max_total_time=600 -rss_limit_mb=2048 -malloc_limit_mb=1200 /tmp/new fuzz/corpus/<name>
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${INKORA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${INKORA_FUZZ_SECONDS:-30}"
jobs="${INKORA_JOBS:-$(nproc)}"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1

targets=()
for t in "$build"/fuzz_*; do
  [ -f "$t" ] && [ -x "$t" ] && targets+=("${t##*/fuzz_}")
done
rm -rf "$build/runs" "$build/artifacts"
mkdir -p "$build/runs" "$build/artifacts"
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$build/runs/$name/new" "$build/artifacts/$name"
  # New inputs go to a scratch folder; the committed corpus is only read.
  (cd "$build/runs/$name" &&
    QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
      "$build/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -malloc_limit_mb=1200 -timeout=25 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" \
      new "$root/fuzz/corpus/$name" >log 2>&1
    echo $? >rc) &
  pids+=($!)
done
wait "${pids[@]}"

rc=0
for name in "${targets[@]}"; do
  run="$build/runs/$name"
  status=$(cat "$run/rc" 2>/dev/null || echo 1)
  execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$run/log" | grep -Eo '[0-9]+$' | tail -1)
  printf 'fuzz_%-20s %10s runs in %ss  [exit %s]\n' "$name" "${execs:-?}" "$seconds" "$status"
  if [ "$status" != 0 ]; then
    rc=1
    grep -E 'ERROR|SUMMARY|==[0-9]+==' "$run/log" | head -20 | sed 's/^/    /'
    for a in "$build/artifacts/$name"/*; do
      [ -f "$a" ] || continue
      echo "    input $(basename "$a") (base64):"
      base64 -w 76 "$a" | head -40 | sed 's/^/      /'
    done
  fi
done
exit "$rc"
