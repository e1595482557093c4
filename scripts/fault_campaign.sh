#!/usr/bin/env bash
# A randomized fault campaign against the real programs: the stand simulator runs a registered and started
# order, the real ZARVClient (as an operator who is not root, under QT_QPA_PLATFORM=offscreen, the stand
# at 127.0.0.1) records it through a TCP proxy of our own (scripts/fault_proxy.py), and faults drawn from
# a seeded generator hit the run one after the other:
#
#   on the wire (the proxy): a reset, replies split into bytes, two replies in one packet, a reply held past
#   Timeout, a reply cut off, a garbage burst between replies, a stray well-formed D frame (of another
#   order, of the next record, 200 records ahead);
#   processes: the client killed (SIGKILL) or ended (SIGTERM) and started again, the stand killed (SIGKILL)
#   and started again with its state, the stand stopped (SIGSTOP) for longer than Timeout;
#   the database: a row of the order held by another program; on the embedded file the file made
#   unreachable while the client starts again; on a server the server stopped and started again, also
#   with a client restart meanwhile.
#
# At the end the stand is let catch up, the client ended, and every record the stand handed out (the
# proxy's log of the stand's side) is compared field by field with MESSDATEN (scripts/
# fault_campaign_check.py): lost, untrue, duplicated, with the inherent wire and kill losses counted apart.
#
#   scripts/fault_campaign.sh [--faults N] [--mode embedded|server|both] [--seed S] [--build-dir DIR]
#                             [--run-dir DIR] [--keep]
#   The seed is printed; ZARV_FAULT_SEED sets it as --seed does. Defaults: 200 faults, both modes (the
#   long campaign); the test suite runs --faults 40 --mode embedded.
#
# Needs root (or sudo) for the operator who is not root and for a Firebird server of its own, python3.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$(pwd)
BUILD_DIR=$ROOT/build
RUN_BASE=$ROOT/run/fault-campaign
FAULTS=200
MODE=both
SEED=${ZARV_FAULT_SEED:-}
KEEP=0
while [ $# -gt 0 ]; do
    case "$1" in
        --faults) FAULTS=$2; shift ;;
        --mode) MODE=$2; shift ;;
        --seed) SEED=$2; shift ;;
        --build-dir) BUILD_DIR=$(cd "$2" && pwd); shift ;;
        --run-dir) RUN_BASE=$2; shift ;;
        --keep) KEEP=1 ;;
        *) echo "usage: $0 [--faults N] [--mode embedded|server|both] [--seed S] [--build-dir DIR] [--run-dir DIR] [--keep]" >&2
           exit 2 ;;
    esac
    shift
done
[ -n "$SEED" ] || SEED=$(( $(date +%s) % 100000 ))
# shellcheck source=scripts/faults_lib.sh
. "$ROOT/scripts/faults_lib.sh"
for exe in "$BUILD_DIR/client/ZARVClient" "$BUILD_DIR/tools/standsim/standsim"; do
    [ -x "$exe" ] || fl_die "$exe is not built (bash scripts/build.sh)"
done
command -v python3 >/dev/null || fl_die "python3 is missing"
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
    echo "skipped: needs root or sudo (an operator who is not root, a Firebird server of its own)" >&2
    exit 77
fi
case "$MODE" in
    embedded) MODES=(embedded) ;;
    server) MODES=(server) ;;
    both) MODES=(embedded server) ;;
    *) fl_die "mode $MODE: embedded, server or both" ;;
esac
if [[ " ${MODES[*]} " == *" server "* ]] && [ ! -x /usr/sbin/firebird ]; then
    fl_die "firebird3.0-server is not installed (tools/firebird/fbserver.sh install)"
fi

echo "fault campaign: seed $SEED (ZARV_FAULT_SEED=$SEED repeats it), $FAULTS faults per pass, ${MODES[*]}"
RANDOM=$SEED
SCALE=120          # stand seconds per second: with a storage interval of a minute, two records a second
STATUSFREQ=100
TIMEOUT=1500
RECONNECT=500
# Each phase of the order lasts longer than the campaign takes (about four seconds a fault), so the stand
# records all through it.
HOURS=$((4 + FAULTS / 10))
PROXY_PID=
ROW_HOLDER_PID=
trap 'campaign_cleanup' EXIT

campaign_cleanup() {
    [ -n "$ROW_HOLDER_PID" ] && kill -KILL "$ROW_HOLDER_PID" 2>/dev/null
    [ -n "$PROXY_PID" ] && kill -KILL "$PROXY_PID" 2>/dev/null
    [ -n "${FL_SIM_PID:-}" ] && kill -CONT "$FL_SIM_PID" 2>/dev/null
    fl_cleanup
}

