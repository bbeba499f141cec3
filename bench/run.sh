#!/usr/bin/env bash
# Builds every benchmark program and runs each, then prints one table of their rows
# (hot path, ours, reference, ratio, threads, sizes, reference, goal) and the rows that
# miss their goal. A program that fails or prints no row is reported as failed.
#
#   bench/run.sh [name-filter]
#
# INKORA_BUILD_DIR picks the build folder (default: build-bench, RelWithDebInfo, Ninja);
# INKORA_BENCH_ROUNDS the interleaved rounds per row (default 7, at least 5);
# INKORA_BENCH_JOBS the build jobs (default 4). Every program caps its threads at 8.
# The programs run one after another; within each row ours and the reference
# alternate, so a loaded machine slows both alike: read the ratios, not the times.
# Some rows take their reference from a tool rather than a library: peer_transport
# (two peer processes on 127.0.0.1, about six minutes; pv and socat) and
# peer_drawing_upload (opj_compress); without the tool those rows are skipped. Rows
# whose goal is a time ("p95 < 33 ms", "< 250 ms") are read from "ours ms". A row
# whose reference does less or other work (a process start, a float path, fewer
# dabs) says so in its label and has no goal ("-"); the goals stand on same-work rows.
# photo_edit and shell_startup_memory run the programs themselves, built here too.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(dirname "$here")"
build="${INKORA_BUILD_DIR:-$src/build-bench}"
filter="${1:-}"
export CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# One program per bench/*.cpp; those the build could not configure (a missing
# library) are left out.
mapfile -t targets < <(for f in "$here"/*.cpp; do n="$(basename "$f" .cpp)"; echo "bench_$n"; done \
    | grep -- "${filter}" || true)
known="$(ninja -C "$build" -t targets all 2>/dev/null | sed -n 's/^\(bench_[a-z0-9_]*\): .*EXECUTABLE.*/\1/p')"
present=()
for t in "${targets[@]}"; do
    if grep -qx "$t" <<<"$known"; then present+=("$t"); else echo "== $t is not configured (library missing), skipped"; fi
done
targets=("${present[@]}")
if [ "${#targets[@]}" -eq 0 ]; then
    echo "no benchmark programs found (is Google Benchmark installed?)" >&2
    exit 1
fi
# photo_edit times the photo-editing program and shell_startup_memory measures the
# drawing program, each found beside the benchmark.
extra=()
for t in "${targets[@]}"; do
    [ "$t" = bench_photo_edit ] && extra+=(inkora-photo-edit)
    [ "$t" = bench_shell_startup_memory ] && extra+=(inkora)
done
cmake --build "$build" -j"${INKORA_BENCH_JOBS:-4}" --target "${targets[@]}" "${extra[@]}" >/dev/null

rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
for t in "${targets[@]}"; do
    exe="$build/$t"
    [ -x "$exe" ] || { echo "== $t was not built, skipped"; continue; }
    echo "== $t"
    # The detailed runs are skipped; only the interleaved rows are taken.
    # A program that exits with an error or prints no row is reported as failed.
    before="$(wc -l <"$rows")"
    if ! "$exe" --rows-only 2>&1 | tee /dev/stderr | grep '^ROW' | sed "s/^ROW/${t#bench_}/" >>"$rows" \
        || [ "$(wc -l <"$rows")" -eq "$before" ]; then
        echo "   $t failed" >&2
    fi
done 2>&1 | grep -v '^ROW'

echo
echo "All rows (times are medians of interleaved rounds; ratio = ours / reference, median of per-round ratios;"
echo "threads \"8\" when both sides use 8, \"8 / 1\" when the reference uses one; goal \"-\": for information)"
{
    printf 'program\thot path\tours ms\treference ms\tratio\tthreads\tsizes\treference\tgoal\n'
    cat "$rows"
} | column -t -s $'\t'

# The rows that miss their goal. A goal is one or more clauses ("<= 1.5", "< 16 ms",
# "<= 100 ms and <= 1.5"): a time bounds "ours ms", a bare number the ratio; other
# clauses (CPU shares) are not read here.
echo
echo "Rows behind their goal:"
awk -F'\t' '
    function over(value, op, limit) { return op == "<=" ? value > limit : value >= limit }
    {
        goal = $9
        if (goal == "-" || goal == "") next
        n = split(goal, clauses, / and |, /)
        behind = 0
        for (i = 1; i <= n; i++) {
            c = clauses[i]
            if (c !~ /^ *<=? *[0-9.]+/ || c ~ /%/) continue
            op = (c ~ /^ *<=/) ? "<=" : "<"
            limit = c; sub(/^ *<=? */, "", limit); limit += 0
            if (c ~ /ms/) { if (over($3 + 0, op, limit)) behind = 1 }
            else if ($5 != "-" && over($5 + 0, op, limit)) behind = 1
        }
        if (behind) { shown++; printf "  %s: %s  ratio %s, ours %s ms (goal %s)\n", $1, $2, $5, $3, goal }
    }
    END { if (!shown) print "  none" }' "$rows"
