#!/usr/bin/env bash
# A whole accelerated run through the real client: 1000 stand hours positive and 1000 negative, a record
# every 30 stand minutes (4000 and the run's event records), StatusFrequenz 100 ms, the stand simulator at
# 7200 stand seconds a second, on the embedded database. The client (ZARVClient under
# QT_QPA_PLATFORM=offscreen, as an operator who is not root) is sampled every few seconds: its memory (VmRSS)
# and open file handles (/proc/PID/fd), its log and spool files. Afterwards: every record the stand sent
# is in the database once, and ZARVAusw (under Xvfb, the order typed into its order field) loads the run;
# the time until it is idle again is measured and a screenshot kept.
#
#   scripts/endurance.sh [--scale X] [--hours H] [--interval MIN] [--build-dir DIR] [--run-dir DIR]
#
# Prints the samples and a table of the figures with their goals; exit code 1 when a goal is missed.
# Not part of the test suite: it runs 20 to 30 minutes.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$(pwd)
BUILD_DIR=$ROOT/build
RUN_DIR=$ROOT/run/endurance
SCALE=7200
HOURS=1000
INTERVAL=30
LIMIT=1800
while [ $# -gt 0 ]; do
    case "$1" in
        --scale) SCALE=$2; shift ;;
        --hours) HOURS=$2; shift ;;
        --interval) INTERVAL=$2; shift ;;
        --build-dir) BUILD_DIR=$(cd "$2" && pwd); shift ;;
        --run-dir) RUN_DIR=$2; shift ;;
        *) echo "usage: $0 [--scale X] [--hours H] [--interval MIN] [--build-dir DIR] [--run-dir DIR]" >&2; exit 2 ;;
    esac
    shift
done
# shellcheck source=scripts/faults_lib.sh
. "$ROOT/scripts/faults_lib.sh"
for exe in "$BUILD_DIR/client/ZARVClient" "$BUILD_DIR/evaluation/ZARVAusw" "$BUILD_DIR/tools/standsim/standsim"; do
    [ -x "$exe" ] || fl_die "$exe is not built (bash scripts/build.sh)"
done
for tool in python3 isql-fb Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fl_die "$tool is missing (bash scripts/setup.sh)"
done
FL_TABLE=()
XVFB_PID=
AUSW_PID=
cleanup() {
    [ -n "$AUSW_PID" ] && kill -KILL "$AUSW_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    fl_cleanup
}
trap cleanup EXIT

START=$(date +%s)
fl_setup "$RUN_DIR" embedded
fl_create_order "DAUER-2000" "$HOURS" "$HOURS" "$INTERVAL" 1 125
EXPECTED=$(( HOURS * 2 * 60 / INTERVAL ))
fl_sim_start --time-scale 0 --max-seconds $((LIMIT + 600))
python3 "$ROOT/scripts/faults_check.py" start "$FL_SIM_PORT" "$FL_KEY" $((INTERVAL * 60)) $((HOURS * 3600)) \
    $((HOURS * 3600)) 1 125 || fl_die "the stand did not take the order"
fl_write_ini 100 5000 2000
fl_client_start
sleep 2
cp "$FL_INI" "$FL_RUN/ini.reference"
LOGDIR="$FL_RUN/ZARV/Gemeinsame Dateien"
fl_sim_ctl "timescale $SCALE" >/dev/null
fl_log "run of 2 x $HOURS stand hours, a record every $INTERVAL stand minutes (~$EXPECTED), time scale $SCALE"

