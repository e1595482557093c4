#!/usr/bin/env bash
# The faults an operator meets, on the real programs: the stand simulator runs an order that is registered
# and started at the stand, the real ZARVClient (as an operator who is not root, under
# QT_QPA_PLATFORM=offscreen) records it into the database, and one fault after the other hits the run:
#
#   the stand killed and restarted (with its state file), the stand silent longer than Timeout (hung, and
#   reading but not answering), the database server stopped and started, the client killed with SIGKILL
#   and started again, the settings folder read-only while the client restarts.
#
# After each fault the stand's time is held still until the client has caught up, and then: every record
# the stand sent (its --log-records file) is in MESSDATEN exactly once with its values, the order's
# ANZAHLDATENSAETZE and STATUS are right, the settings file parses (CR LF, whole lines, no section or key
# lost). Prints a table of the faults survived and the records lost; exit code 1 when one was not survived.
#
#   scripts/faults.sh            the full run: a pass on the embedded file and one on a Firebird server
#   scripts/faults.sh --short    one short pass on a server with every fault (the CI form, a few minutes)
#   options: --build-dir DIR (default build), --run-dir DIR (default run/faults), --keep (leave the run folder)
#
# Needs root or sudo for the private Firebird server (tools/firebird/fbserver.sh), python3 and setpriv.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$(pwd)
BUILD_DIR=$ROOT/build
RUN_BASE=$ROOT/run/faults
SHORT=0
KEEP=0
while [ $# -gt 0 ]; do
    case "$1" in
        --short) SHORT=1 ;;
        --build-dir) BUILD_DIR=$(cd "$2" && pwd); shift ;;
        --run-dir) RUN_BASE=$2; shift ;;
        --keep) KEEP=1 ;;
        *) echo "usage: $0 [--short] [--build-dir DIR] [--run-dir DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done
# shellcheck source=scripts/faults_lib.sh
. "$ROOT/scripts/faults_lib.sh"
for exe in "$BUILD_DIR/client/ZARVClient" "$BUILD_DIR/tools/standsim/standsim"; do
    [ -x "$exe" ] || fl_die "$exe is not built (bash scripts/build.sh)"
done
command -v python3 >/dev/null || fl_die "python3 is missing"
command -v isql-fb >/dev/null || fl_die "isql-fb is missing (firebird3.0-utils)"
# The server passes need root (directly or through sudo) and the Firebird server package; the short form
# (the test suite's) is skipped without them, exit code 77.
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
    [ "$SHORT" -eq 1 ] && { echo "skipped: needs root or sudo for a Firebird server of its own" >&2; exit 77; }
    fl_die "needs root or sudo for a Firebird server of its own"
fi
if [ ! -x /usr/sbin/firebird ]; then
    [ "$SHORT" -eq 1 ] && { echo "skipped: firebird3.0-server is not installed" >&2; exit 77; }
    fl_die "firebird3.0-server is not installed (tools/firebird/fbserver.sh install)"
fi

if [ "$SHORT" -eq 1 ]; then
    SCALE=120; STATUSFREQ=100; TIMEOUT=1500; RECONNECT=500; HOURS=1
    T_RUN=3; T_STAND_DEAD=3; T_SILENT=4; T_SERVER_DOWN=5; T_CLIENT_DEAD=2; T_READONLY=6; CATCH_UP=120
    PASSES=("server:stand-kill stand-hung server client-kill readonly")
else
    SCALE=60; STATUSFREQ=200; TIMEOUT=5000; RECONNECT=2000; HOURS=2
    T_RUN=10; T_STAND_DEAD=10; T_SILENT=12; T_SERVER_DOWN=15; T_CLIENT_DEAD=5; T_READONLY=20; CATCH_UP=300
    PASSES=("embedded:stand-kill stand-hung stand-silent client-kill readonly"
            "server:server client-kill server-client-kill stand-kill readonly")
fi

FL_TABLE=()
ALL_OK=yes
TOTAL_LOST=0
trap 'fl_cleanup' EXIT