# One control line to the proxy.
proxy() {
    python3 - "$PROXY_CTL" "$*" <<'PY'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5) as s:
    s.sendall((sys.argv[2] + "\n").encode())
    s.recv(16)
PY
}

proxy_start() {
    PROXY_PORT=$(fl_free_port)
    PROXY_CTL=$(fl_free_port)
    python3 "$ROOT/scripts/fault_proxy.py" "$PROXY_PORT" "$FL_SIM_PORT" "$PROXY_CTL" "$FL_RUN/proxy.log" \
        > "$FL_RUN/proxy.out" 2>&1 &
    PROXY_PID=$!
    local i
    for i in $(seq 50); do grep -q '^PROXY' "$FL_RUN/proxy.out" 2>/dev/null && return 0; sleep 0.1; done
    fl_die "the proxy did not start: $(cat "$FL_RUN/proxy.out")"
}

kill_log() { printf '%s %s\n' "$(date +%s.%N)" "$1" >> "$FL_RUN/kills.log"; }

# Another program holds the order's row for $1 s (an update it neither commits nor rolls back meanwhile).
hold_row() {
    local seconds=$1
    {
        printf "UPDATE AUFTRAEGE SET KOMMENTAR = 'gehalten' WHERE AUFTRAGKEY = %s;\n" "$FL_KEY"
        sleep "$seconds"
        printf "ROLLBACK;\n"
    } | fl_isql > /dev/null 2>&1 &
    ROW_HOLDER_PID=$!
    sleep "$seconds"
    wait "$ROW_HOLDER_PID" 2>/dev/null
    ROW_HOLDER_PID=
}

server_stop() { $FL_SUDO bash "$ROOT/tools/firebird/fbserver.sh" stop "$FL_FBDIR" >&2; }
server_start() {
    $FL_SUDO bash "$ROOT/tools/firebird/fbserver.sh" start "$FL_FBDIR" "$FL_FBPORT" >&2 ||
        fl_die "the server did not start again"
}

FAULT_NAMES_EMBEDDED=(reset split pair delay cut garbage stray client-kill client-term stand-kill stand-stop
                      row-held file-gone)
FAULT_NAMES_SERVER=(reset split pair delay cut garbage stray client-kill client-term stand-kill stand-stop
                    row-held server-down server-down-restart)

# One fault drawn from the seeded generator (in this shell: the generator and the process ids live here);
# FAULT names what it did.
one_fault() {
    local names
    if [ "$FL_MODE" = server ]; then names=("${FAULT_NAMES_SERVER[@]}"); else names=("${FAULT_NAMES_EMBEDDED[@]}"); fi
    local what=${names[$((RANDOM % ${#names[@]}))]} n=$((1 + RANDOM % 3))
    FAULT=$what
    case "$what" in
        reset) proxy reset ;;
        split|pair|cut|garbage) proxy fault "$what" "$n" ;;
        delay) proxy fault delay 1 $((TIMEOUT + 300 + RANDOM % 1500)) ;;
        stray)
            local kinds=(other-key next ahead)
            proxy fault stray 1 "${kinds[$((RANDOM % 3))]}" ;;
        client-kill)
            kill_log sigkill; fl_client_kill; sleep $((1 + RANDOM % 2)); fl_client_start ;;
        client-term)
            kill_log sigterm; fl_client_stop
            [ "$FL_CLIENT_RC" = 0 ] || { fl_log "the client ended with $FL_CLIENT_RC on SIGTERM"; HUNG=$((HUNG + 1)); }
            fl_client_start ;;
        stand-kill)
            # Started again with its state, its clock running again at the campaign's pace.
            fl_sim_kill; sleep $((1 + RANDOM % 3)); fl_sim_restart
            fl_sim_ctl "timescale $SCALE" >/dev/null ;;
        stand-stop)
            kill -STOP "$FL_SIM_PID"; sleep $((2 + RANDOM % 3)); kill -CONT "$FL_SIM_PID" ;;
        row-held) hold_row $((2 + RANDOM % 5)) ;;
        file-gone)
            # The file unreachable for the operator while the client starts again: it records into its
            # spool until the file is back.
            chmod 000 "$FL_DB"
            kill_log sigkill; fl_client_kill; fl_client_start
            sleep $((2 + RANDOM % 4))
            chmod 660 "$FL_DB" ;;
        server-down) server_stop; sleep $((2 + RANDOM % 4)); server_start ;;
        server-down-restart)
            server_stop; sleep 1
            kill_log sigkill; fl_client_kill; fl_client_start
            sleep $((2 + RANDOM % 3)); server_start ;;
    esac
}

