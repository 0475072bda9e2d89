#!/bin/sh
# What the desktop program costs the machine, under a virtual X server with a
# window manager (openbox, when installed) and SDL's dummy sound driver:
#  - the first frame's time from exec, over five starts;
#  - over SECONDS, running and (minimised) paused in a 1280 x 1024 screen's
#    window, and running full screen on a 3840 x 2160 one, side by side on
#    three servers: each thread's wake-ups (context switches) a second and
#    share of a core, and the X server's share, as the scheduler counts the
#    time they ran (clock ticks where it keeps no count), and how much of
#    its shared memory the kernel keeps in huge pages.
#   usage: measure.sh TINSELBY LAUNCH_TIMED FIRST_FRAME_PROBE [SECONDS]
set -eu
program="$1"
launch="$2"
probe="$3"
seconds="${4:-60}"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "measure.sh needs $tool (make test-deps installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 700 "$work"
cleanup() {
    for p in $(cat "$work/pids" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)

# A server of $2 (1280x1024x24 unless given) with a window manager; its
# display number goes to $work/display-$1.
start_x() {
    Xvfb -displayfd 3 -screen 0 "${2:-1280x1024x24}" -nolisten tcp 3>"$work/display-$1" >/dev/null 2>&1 &
    echo "$!" >>"$work/pids"
    echo "$!" >"$work/xpid-$1"
    for _ in $(seq 50); do [ -s "$work/display-$1" ] && break; sleep 0.1; done
    if command -v openbox >/dev/null 2>&1; then
        DISPLAY=":$(cat "$work/display-$1")" openbox >/dev/null 2>&1 &
        echo "$!" >>"$work/pids"
        sleep 0.5
    fi
}

# The time /proc/$1 (a process or one of its threads) has run, in
# nanoseconds: the scheduler's own count where the kernel keeps it, exact
# however short the bursts, else the user and system clock ticks (a process's
# ticks include its threads', as its scheduler count does not).
cpu_ns() {
    if [ -r "$1/schedstat" ] && [ "$2" = task ]; then
        cut -d ' ' -f 1 "$1/schedstat"
    elif [ -r "$1/schedstat" ] && [ -d "$1/task" ]; then
        cat "$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'
    else
        awk -v hz="$hz" '{ printf "%.0f\n", ($14 + $15) * 1e9 / hz }' "$1/stat"
    fi
}

# Each thread of process $1 as "tid name switches nanoseconds", then the server $2's nanoseconds.
snapshot() {
    for task in /proc/"$1"/task/*; do
        switches=$(awk '/^voluntary_ctxt_switches/ { a = $2 } /^nonvoluntary_ctxt_switches/ { b = $2 } END { print a + b }' "$task/status")
        echo "${task##*/} $(cat "$task/comm") $switches $(cpu_ns "$task" task)"
    done
    echo "server X $(cpu_ns /proc/"$2" process) 0"
}

# Runs the card on server $1 for $seconds, paused (minimised) when $2 is
# "paused", with the options that follow; prints its figures.
run() {
    server="$1"
    mode="$2"
    shift 2
    display=":$(cat "$work/display-$server")"
    mkdir -m 700 "$work/runtime-$server"
    DISPLAY="$display" XDG_RUNTIME_DIR="$work/runtime-$server" SDL_AUDIODRIVER=dummy "$program" "$@" 2>/dev/null &
    card=$!
    echo "$card" >>"$work/pids"
    window=$(DISPLAY="$display" timeout 20 xdotool search --sync --name '^Tinselby$' | head -n 1)
    sleep 2
    [ "$mode" = paused ] && DISPLAY="$display" xdotool windowminimize "$window" && sleep 1
    snapshot "$card" "$(cat "$work/xpid-$server")" | sort >"$work/before-$server"
    sleep "$seconds"
    snapshot "$card" "$(cat "$work/xpid-$server")" | sort >"$work/after-$server"
    # How much of the program's shared memory (the image the X server reads)
    # the kernel keeps in huge pages.
    shared=$(awk '/ \/SYSV/ { on = 1; next } /^[0-9a-f]+-[0-9a-f]+ / { on = 0 }
                  on && /^Size:/ { size += $2 } on && /^ShmemPmdMapped:/ { huge += $2 }
                  END { if (size > 0) printf "%d of %d kB", huge, size }' "/proc/$card/smaps" 2>/dev/null || true)
    kill "$card"
    join "$work/before-$server" "$work/after-$server" | awk -v s="$seconds" -v mode="$mode" '
        $1 == "server" { server = ($6 - $3) * 100 / 1e9 / s; next }
        { cpu = ($7 - $4) * 100 / 1e9 / s; total += cpu
          printf "%-10s  thread %-16s wake-ups/s %6.1f  cpu %5.2f %%\n", mode, $2, ($6 - $3) / s, cpu }
        END { printf "%-10s  the program, all threads           cpu %5.2f %%\n", mode, total
              printf "%-10s  X server                           cpu %5.2f %%\n", mode, server }'
    [ -n "$shared" ] && printf '%-10s  shared memory in huge pages        %s\n' "$mode" "$shared"
    true
}

start_x a
start_x b
start_x c 3840x2160x24
display=":$(cat "$work/display-a")"
mkdir -m 700 "$work/runtime-first"
for i in 1 2 3 4 5; do
    DISPLAY="$display" XDG_RUNTIME_DIR="$work/runtime-first" SDL_AUDIODRIVER=dummy LD_PRELOAD="$probe" \
        timeout 3 "$launch" "$program" 2>&1 | grep '^first frame' || echo 'first frame: not seen within 3 s'
done
echo "running, paused, and running full screen at 3840 x 2160 for $seconds s each ..."
run a running >"$work/result-a" &
first=$!
run c running-4k --fullscreen >"$work/result-c" &
third=$!
run b paused >"$work/result-b"
wait "$first" "$third"
cat "$work/result-a" "$work/result-b" "$work/result-c"
