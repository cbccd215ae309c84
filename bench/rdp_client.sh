#!/usr/bin/env bash
# Benchmark of the remote desktop client OrvantaClient against xfreerdp3 (freerdp3-x11), both against the
# same FreeRDP shadow server, in the same run, with the same size, depth and security.
#
#   bench/rdp_client.sh [path-to-build-folder]
#
# Prints `name: value` lines on stdout, progress on stderr. Goals are reported, never enforced.
# Knobs: BENCH_RUNS (first-frame runs per client, default 5), BENCH_SECONDS (animation run per client,
# default 60), BENCH_FPS (frames per second the server's screen changes, default 30).
set -uo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${1:-$SCRIPT_DIR/../build}
CLIENT=$BUILD/dist/OrvantaClient
PROBE=$BUILD/bench/rdp_probe
ANIMATOR=$BUILD/bench/screen_animator
RUNS=${BENCH_RUNS:-5}
SECONDS_PER_RUN=${BENCH_SECONDS:-60}
FPS=${BENCH_FPS:-30}
WIDTH=1024
HEIGHT=768
USER_NAME=alice
PASSWORD='S3cret!pw'

log() { echo "[bench] $*" >&2; }
die() { echo "[bench] error: $*" >&2; exit 1; }
out() { printf '%s: %s\n' "$1" "$2"; }

for tool in Xvfb freerdp-shadow-cli3 winpr-hash3 xfreerdp3 xsetroot; do
    command -v "$tool" >/dev/null || die "missing $tool (scripts/deps --bench installs it)"
done
for file in "$CLIENT" "$PROBE" "$ANIMATOR"; do
    [[ -x $file ]] || die "not built: $file"
done

WORK=$(mktemp -d /tmp/rdpbench.XXXXXX)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.3
    for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# A virtual display; its name goes into the variable named by the second argument.
start_display() { # size variable
    local fifo=$WORK/displayfd.$RANDOM number
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    PIDS+=($!)
    read -r number <"$fifo"
    printf -v "$2" ':%s' "$number"
}

start_display ${WIDTH}x${HEIGHT}x24 SERVER_DISPLAY
start_display 1280x1024x24 CLIENT_DISPLAY
log "server screen $SERVER_DISPLAY, clients on $CLIENT_DISPLAY"

winpr-hash3 -u "$USER_NAME" -p "$PASSWORD" -f sam >"$WORK/sam"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$WORK/home"
HOME=$WORK/home DISPLAY=$SERVER_DISPLAY freerdp-shadow-cli3 /port:"$PORT" /sec:nla /sam-file:"$WORK/sam" \
    >"$WORK/server.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/"$PORT") 2>/dev/null && break
    sleep 0.1
done

orvanta() {
    echo env DISPLAY="$CLIENT_DISPLAY" HOME="$WORK/home" "$CLIENT" /v:127.0.0.1 /port:"$PORT" /u:"$USER_NAME" \
        "/p:$PASSWORD" /w:$WIDTH /h:$HEIGHT /bpp:32 /t:bench
}
xfreerdp() {
    echo env DISPLAY="$CLIENT_DISPLAY" HOME="$WORK/home" xfreerdp3 /v:127.0.0.1 /port:"$PORT" /u:"$USER_NAME" \
        "/p:$PASSWORD" /size:${WIDTH}x${HEIGHT} /bpp:32 /sec:nla /cert:ignore /gfx /log-level:ERROR
}

median() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) print "n/a"; else if (NR % 2) print a[(NR + 1) / 2]; else printf "%.1f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0 || a == "n/a" || b == "n/a") print "n/a"; else printf "%.2f\n", a / b }'; }
goal() { awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN { if (v == "n/a") print "unknown"; else if ((op == "le" && v <= g) || (op == "ge" && v >= g)) print "yes"; else print "no" }'; }

# Start to the first frame: the server's screen is one colour, the probe starts the client and waits
# until that colour shows where the window is. A warm-up connection of each client first.
COLOURS=(c03030 30c030 3030c0 c0c030 30c0c0 c030c0 806020 208060)
first_frames() { # name command-function
    local i colour ms
    : >"$WORK/$1.first"
    for ((i = 0; i <= RUNS; i++)); do
        colour=${COLOURS[$((i % ${#COLOURS[@]}))]}
        DISPLAY=$SERVER_DISPLAY xsetroot -solid "#$colour"
        ms=$("$PROBE" first-frame "$CLIENT_DISPLAY" $((WIDTH / 2)) $((HEIGHT / 2)) "$colour" -- $($2) 2>/dev/null |
            awk '/first_frame_ms/ {print $2}')
        ((i == 0)) && continue # warm-up
        [[ $ms =~ ^[0-9.]+$ ]] && echo "$ms" >>"$WORK/$1.first" || log "$1 run $i: no first frame ($ms)"
        sleep 0.5
    done
    median <"$WORK/$1.first"
}

# Frames shown and CPU per frame while the server's screen changes all the time.
animated() { # name command-function
    DISPLAY=$SERVER_DISPLAY xsetroot -solid '#000000'
    $($2) >"$WORK/$1.log" 2>&1 &
    local pid=$!
    PIDS+=($pid)
    sleep 3 # connected and showing
    "$ANIMATOR" "$SERVER_DISPLAY" "$FPS" &
    local animator=$!
    PIDS+=($animator)
    sleep 1
    "$PROBE" frames "$CLIENT_DISPLAY" $((WIDTH / 2)) $((HEIGHT / 2)) "$SECONDS_PER_RUN" "$pid" >"$WORK/$1.frames"
    kill "$animator" "$pid" 2>/dev/null
    wait "$animator" "$pid" 2>/dev/null
    cat "$WORK/$1.frames" >&2
}
value() { awk -v k="$2:" '$1 == k {print $2}' "$WORK/$1.frames"; }

log "first frames: $RUNS runs each (after one warm-up)"
orv_first=$(first_frames orvanta orvanta)
xf_first=$(first_frames xfreerdp xfreerdp)
log "animated screen at $FPS fps: $SECONDS_PER_RUN s each"
animated orvanta orvanta
animated xfreerdp xfreerdp

out cpus "$(nproc)"
out server_fps "$FPS"
out orvanta_first_frame_ms "$orv_first"
out xfreerdp_first_frame_ms "$xf_first"
first_ratio=$(ratio "$orv_first" "$xf_first")
out first_frame_ratio "$first_ratio"
out first_frame_ratio_goal "<= 1.1"
for name in orvanta xfreerdp; do
    for key in fps cpu_ms_per_frame rss_kb; do
        out "${name}_$key" "$(value $name $key)"
    done
done
fps_ratio=$(ratio "$(value orvanta fps)" "$(value xfreerdp fps)")
cpu_ratio=$(ratio "$(value orvanta cpu_ms_per_frame)" "$(value xfreerdp cpu_ms_per_frame)")
out fps_ratio "$fps_ratio"
out fps_ratio_goal ">= 1.0"
out cpu_per_frame_ratio "$cpu_ratio"
out cpu_per_frame_ratio_goal "<= 1.2"
out orvanta_rss_after_run_kb "$(value orvanta rss_kb)"
out goal_first_frame_met "$(goal "$first_ratio" le 1.1)"
out goal_fps_met "$(goal "$fps_ratio" ge 1.0)"
out goal_cpu_per_frame_met "$(goal "$cpu_ratio" le 1.2)"
