#!/usr/bin/env bash
# The whole road of a user opening a big group, Quillet/2 against other newsreaders, on the
# private INN: a fresh data directory subscribed to one group of N articles, the reader started,
# the group entered, until its first page of articles is on the screen. Run by run, interleaved
# (the order turns each run), every program pinned to the same cores:
#
#   plain      bench/plain_xover.c: connect, GROUP, XOVER of the whole group read into memory,
#              nothing else (the floor: what any reader must wait for)
#   slrn, tin  started in a terminal (tmux, 160x50) with the group subscribed; Enter once the
#              group list shows; timed until the first article line of the group is on the screen
#   Quillet/2  the release program headless and on the desktop backend (a private Xvfb), with
#              bench/preload/road_opener.cpp loaded: it opens the group's window as Enter on the
#              group's row does (the window's opening fetches the new headers) and notes when the
#              tree holds every row and the window has been painted
#
# Each figure is milliseconds from the start of the process; the ratios are the medians of each
# run's figure over the plain client's of the same run. Peak memory is the process's peak
# resident size when the first page is shown.
# Also printed: Quillet/2's start to the control panel painted against bench/sdl_window.c, a
# minimal SDL2 program that opens one window and paints it (desktop backend, same display).
#
# usage: bench/road_vs_readers.sh [--install] [--sizes "5000 50000"] [--runs 5] [--cores 4-7]
#                                 [--build build/release] [--no-desktop]
#   --install   installs slrn, tin, tmux and Xvfb from Debian first (apt-get, as root)
#   The release build must hold quillet, bench/road_setup, bench/plain_xover, bench/sdl_window and
#   bench/libroad_opener.so:
#     cmake --preset release && cmake --build build/release --target quillet_host road_setup \
#           plain_xover sdl_window road_opener
#   The private INN is the one named by QUILLET_TEST_SERVERS, or one started (and stopped) here.
#   The first run posts the groups' articles (about 2.5 ms an article).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
sizes="5000 50000" runs=5 cores=4-7 build=$src/build/release install=0 desktop=1
while [[ $# -gt 0 ]]; do
    case $1 in
    --install) install=1 ;;
    --sizes) sizes=$2; shift ;;
    --runs) runs=$2; shift ;;
    --cores) cores=$2; shift ;;
    --build) build=$(cd "$2" && pwd); shift ;;
    --no-desktop) desktop=0 ;;
    *) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    shift
done