SAMPLES=$FL_RUN/samples.csv
echo "sec,stand_records,stored,rss_kb,fds,log_bytes,spool_bytes,stand_status" > "$SAMPLES"
dir_bytes() { du -sb "$1" 2>/dev/null | cut -f1; }
spool_max=0
while :; do
    now=$(( $(date +%s) - START ))
    fl_client_alive || { fl_log "the client ended during the run: $(tail -5 "$FL_CLIENT_OUT")"; break; }
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$FL_CLIENT_PID/status")
    fds=$(ls "/proc/$FL_CLIENT_PID/fd" 2>/dev/null | wc -l)
    st=$(fl_sim_ctl status)
    records=$(tr ' ' '\n' <<< "$st" | sed -n 's/^records=//p')
    sstatus=$(tr ' ' '\n' <<< "$st" | sed -n 's/^status=//p')
    ord=$(fl_order_state)
    stored=${ord%%|*}
    logb=$(dir_bytes "$LOGDIR")
    spool=$(stat -c %s "$FL_DATA/Messdaten.spool" 2>/dev/null || echo 0)
    [ "$spool" -gt "$spool_max" ] && spool_max=$spool
    echo "$now,$records,$stored,$rss,$fds,${logb:-0},$spool,$sstatus" >> "$SAMPLES"
    if [ "$sstatus" = 7 ] && [ -n "$stored" ] && [ "$stored" = "$records" ]; then break; fi
    [ "$now" -lt "$LIMIT" ] || { fl_log "the run did not end within $LIMIT s"; break; }
    sleep 5
done
RUN_SECONDS=$(( $(date +%s) - START ))
caught=no
fl_wait_caught_up 60 && caught=yes
sleep 1
fl_client_stop
[ "$FL_CLIENT_RC" = 0 ] || { fl_log "the client ended with $FL_CLIENT_RC on SIGTERM"; caught=no; }
fl_check "endurance run" "$caught" "Versuch beendet"
RECORDS_OK=$FL_OK

# The evaluation program loads the run: typed into its order field on a display of its own.
AUSW_SECONDS=-
AUSW_SHOT=$FL_RUN/ZARVAusw.png
DISP=:$(( 70 + RANDOM % 200 ))
Xvfb "$DISP" -screen 0 1600x1000x24 -nolisten tcp > "$FL_RUN/xvfb.out" 2>&1 &
XVFB_PID=$!
sleep 2
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
(
    cd "$FL_STATION" || exit 1
    exec "${FL_AS[@]}" env -u ISC_USER -u ISC_PASSWORD -u FIREBIRD HOME="$FL_RUN" DISPLAY="$DISP" \
        XDG_RUNTIME_DIR="$FL_RUNTIME" ZARV_MESSAGEBOX_ANSWER=Ignore "$BUILD_DIR/evaluation/ZARVAusw"
) > "$FL_RUN/ausw.out" 2>&1 &
AUSW_PID=$!
WIN=
for _ in $(seq 120); do
    WIN=$(DISPLAY=$DISP xdotool search --onlyvisible --pid "$AUSW_PID" 2>/dev/null | tail -1)
    [ -n "$WIN" ] && break
    sleep 0.5
done
if [ -n "$WIN" ]; then
    # Idle after start-up first, so that only the loading of the run is timed.
    idle_wait() {
        local last cur same=0 t
        last=$(cpu_ticks "$AUSW_PID")
        for t in $(seq 1200); do
            sleep 0.1
            cur=$(cpu_ticks "$AUSW_PID")
            if [ "$cur" = "$last" ]; then same=$((same + 1)); else same=0; fi
            last=$cur
            [ "$same" -ge 10 ] && return 0
        done
        return 1
    }
    idle_wait
    DISPLAY=$DISP xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    # The order field is the editable combo box at the top of the left panel.
    DISPLAY=$DISP import -window root "$FL_RUN/ZARVAusw-start.png" 2>/dev/null
    eval "$(DISPLAY=$DISP xdotool getwindowgeometry --shell "$WIN")"
    DISPLAY=$DISP xdotool mousemove --window "$WIN" ${AUSW_FIELD_X:-90} ${AUSW_FIELD_Y:-60} click 1
    sleep 0.3
    DISPLAY=$DISP xdotool key --window "$WIN" ctrl+a
    DISPLAY=$DISP xdotool type --window "$WIN" "DAUER-2000"
    t0=$(date +%s%N)
    DISPLAY=$DISP xdotool key --window "$WIN" Return
    # Busy for at least a moment, then idle for a second.
    sleep 0.2
    idle_wait
    t1=$(date +%s%N)
    AUSW_SECONDS=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e9 - 1.0 }')
    DISPLAY=$DISP import -window root "$AUSW_SHOT" 2>/dev/null
