#!/usr/bin/env bash
# Runs every test program of a build folder whole, each as one process, several at
# once. CTest runs one test per process, which hides state a test leaves behind for
# the next one (settings, singletons, windows) and faults of objects that outlive
# their test; a program run whole shows them.
#   scripts/test-whole.sh [build folder]   (default build, or $INKORA_BUILD_DIR)
#   INKORA_JOBS            programs run at once (all cores)
#   INKORA_WHOLE_TIMEOUT   seconds a program may take (default 1800)
# Each program's output goes to <build>/whole/<program>.log; prints one line per
# program and "N of M test programs passed run whole"; fails when any did not.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${INKORA_BUILD_DIR:-$root/build}}" && pwd) || exit 1
jobs="${INKORA_JOBS:-$(nproc)}"
limit="${INKORA_WHOLE_TIMEOUT:-1800}"
logs="$build/whole"
rm -rf "$logs"
mkdir -p "$logs"

programs=()
for t in "$build"/test_*; do
  [ -f "$t" ] && [ -x "$t" ] && programs+=("${t##*/}")
done
[ "${#programs[@]}" -gt 0 ] || { echo "no test programs in $build"; exit 1; }

run_one() { # run_one <program>: runs it whole from the build folder, keeps log and status
  local name=$1 start=$SECONDS rc
  (cd "$build" && QT_QPA_PLATFORM=offscreen timeout "$limit" "./$name") >"$logs/$name.log" 2>&1
  rc=$?
  echo "$rc $((SECONDS - start))" >"$logs/$name.status"
}
export -f run_one
export build logs limit
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

passed=0
for name in "${programs[@]}"; do
  read -r rc secs <"$logs/$name.status" 2>/dev/null || { rc=1; secs=0; }
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    printf 'whole %-32s passed (%d s)\n' "$name" "$secs"
  else
    printf 'whole %-32s FAILED, exit %s (%d s), see %s\n' "$name" "$rc" "$secs" "$logs/$name.log"
    grep -E '^\[  FAILED  \] [A-Za-z]' "$logs/$name.log" | sort -u | sed 's/^/    /'
  fi
done
echo "$passed of ${#programs[@]} test programs passed run whole"
[ "$passed" -eq "${#programs[@]}" ]