if [[ $install == 1 ]]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        slrn tin tmux xvfb >/dev/null
fi
for tool in slrn tin tmux taskset python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (--install brings it)" >&2; exit 1; }
done
for f in quillet bench/road_setup bench/plain_xover bench/libroad_opener.so; do
    [[ -e $build/$f ]] || { echo "$build/$f is missing: build the release targets first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quillet-road.XXXXXX)
tmux_sock=road-$$
cleanup() {
    tmux -L "$tmux_sock" kill-server 2>/dev/null || true
    [[ -n ${xvfb_dir:-} ]] && "$src/scripts/xvfb-server" stop "$xvfb_dir" >/dev/null 2>&1 || true
    [[ -n ${own_servers:-} ]] && "$src/tests/net/servers" stop "$own_servers" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
if [[ -z ${QUILLET_TEST_SERVERS:-} || ! -f $QUILLET_TEST_SERVERS/env ]]; then
    own_servers=$work/servers
    "$src/tests/net/servers" start "$own_servers" >/dev/null
    export QUILLET_TEST_SERVERS=$own_servers
fi
port=$(sed -n 's/^QUILLET_TEST_NNTP_PORT=//p' "$QUILLET_TEST_SERVERS/env")
display=
if [[ $desktop == 1 ]]; then
    xvfb_dir=$work/xvfb
    "$src/scripts/xvfb-server" start "$xvfb_dir" >/dev/null 2>&1 || true
    display=$(sed -n 's/^DISPLAY=//p' "$xvfb_dir/env" 2>/dev/null || true)
    [[ -n $display ]] || echo "no Xvfb: the desktop columns are left out" >&2
fi

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits until the terminal shows text (a fixed string); false after 600 s.
wait_screen() {
    local session=$1 text=$2 until=$(($(date +%s) + 600))
    until tmux -L "$tmux_sock" capture-pane -p -t "$session" 2>/dev/null | grep -qF -- "$text"; do
        (($(date +%s) < until)) || return 1
        sleep 0.002
    done
}

# A terminal reader's road: start, Enter on the group, first page shown. Prints "ms peak_kb" (the
# reader's peak resident size when its first page is shown).
terminal_road() {
    local name=$1 home=$2 listed=$3 cmd=$4 start end pid peak
    start=$(now_ms)
    tmux -L "$tmux_sock" new-session -d -x 160 -y 50 -s "$name" \
        "cd $home && HOME=$home TERM=xterm exec taskset -c $cores $cmd"
    wait_screen "$name" "$listed" || { echo "$name: no group list" >&2; return 1; }
    tmux -L "$tmux_sock" send-keys -t "$name" Enter
    wait_screen "$name" "Benchmark article number" || { echo "$name: no articles" >&2; return 1; }
    end=$(now_ms)
    # The reader is the pane's process (exec'd through taskset): its peak so far.
    pid=$(tmux -L "$tmux_sock" display-message -p -t "$name" '#{pane_pid}')
    peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status" 2>/dev/null || true)
    tmux -L "$tmux_sock" kill-session -t "$name" 2>/dev/null || true
    echo "$((end - start)) ${peak:-0}"
}

# Quillet/2's road: prints "start_to_tree_ms enter_to_tree_ms peak_kb panel_ms enter_to_queued_ms".
quillet_road() {
    local mode=$1 group=$2 rows=$3 home=$work/qhome report=$work/road.report
    rm -rf "$home" "$report"
    mkdir -p "$home"
    "$build/bench/road_setup" home "$home" "$group" >/dev/null
    local -a env=(QUILLET_HOME="$home" QUILLET_ROAD_REPORT="$report" QUILLET_ROAD_GROUP="$group"
                  QUILLET_ROAD_ROWS="$rows" LD_PRELOAD="$build/bench/libroad_opener.so")
    if [[ $mode == headless ]]; then env+=(QUILLET_HEADLESS=1); else env+=(DISPLAY="$display"); fi
    # The library is preloaded into the program alone, not into taskset or timeout.
    timeout 900 taskset -c "$cores" env "${env[@]}" QUILLET_ROAD_T0="$(date +%s%N)" "$build/quillet" \
        >"$work/quillet.out" 2>&1 || true
    [[ -s $report ]] || { echo "quillet ($mode): no report" >&2; tail -5 "$work/quillet.out" >&2; return 1; }
    python3 - "$report" <<'EOF'
import sys
f = dict(kv.split("=") for kv in open(sys.argv[1]).read().split())
panel, road = float(f["panel_ms"]), float(f["road_ms"])
print(f"{panel + road if road >= 0 else -1:.0f} {road:.0f} {f['peak_kb']} {panel:.0f} {float(f.get('queued_ms', -1)):.0f}")
EOF
}

results=$work/results
: >"$results"
for n in $sizes; do
    group=quillet.road.a$n
    rows=$((n < 49999 ? n : 49999))
    echo "group $group: $n articles, posting what is missing..." >&2
    "$build/bench/road_setup" post "$group" "$n"
    # The readers' homes: the group subscribed; tin's own files made by a first run.
    slrn_home=$work/slrn-$n tin_home=$work/tin-$n
    mkdir -p "$slrn_home" "$tin_home"
    echo "$group:" >"$slrn_home/.jnewsrc"
    printf 'set query_read_group_cutoff 0\nset read_active 0\nset hostname "quillet.test"\n' >"$slrn_home/.slrnrc"
    echo "$group: " >"$tin_home/.newsrc"
    tmux -L "$tmux_sock" new-session -d -x 160 -y 50 -s tinrc "cd $tin_home && HOME=$tin_home TERM=xterm tin -r -g 127.0.0.1 -p $port -q -X"
    wait_screen tinrc "Enter a newsgroup" && tmux -L "$tmux_sock" send-keys -t tinrc Enter
    wait_screen tinrc "Group Selection" && tmux -L "$tmux_sock" send-keys -t tinrc q
    tmux -L "$tmux_sock" kill-session -t tinrc 2>/dev/null || true
    slrn_cmd="slrn --nntp -h 127.0.0.1:$port"
    tin_cmd="tin -r -g 127.0.0.1 -p $port -q -X"
    readers=(plain slrn tin quillet-headless)
    [[ -n $display ]] && readers+=(quillet-desktop sdl-window)
    for ((r = 0; r < runs; r++)); do
        for ((i = 0; i < ${#readers[@]}; i++)); do
            reader=${readers[(i + r) % ${#readers[@]}]}
            case $reader in
            plain)
                start=$(now_ms)
                taskset -c "$cores" "$build/bench/plain_xover" "$port" "$group" >/dev/null
                line="$(($(now_ms) - start)) 0" ;;
            slrn)
                rm -rf "$work/slrn" && cp -a "$slrn_home" "$work/slrn"
                line=$(terminal_road slrn "$work/slrn" "$group" "$slrn_cmd") || continue ;;
            tin)
                rm -rf "$work/tin" && cp -a "$tin_home" "$work/tin"
                line=$(terminal_road tin "$work/tin" "Group Selection" "$tin_cmd") || continue ;;
            quillet-headless) line=$(quillet_road headless "$group" "$rows") || continue ;;
            quillet-desktop) line=$(quillet_road desktop "$group" "$rows") || continue ;;
            sdl-window)
                line=$(DISPLAY=$display QUILLET_ROAD_T0=$(date +%s%N) taskset -c "$cores" "$build/bench/sdl_window" |
                       sed -n 's/^panel_ms=//p') ;;
            esac
            echo "$n $r $reader $line" >>"$results"
        done
    done
done

echo "raw figures (size run reader ms [peak_kb] ...):" >&2
cat "$results" >&2
python3 - "$results" <<'EOF'
import sys, statistics as st
rows = [l.split() for l in open(sys.argv[1])]
by = {}
for n, r, who, *v in rows:
    by.setdefault((int(n), int(r), who), [float(x) for x in v])
sizes = sorted({k[0] for k in by})
runs = sorted({k[1] for k in by})
def col(n, who, i=0):
    return [by[(n, r, who)][i] for r in runs if (n, r, who) in by and len(by[(n, r, who)]) > i]
def ratio(n, who, i=0):
    q = [by[(n, r, who)][i] / by[(n, r, "plain")][0] for r in runs if (n, r, who) in by and (n, r, "plain") in by]
    return f"{st.median(q):.2f}x" if q else "-"
def ms(n, who, i=0):
    c = col(n, who, i)
    return f"{st.median(c):.0f} ms" if c else "-"
def mb(n, who, i):
    c = col(n, who, i)
    return f"{st.median(c) / 1024:.0f}" if c else "-"
print("| group | plain client | slrn | tin | Quillet/2 desktop (Xvfb) | Quillet/2 headless | "
      "peak memory MB: Quillet/2 desktop / headless / slrn / tin |")
print("|--|--|--|--|--|--|--|")
for n in sizes:
    print(f"| {n:,} articles | 1.00x ({ms(n, 'plain')}) | {ratio(n, 'slrn')} | {ratio(n, 'tin')} | "
          f"{ratio(n, 'quillet-desktop')} | {ratio(n, 'quillet-headless')} | "
          f"{mb(n, 'quillet-desktop', 2)} / {mb(n, 'quillet-headless', 2)} / {mb(n, 'slrn', 1)} / {mb(n, 'tin', 1)} |")
print()
print("Quillet/2 from Enter on the group to the tree painted (the start left out), over the plain client:")
for n in sizes:
    print(f"  {n:,}: desktop {ratio(n, 'quillet-desktop', 1)} ({ms(n, 'quillet-desktop', 1)}), "
          f"headless {ratio(n, 'quillet-headless', 1)} ({ms(n, 'quillet-headless', 1)})")
print("Enter on the group to the new headers' task queued (medians): " +
      ", ".join(f"{n:,}: desktop {ms(n, 'quillet-desktop', 4)}, headless {ms(n, 'quillet-headless', 4)}" for n in sizes))
panel = [by[k][3] for k in by if k[2] == "quillet-desktop"]
sdl = [by[k][0] for k in by if k[2] == "sdl-window"]
if panel and sdl:
    print(f"Start to control panel painted (desktop): {st.median(panel):.0f} ms; minimal SDL2 window "
          f"painted: {st.median(sdl):.0f} ms; ratio {st.median(panel) / st.median(sdl):.2f}x")
print(f"({len(runs)} runs, medians)")
EOF