# One fault, then the check after it.
fault() {
    local what=$1 label caught=no
    case "$what" in
        stand-kill)
            label="stand killed ${T_STAND_DEAD}s, restarted"
            fl_sim_kill; sleep "$T_STAND_DEAD"; fl_sim_restart ;;
        stand-hung)
            label="stand hung ${T_SILENT}s (Timeout ${TIMEOUT}ms)"
            fl_sim_ctl "hang on" >/dev/null; sleep "$T_SILENT"; fl_sim_ctl "hang off" >/dev/null ;;
        stand-silent)
            label="stand silent ${T_SILENT}s, no replies"
            fl_sim_ctl "silent on" >/dev/null; sleep "$T_SILENT"; fl_sim_ctl "silent off" >/dev/null ;;
        server)
            label="database server down ${T_SERVER_DOWN}s"
            $FL_SUDO bash "$ROOT/tools/firebird/fbserver.sh" stop "$FL_FBDIR" >&2
            sleep "$T_SERVER_DOWN"
            $FL_SUDO bash "$ROOT/tools/firebird/fbserver.sh" start "$FL_FBDIR" "$FL_FBPORT" >&2 ||
                fl_die "the server did not start again" ;;
        client-kill)
            label="client SIGKILL, ${T_CLIENT_DEAD}s, started"
            fl_client_kill_between_records; sleep "$T_CLIENT_DEAD"; fl_client_start ;;
        server-client-kill)
            label="server down, client SIGKILL meanwhile"
            $FL_SUDO bash "$ROOT/tools/firebird/fbserver.sh" stop "$FL_FBDIR" >&2
            sleep "$T_SERVER_DOWN"
            fl_client_kill
            fl_client_start
            sleep "$T_SERVER_DOWN"
            $FL_SUDO bash "$ROOT/tools/firebird/fbserver.sh" start "$FL_FBDIR" "$FL_FBPORT" >&2 ||
                fl_die "the server did not start again" ;;
        readonly)
            label="settings folder read-only, client restart"
            chmod 0555 "$FL_CONFIG"
            sleep $((T_READONLY / 2))
            fl_client_stop
            [ "$FL_CLIENT_RC" = 0 ] || fl_log "the client ended with $FL_CLIENT_RC on SIGTERM"
            fl_client_start
            sleep $((T_READONLY / 2))
            chmod 0755 "$FL_CONFIG" ;;
    esac
    fl_log "fault: $label"
    fl_wait_caught_up "$CATCH_UP" && caught=yes
    fl_check "$FL_MODE: $label" "$caught"
    [ "$FL_OK" = yes ] || ALL_OK=no
    TOTAL_LOST=$((TOTAL_LOST + ${FL_LOST:-0}))
    fl_sim_ctl "timescale $SCALE" >/dev/null
    sleep "$T_RUN"
}

run_pass() {
    local mode=$1 faults=$2 n=$3
    fl_log "pass $n: $mode database, faults: $faults"
    fl_setup "$RUN_BASE/pass$n-$mode" "$mode"
    fl_create_order "FAULT-$n" "$HOURS" "$HOURS" 1 0 125
    fl_sim_start --time-scale 0
    python3 "$ROOT/scripts/faults_check.py" start "$FL_SIM_PORT" "$FL_KEY" 60 $((HOURS * 3600)) $((HOURS * 3600)) 0 125 ||
        fl_die "the stand did not take the order"
    fl_write_ini "$STATUSFREQ" "$TIMEOUT" "$RECONNECT"
    fl_client_start
    fl_sim_ctl "timescale $SCALE" >/dev/null
    sleep "$T_RUN"
    cp "$FL_INI" "$FL_RUN/ini.reference"
    local caught=no
    fl_wait_caught_up "$CATCH_UP" && caught=yes
    fl_check "$mode: undisturbed start" "$caught"
    [ "$FL_OK" = yes ] || ALL_OK=no
    TOTAL_LOST=$((TOTAL_LOST + ${FL_LOST:-0}))
    fl_sim_ctl "timescale $SCALE" >/dev/null
    sleep "$T_RUN"
    local f
    for f in $faults; do fault "$f"; done
    # The rest of the run, faster, to its end at the stand.
    fl_sim_ctl "timescale $((SCALE * 4))" >/dev/null
    local t0
    t0=$(date +%s)
    while [ "$(fl_sim_field status)" != 7 ] && [ $(( $(date +%s) - t0 )) -lt "$CATCH_UP" ]; do sleep 1; done
    caught=no
    fl_wait_caught_up "$CATCH_UP" && caught=yes
    sleep 1
    fl_client_stop
    [ "$FL_CLIENT_RC" = 0 ] || { fl_log "the client ended with $FL_CLIENT_RC on SIGTERM"; caught=no; }
    fl_check "$mode: run ended, client ended (SIGTERM)" "$caught" "Versuch beendet"
    [ "$FL_OK" = yes ] || ALL_OK=no
    TOTAL_LOST=$((TOTAL_LOST + ${FL_LOST:-0}))
    if [ -s "$FL_DATA/Messdaten.rejected" ]; then
        fl_log "records put aside in $FL_DATA/Messdaten.rejected"
        ALL_OK=no
    fi
    fl_cleanup
    FL_CLIENT_PID=; FL_SIM_PID=; FL_FBDIR=
}

n=0
for pass in "${PASSES[@]}"; do
    n=$((n + 1))
    run_pass "${pass%%:*}" "${pass#*:}" "$n"
done

echo
echo "Faults of the recording client ($([ "$SHORT" -eq 1 ] && echo short || echo full) run, $(date '+%Y-%m-%d %H:%M'))"
fl_table_header
printf '%s\n' "${FL_TABLE[@]}"
echo "records lost: $TOTAL_LOST; every fault survived: $ALL_OK"
[ "$KEEP" -eq 1 ] || [ "$ALL_OK" != yes ] || rm -rf "$RUN_BASE"
[ "$ALL_OK" = yes ]