rows_of_run() {
    printf "SET HEADING OFF;\nSELECT '#R|' || AUFTRAGKEY || '|' || SATZNR || '|' || COALESCE(CAST(ZEITPUNKT AS VARCHAR(30)), '') || '|' || COALESCE(STATUS, '') || '|' || IIF(EREIGNIS IS NULL, 0, 1) || '|' || IIF(FEHLER IS NULL, 0, 1) || '|' || COALESCE(CAST(ZEIT_STD AS VARCHAR(40)), '') || '|' || COALESCE(CAST(TEMP AS VARCHAR(40)), '') || '|' || COALESCE(CAST(U1 AS VARCHAR(40)), '') || '|' || COALESCE(CAST(U2 AS VARCHAR(40)), '')%s FROM MESSDATEN ORDER BY AUFTRAGKEY, SATZNR;\n" \
        "$(for i in $(seq -w 1 18); do printf " || '|' || COALESCE(CAST(I%s AS VARCHAR(40)), '')" "$i"; done)" |
        fl_isql
}

RESULTS=()
ALL_OK=yes
HUNG=0

run_pass() {
    local mode=$1 n=$2
    fl_log "pass $n: $mode database, $FAULTS faults"
    fl_setup "$RUN_BASE/pass$n-$mode" "$mode"
    : > "$FL_RUN/kills.log"
    fl_create_order "KAMPAGNE-$n" "$HOURS" "$HOURS" 1 0 125
    fl_sim_start --time-scale 0
    python3 "$ROOT/scripts/faults_check.py" start "$FL_SIM_PORT" "$FL_KEY" 60 $((HOURS * 3600)) $((HOURS * 3600)) 0 125 ||
        fl_die "the stand did not take the order"
    proxy_start
    # The client reaches the stand through the proxy only.
    local port=$FL_SIM_PORT
    FL_SIM_PORT=$PROXY_PORT
    fl_write_ini "$STATUSFREQ" "$TIMEOUT" "$RECONNECT"
    FL_SIM_PORT=$port
    fl_client_start
    fl_sim_ctl "timescale $SCALE" >/dev/null
    sleep 3
    local i what counts=""
    declare -A count=()
    for i in $(seq "$FAULTS"); do
        one_fault
        what=$FAULT
        count[$what]=$(( ${count[$what]:-0} + 1 ))
        fl_log "fault $i/$FAULTS: $what"
        sleep "$((1 + RANDOM % 3))"
        fl_client_alive || { fl_log "the client is gone after $what"; ALL_OK=no; fl_client_start; }
    done
    for what in "${!count[@]}"; do counts+="$what=${count[$what]} "; done
    # Every fault healed: the stand's time held still until the client has what the stand holds.
    local caught=no
    fl_wait_caught_up 180 && caught=yes
    fl_client_stop
    [ "$FL_CLIENT_RC" = 0 ] || { fl_log "the client ended with $FL_CLIENT_RC on SIGTERM"; HUNG=$((HUNG + 1)); }
    rows_of_run > "$FL_RUN/rows.txt" 2>&1
    proxy quit
    wait "$PROXY_PID" 2>/dev/null
    PROXY_PID=
    local figures rc
    figures=$(python3 "$ROOT/scripts/fault_campaign_check.py" "$FL_RUN/proxy.log" "$FL_RUN/kills.log" \
              "$FL_RUN/rows.txt" $((HOURS * 2)))
    rc=$?
    fl_log "$mode: $figures"
    [ "$rc" -eq 0 ] && [ "$caught" = yes ] || ALL_OK=no
    RESULTS+=("$mode (seed $SEED): caught-up=$caught $(head -1 <<< "$figures")" "  faults: $counts")
    [ "$rc" -eq 0 ] || RESULTS+=("$(tail -n +2 <<< "$figures")")
    campaign_cleanup
    FL_CLIENT_PID=; FL_SIM_PID=; FL_FBDIR=
}

n=0
for mode in "${MODES[@]}"; do
    n=$((n + 1))
    run_pass "$mode" "$n"
done
echo
echo "Fault campaign (seed $SEED, $FAULTS faults per pass, $(date '+%Y-%m-%d %H:%M'))"
printf '%s\n' "${RESULTS[@]}"
[ "$HUNG" -eq 0 ] || { echo "client runs that did not end on SIGTERM: $HUNG"; ALL_OK=no; }
echo "goal (0 lost beyond inherent, 0 untrue, 0 duplicated) met: $ALL_OK"
[ "$KEEP" -eq 1 ] || [ "$ALL_OK" != yes ] || rm -rf "$RUN_BASE"
[ "$ALL_OK" = yes ]