else
    fl_log "ZARVAusw showed no window: $(tail -5 "$FL_RUN/ausw.out")"
fi
kill -TERM "$AUSW_PID" 2>/dev/null
AUSW_PID=

python3 - "$SAMPLES" "$RUN_SECONDS" "$EXPECTED" "$spool_max" "$AUSW_SECONDS" "$RECORDS_OK" "$LIMIT" <<'PY'
import csv, sys
samples, run_s, expected, spool_max, ausw, records_ok, limit = sys.argv[1:]
rows = [r for r in csv.DictReader(open(samples))]
if len(rows) < 4:
    print("too few samples"); sys.exit(1)
def num(r, k):
    try: return int(r[k])
    except ValueError: return 0
n = len(rows)
tenth = rows[max(1, n // 10)]
last = rows[-1]
def avg(rs, k): return sum(num(r, k) for r in rs) / len(rs)
base_rss = avg(rows[max(1, n // 10):max(1, n // 10) + 3], "rss_kb")
end_rss = avg(rows[-3:], "rss_kb")
peak_rss = max(num(r, "rss_kb") for r in rows[n // 10:])
base_fd = num(tenth, "fds")
end_fd = num(last, "fds")
peak_fd = max(num(r, "fds") for r in rows[n // 10:])
stored = num(last, "stored")
log_b = num(last, "log_bytes")
print()
print("samples (every ~5 s, a tenth of them):")
print("%6s %8s %8s %9s %5s %10s %8s" % ("s", "stand", "stored", "rss kB", "fds", "log B", "spool B"))
for r in rows[::max(1, n // 10)] + [last]:
    print("%6s %8s %8s %9s %5s %10s %8s" % (r["sec"], r["stand_records"], r["stored"], r["rss_kb"], r["fds"],
                                           r["log_bytes"], r["spool_bytes"]))
growth_rss = (end_rss - base_rss) / base_rss * 100 if base_rss else 0
growth_peak = (peak_rss - base_rss) / base_rss * 100 if base_rss else 0
growth_fd = (end_fd - base_fd) / base_fd * 100 if base_fd else 0
ok = lambda b: "ok" if b else "MISSED"
results = [
    ("whole run (s)", run_s, "<= %s" % limit, int(run_s) <= int(limit)),
    ("records stored", stored, ">= %s" % expected, stored >= int(expected)),
    ("every sent record once, count, status", records_ok, "yes", records_ok == "yes"),
    ("RSS at a tenth / end (kB)", "%.0f / %.0f (%+.1f %%, peak %+.1f %%)" % (base_rss, end_rss, growth_rss, growth_peak), "< +5 %", growth_rss < 5),
    ("open files at a tenth / end", "%d / %d (peak %d)" % (base_fd, end_fd, peak_fd), "< +5 %", growth_fd < 5),
    ("log files (bytes, per record)", "%d, %.0f" % (log_b, log_b / max(1, stored)), "< 2000 B/record", log_b / max(1, stored) < 2000),
    ("spool file, largest / at the end (B)", "%s / %s" % (spool_max, last["spool_bytes"]), "< 100000 / 0", int(spool_max) < 100000 and num(last, "spool_bytes") == 0),
    ("ZARVAusw loads the run (s)", ausw, "< 10", ausw != "-" and float(ausw) < 10),
]
print()
print("%-40s %-42s %-16s %s" % ("figure", "value", "goal", "verdict"))
for name, value, goal, good in results:
    print("%-40s %-42s %-16s %s" % (name, value, goal, ok(good)))
sys.exit(0 if all(r[3] for r in results) else 1)
PY
VERDICT=$?
printf '%s\n' "${FL_TABLE[@]}" | sed 's/^/check: /'
echo "screenshot of the evaluation program: $AUSW_SHOT"
exit $VERDICT
