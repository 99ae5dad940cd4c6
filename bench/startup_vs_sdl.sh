#!/usr/bin/env bash
# Quillet/2's start until its control panel is painted on the desktop backend (a private Xvfb),
# against bench/sdl_window.c, a minimal SDL2 program that opens one window and paints it, run by
# run in turns (the order turns each run) and pinned to the same cores. The same measurement as
# the start-up line of bench/road_vs_readers.sh, without the news servers and the other readers.
#
#   quillet     the release program in a fresh data directory made by `road_setup home` (as a user
#               leaves it after the welcome, one group subscribed), with bench/preload/road_opener.cpp
#               loaded: milliseconds from just before the start until the control panel has been
#               painted (its frame updated on the main thread once the client exists)
#   sdl_window  milliseconds from just before the start until its window was presented
#   --also DIR  a second build of the program (one from before a change), timed in the same turns
#
# Prints each run's figures (wall time, and the processor time the process had used by then, which
# a busy machine disturbs less), the medians and the median of the runs' ratios over sdl_window.
#
# usage: bench/startup_vs_sdl.sh [--runs 10] [--cores 4-7] [--build build/release] [--also DIR]
#   The release build must hold quillet, bench/road_setup, bench/sdl_window and
#   bench/libroad_opener.so:
#     cmake --preset release && cmake --build build/release --target quillet_host road_setup \
#           sdl_window road_opener
#   The data directory names the private INN of QUILLET_TEST_SERVERS as its news server when that
#   is set, else a port on 127.0.0.1 where nothing listens: the start asks nothing of the server
#   before the control panel shows.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
runs=10 cores=4-7 build=$src/build/release also=
while [[ $# -gt 0 ]]; do
    case $1 in
    --runs) runs=$2; shift ;;
    --cores) cores=$2; shift ;;
    --build) build=$(cd "$2" && pwd); shift ;;
    --also) also=$(cd "$2" && pwd); shift ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    shift
done
for b in "$build" ${also:+"$also"}; do
    for f in quillet bench/libroad_opener.so; do
        [[ -e $b/$f ]] || { echo "$b/$f is missing: build the release targets first" >&2; exit 1; }
    done
done
for f in bench/road_setup bench/sdl_window; do
    [[ -e $build/$f ]] || { echo "$build/$f is missing: build the release targets first" >&2; exit 1; }
done
command -v taskset python3 >/dev/null || { echo "taskset and python3 are needed" >&2; exit 1; }

work=$(mktemp -d /tmp/quillet-startup.XXXXXX)
cleanup() {
    "$src/scripts/xvfb-server" stop "$work/xvfb" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$src/scripts/xvfb-server" start "$work/xvfb" >/dev/null 2>&1 || true
display=$(sed -n 's/^DISPLAY=//p' "$work/xvfb/env" 2>/dev/null || true)
[[ -n $display ]] || { echo "no Xvfb (scripts/install-deps installs it)" >&2; exit 1; }

servers=${QUILLET_TEST_SERVERS:-}
if [[ -z $servers || ! -f $servers/env ]]; then
    servers=$work/servers
    mkdir -p "$servers"
    echo "QUILLET_TEST_NNTP_PORT=9" >"$servers/env"
fi
mkdir -p "$work/home"
QUILLET_TEST_SERVERS=$servers "$build/bench/road_setup" home "$work/home" quillet.road.a5000 >/dev/null

# One start of a build's program; prints the milliseconds to the control panel painted and the
# processor milliseconds used by then.
panel() {
    local b=$1 home=$work/qhome report=$work/report
    rm -rf "$home" "$report"
    cp -a "$work/home" "$home"
    timeout 120 taskset -c "$cores" env QUILLET_HOME="$home" QUILLET_ROAD_REPORT="$report" DISPLAY="$display" \
        LD_PRELOAD="$b/bench/libroad_opener.so" QUILLET_ROAD_T0="$(date +%s%N)" "$b/quillet" >"$work/out" 2>&1 || true
    [[ -s $report ]] || { echo "quillet ($b): no report" >&2; tail -5 "$work/out" >&2; return 1; }
    sed -n 's/^panel_ms=\([0-9.]*\).*panel_cpu_ms=\([0-9.]*\).*/\1 \2/p' "$report"
}

readers=(quillet sdl_window)
[[ -n $also ]] && readers+=(also)
results=$work/results
: >"$results"
for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < ${#readers[@]}; i++)); do
        who=${readers[(i + r) % ${#readers[@]}]}
        case $who in
        quillet) ms=$(panel "$build") || continue ;;
        also) ms=$(panel "$also") || continue ;;
        sdl_window)
            ms=$(DISPLAY=$display QUILLET_ROAD_T0=$(date +%s%N) taskset -c "$cores" "$build/bench/sdl_window" |
                 sed -n 's/^\(panel\|cpu\)_ms=//p' | tr '\n' ' ') ;;
        esac
        echo "$r $who $ms" >>"$results"
    done
done

python3 - "$results" "$build" "$also" <<'EOF'
import sys, statistics as st
by = {}
for line in open(sys.argv[1]):
    r, who, ms, cpu = line.split()
    by.setdefault(who, {})[int(r)] = (float(ms), float(cpu))
names = {"quillet": sys.argv[2], "also": sys.argv[3], "sdl_window": "bench/sdl_window"}
print("run " + " ".join(f"{w + ' ms (cpu)':>20}" for w in by))
for r in sorted({r for d in by.values() for r in d}):
    print(f"{r:3d} " + " ".join(f"{by[w][r][0]:12.1f} ({by[w][r][1]:5.1f})" if r in by[w] else f"{'-':>20}" for w in by))
anchor = by.get("sdl_window", {})
for who in ("quillet", "also"):
    if who not in by or not anchor:
        continue
    for i, what in ((0, "wall"), (1, "cpu")):
        mine = [v[i] for v in by[who].values()]
        base = [v[i] for v in anchor.values()]
        ratios = [by[who][r][i] / anchor[r][i] for r in by[who] if r in anchor]
        print(f"{names[who]} {what}: median {st.median(mine):.0f} ms to the control panel painted; sdl_window "
              f"{st.median(base):.0f} ms; ratio of medians {st.median(mine) / st.median(base):.2f}x, median of "
              f"the runs' ratios {st.median(ratios):.2f}x ({len(ratios)} runs)")
EOF
