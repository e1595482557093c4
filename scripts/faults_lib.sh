# Shared parts of scripts/faults.sh and scripts/endurance.sh: a station folder for one run, the stand
# simulator with its control lines, the real ZARVClient run as an operator who is not root, the database
# (embedded file or a Firebird server of the run's own) and the checks of what reached it.
#
# Sourced, not run. Needs ROOT (the source tree) and BUILD_DIR (the build folder) set by the caller.
# shellcheck shell=bash

FL_STATUS_NAMES=("Angelegt" "Freigegeben" "Test aktiv" "Vorlauf aktiv" "Versuch Positiv" "Versuch Negativ"
                 "Versuch gestoppt" "Versuch beendet" "Temperatur-Kennlinie" "Übertragungs-Kennlinie")

fl_log() { printf '%s %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
fl_die() { fl_log "FAILED: $*"; exit 1; }

# The operator: the user who runs the script, or nobody (in the group firebird) when that is root, so that
# the rights of a folder mean what they mean to an operator.
fl_operator_setup() {
    FL_AS=()
    if [ "$(id -u)" -eq 0 ]; then
        local fbgid
        fbgid=$(getent group firebird | cut -d: -f3) || fl_die "no group firebird (the Firebird package makes it)"
        FL_AS=(setpriv --reuid=65534 --regid=65534 "--groups=$fbgid")
        FL_OPERATOR=nobody # shellcheck disable=SC2034
    else
        FL_OPERATOR=$(id -un)
    fi
}
fl_as() { "${FL_AS[@]}" "$@"; }
fl_hand_to_operator() { [ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$@"; }

# fl_setup RUNDIR MODE(embedded|server): the station folder RUNDIR/ZARV/Bin (AppPath), its database with one
# released order, and for MODE server a private Firebird server on a free port.
fl_setup() {
    FL_RUN=$1
    FL_MODE=$2
    fl_operator_setup
    rm -rf "$FL_RUN"
    mkdir -p "$FL_RUN"
    chmod 755 "$FL_RUN"
    FL_STATION=$FL_RUN/ZARV/Bin
    FL_CONFIG=$FL_STATION/Config
    FL_DATA=$FL_STATION/Data
    FL_INI=$FL_CONFIG/QUENDRIX.INI
    FL_RUNTIME=$FL_RUN/runtime
    mkdir -p "$FL_CONFIG" "$FL_DATA" "$FL_RUNTIME"
    chmod 700 "$FL_RUNTIME"
    FL_SIM_LOG=$FL_RUN/stand-commands.log
    FL_SIM_RECORDS=$FL_RUN/stand-records.log
    FL_SIM_STATE=$FL_RUN/stand.json
    FL_SIM_OUT=$FL_RUN/standsim.out
    FL_CLIENT_OUT=$FL_RUN/client.out
    FL_ROWS=$FL_RUN/rows.txt
    FL_CLIENT_PID=
    FL_SIM_PID=
    FL_FBDIR=
    FL_PASS_LOST=0
    FL_PASS_GAPS=0
    if [ "$FL_MODE" = server ]; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        FL_SUDO=$sudo
        FL_FBDIR=$(mktemp -d /tmp/zarv-faults-fb.XXXXXX)
        chmod 755 "$FL_FBDIR"
        FL_FBPORT=$(fl_free_port)
        $sudo bash "$ROOT/tools/firebird/fbserver.sh" start "$FL_FBDIR" "$FL_FBPORT" >&2 ||
            fl_die "the Firebird server did not start"
        # shellcheck disable=SC1091
        FL_FBENV=$($sudo cat "$FL_FBDIR/env")
        FL_ISC_PASSWORD=$(printf '%s\n' "$FL_FBENV" | sed -n 's/^export ISC_PASSWORD=//p')
        FL_DB=127.0.0.1/$FL_FBPORT:$FL_FBDIR/data/faults.fdb
        ISC_USER=SYSDBA ISC_PASSWORD=$FL_ISC_PASSWORD bash "$ROOT/database/schema/create_database.sh" "$FL_DB" >&2 ||
            fl_die "cannot create $FL_DB"
    else
        FL_DB=$FL_DATA/ZARV812.fdb
        bash "$ROOT/database/schema/create_database.sh" "$FL_DB" >&2 || fl_die "cannot create $FL_DB"
    fi
    fl_hand_to_operator "$FL_RUN"
}

fl_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# isql on the run's database, as the operator for the embedded file (the programs' engine set-up and lock
# folder), with the server's user and password on the server. SQL on standard input.
fl_isql() {
    if [ "$FL_MODE" = server ]; then
        ISC_USER=SYSDBA ISC_PASSWORD=$FL_ISC_PASSWORD isql-fb -q "$FL_DB"
    else
        fl_as env -u ISC_USER -u ISC_PASSWORD -u FIREBIRD HOME="$FL_RUN" \
            bash "$ROOT/tools/firebird/zarv-engine.sh" isql-fb -q "$FL_DB"
    fi
}

# fl_create_order NUMBER DAUER_POS_H DAUER_NEG_H INTERVAL_MIN REGULATION T_SOLL: sets FL_KEY.
fl_create_order() {
    local nr=$1 pos=$2 neg=$3 interval=$4 reg=$5 tsoll=$6
    fl_isql >&2 <<SQL || fl_die "cannot insert the order"
INSERT INTO AUFTRAEGE (VERSUCHSNR, TEILENR, BAUTEILTYP, BEZEICHNUNG, STATUS, DATUM, BEDIENER, KOMMENTAR,
  SPEICHERFREQ, DAUER_POS, DAUER_NEG, RESTZEIT_POS, RESTZEIT_NEG, ANZAHLDATENSAETZE, TEMPREGELUNG_AKTIV,
  T_SOLL, T_MAX, U_SOLL, I_MAX_POS, I_MAX_NEG,
  BT01, BT02, BT03, BT04, BT05, BT06, BT07, BT08, BT09, BT10, BT11, BT12, BT13, BT14, BT15, BT16, BT17, BT18)
VALUES ('$nr', 'T-4711', 2, 'Dauerlauf', 'Freigegeben', CURRENT_DATE, 'Schicht A', 'Fehlerlauf',
  $interval, $pos, $neg, $pos, $neg, 0, $reg, $tsoll, 150, 600, 100, 100,
  'IGBT-01', 'IGBT-02', 'IGBT-03', 'IGBT-04', 'IGBT-05', 'IGBT-06', 'IGBT-07', 'IGBT-08', 'IGBT-09',
  'IGBT-10', 'IGBT-11', 'IGBT-12', 'IGBT-13', 'IGBT-14', 'IGBT-15', 'IGBT-16', 'IGBT-17', 'IGBT-18');
COMMIT;
SQL
    FL_KEY=$(printf "SET HEADING OFF;\nSELECT AUFTRAGKEY FROM AUFTRAEGE WHERE VERSUCHSNR = '%s';\n" "$nr" |
             fl_isql | tr -d ' \r' | grep -E '^[0-9]+$' | head -1)
    [ -n "$FL_KEY" ] || fl_die "the order $nr has no key"
}

# The stand simulator, controlled through a FIFO on its standard input. fl_sim_start OPTIONS...: the first
# start picks a free port (FL_SIM_PORT); a restart reuses port, state file and logs.
fl_sim_start() {
    [ -p "$FL_RUN/standsim.ctl" ] || mkfifo "$FL_RUN/standsim.ctl"
    # Held open for writing by this shell, so the simulator never sees the end of its input.
    exec {FL_SIM_FD}<>"$FL_RUN/standsim.ctl"
    local port=${FL_SIM_PORT:-0}
    : > "$FL_SIM_OUT"
    "$BUILD_DIR/tools/standsim/standsim" --port "$port" --state-file "$FL_SIM_STATE" \
        --log-commands "$FL_SIM_LOG" --log-records "$FL_SIM_RECORDS" --max-seconds 3600 "$@" \
        < "$FL_RUN/standsim.ctl" > "$FL_SIM_OUT" 2>&1 &
    FL_SIM_PID=$!
    local i
    for i in $(seq 100); do
        grep -q '^LISTENING' "$FL_SIM_OUT" 2>/dev/null && break
        kill -0 "$FL_SIM_PID" 2>/dev/null || fl_die "standsim ended: $(cat "$FL_SIM_OUT")"
        sleep 0.1
    done
    FL_SIM_PORT=$(sed -n 's/^LISTENING //p' "$FL_SIM_OUT" | head -1)
    [ -n "$FL_SIM_PORT" ] || fl_die "standsim did not listen"
    FL_SIM_ARGS=("$@")
}
fl_sim_restart() { fl_sim_start "${FL_SIM_ARGS[@]}"; }
fl_sim_kill() {
    [ -n "$FL_SIM_PID" ] || return 0
    kill -KILL "$FL_SIM_PID" 2>/dev/null || true
    wait "$FL_SIM_PID" 2>/dev/null || true
    FL_SIM_PID=
}
# One control line; prints its answer.
fl_sim_ctl() {
    local before i
    before=$(wc -l < "$FL_SIM_OUT")
    printf '%s\n' "$1" >&"$FL_SIM_FD"
    for i in $(seq 100); do
        if [ "$(wc -l < "$FL_SIM_OUT")" -gt "$before" ]; then
            sed -n "$((before + 1))p" "$FL_SIM_OUT"
            return 0
        fi
        sleep 0.05
    done
    return 1
}
# fl_sim_field NAME: one field of the status line.
fl_sim_field() { fl_sim_ctl status | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# The client's settings before its first start: the stand on this machine, the run's own port, the polling
# of the run and, on a server, the database there.
fl_write_ini() {
    local statusfreq=$1 timeout=$2 reconnect=$3
    {
        printf '[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=%s\r\nStatusFrequenz=%s\r\nTimeout=%s\r\nReconnect_after=%s\r\n' \
            "$FL_SIM_PORT" "$statusfreq" "$timeout" "$reconnect"
        if [ "$FL_MODE" = server ]; then
            printf '[PATH]\r\nServer name=%s\r\nDatabase User=SYSDBA\r\n' "$FL_DB"
        fi
    } > "$FL_INI"
    fl_hand_to_operator "$FL_INI"
}

fl_client_start() {
    (
        cd "$FL_STATION" || exit 1
        if [ "$FL_MODE" = server ]; then export ISC_PASSWORD=$FL_ISC_PASSWORD; else unset ISC_PASSWORD; fi
        unset FIREBIRD ISC_USER
        exec "${FL_AS[@]}" env HOME="$FL_RUN" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$FL_RUNTIME" \
            ZARV_MESSAGEBOX_ANSWER=Ignore "$BUILD_DIR/client/ZARVClient"
    ) >> "$FL_CLIENT_OUT" 2>&1 &
    FL_CLIENT_PID=$!
    sleep 1
    kill -0 "$FL_CLIENT_PID" 2>/dev/null || fl_die "ZARVClient did not start: $(tail -5 "$FL_CLIENT_OUT")"
}
fl_client_alive() { [ -n "$FL_CLIENT_PID" ] && kill -0 "$FL_CLIENT_PID" 2>/dev/null; }
fl_client_kill() {
    kill -KILL "$FL_CLIENT_PID" 2>/dev/null || true
    wait "$FL_CLIENT_PID" 2>/dev/null || true
    FL_CLIENT_PID=
}
# SIGKILL at a moment when no record is on its way: every record the stand handed out is stored (waits at
# most $1 s for that, then kills anyway). The stand hands a record out once only, so a kill between its reply
# and the commit loses that one record by design (README); on a loaded machine that window grows from a few
# ms to tens of ms, and a kill landing in it would say nothing about whether the client survives the kill.
fl_client_kill_between_records() {
    local limit=${1:-20} t0 records delivered st
    t0=$(date +%s)
    while [ $(( $(date +%s) - t0 )) -lt "$limit" ]; do
        records=$(fl_sim_field records)
        delivered=$(fl_sim_field delivered)
        st=$(fl_order_state)
        if [ -n "$records" ] && [ "$records" = "$delivered" ] && [ "${st%%|*}" = "$delivered" ]; then
            break
        fi
        sleep 0.05
    done
    fl_client_kill
}
# SIGTERM, as an operator's session ending; sets FL_CLIENT_RC to its exit code ("hung" when it did not end).
fl_client_stop() {
    FL_CLIENT_RC=none
    [ -n "$FL_CLIENT_PID" ] || return 0
    kill -TERM "$FL_CLIENT_PID" 2>/dev/null || true
    local i
    for i in $(seq 150); do kill -0 "$FL_CLIENT_PID" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$FL_CLIENT_PID" 2>/dev/null; then
        kill -KILL "$FL_CLIENT_PID" 2>/dev/null || true
        wait "$FL_CLIENT_PID" 2>/dev/null || true
        FL_CLIENT_RC=hung
    else
        wait "$FL_CLIENT_PID" 2>/dev/null && FL_CLIENT_RC=0 || FL_CLIENT_RC=$?
    fi
    FL_CLIENT_PID=
}

# The order's count and status and the count of its rows: "ANZ|STATUS|ROWS|LASTSTATUS".
fl_order_state() {
    printf "SET HEADING OFF;\nSELECT 'ORD|' || ANZAHLDATENSAETZE || '|' || TRIM(STATUS) || '|' || (SELECT COUNT(*) FROM MESSDATEN M WHERE M.AUFTRAGKEY = A.AUFTRAGKEY) || '|' || COALESCE((SELECT TRIM(STATUS) FROM MESSDATEN M WHERE M.AUFTRAGKEY = A.AUFTRAGKEY AND M.SATZNR = (SELECT MAX(SATZNR) FROM MESSDATEN N WHERE N.AUFTRAGKEY = A.AUFTRAGKEY)), '-') FROM AUFTRAEGE A WHERE AUFTRAGKEY = %s;\n" "$FL_KEY" |
        fl_isql 2>/dev/null | tr -d '\r' | sed -n 's/^ORD|//p' | sed 's/ *$//' | head -1
}

# Stand time held still, then waits (at most $1 s) until the client holds every record the stand has and
# its order says so. 0 when it did.
fl_wait_caught_up() {
    local limit=$1 t0 records delivered st anz
    t0=$(date +%s)
    fl_sim_ctl "timescale 0" >/dev/null
    while :; do
        records=$(fl_sim_field records)
        delivered=$(fl_sim_field delivered)
        st=$(fl_order_state)
        anz=${st%%|*}
        if [ -n "$records" ] && [ "$records" = "$delivered" ] && [ "$anz" = "$records" ] &&
           [ ! -s "$FL_DATA/Messdaten.spool" ] && [ ! -e "$FL_DATA/Messdaten.auftrag" ]; then
            return 0
        fi
        [ $(( $(date +%s) - t0 )) -lt "$limit" ] || return 1
        sleep 0.5
    done
}

# fl_check LABEL CAUGHT [STATUS]: compares what the stand sent with MESSDATEN, the order row and the settings
# file; appends a row to FL_TABLE and sets FL_LOST (records lost since the last check of the run) and FL_OK.
fl_check() {
    local label=$1 caught=$2 figures st anz ostatus rows last digit countok statusok ini iniok
    printf "SET HEADING OFF;\nSELECT SATZNR, TEMP, I01 FROM MESSDATEN WHERE AUFTRAGKEY = %s ORDER BY SATZNR;\n" "$FL_KEY" |
        fl_isql > "$FL_ROWS" 2>&1 || true
    figures=$(python3 "$ROOT/scripts/faults_check.py" records "$FL_SIM_RECORDS" "$FL_ROWS")
    st=$(fl_order_state)
    IFS='|' read -r anz ostatus rows last <<< "$st"
    fl_log "$label: $figures order=$st"
    local sent lost dup gaps max unknown wrong
    sent=$(sed -n 's/.*\bsent=\([0-9]*\).*/\1/p' <<< "$figures")
    lost=$(sed -n 's/.*\blost=\([0-9]*\).*/\1/p' <<< "$figures")
    dup=$(sed -n 's/.*\bduplicates=\([0-9]*\).*/\1/p' <<< "$figures")
    gaps=$(sed -n 's/.*\bgaps=\([0-9]*\).*/\1/p' <<< "$figures")
    max=$(sed -n 's/.*\bmax=\([0-9]*\).*/\1/p' <<< "$figures")
    unknown=$(sed -n 's/.*\bunknown=\([0-9]*\).*/\1/p' <<< "$figures")
    wrong=$(sed -n 's/.*\bwrong=\([0-9]*\).*/\1/p' <<< "$figures")
    countok=no
    [ -n "$anz" ] && [ "$anz" = "$max" ] && countok=yes
    statusok=no
    digit=${last#S}
    if [[ "$digit" =~ ^[0-9]$ ]] && [ "$ostatus" = "${FL_STATUS_NAMES[$digit]}" ]; then statusok=yes; fi
    if [ -n "${3:-}" ] && [ "$ostatus" != "$3" ]; then statusok=no; fi
    ini=$(python3 "$ROOT/scripts/faults_check.py" ini "$FL_INI" "$FL_SIM_PORT" "$FL_RUN/ini.reference" 2>&1) &&
        iniok=yes || iniok=no
    [ "$iniok" = yes ] || fl_log "$label: $ini"
    FL_LOST=$((lost - FL_PASS_LOST))
    local newgaps=$((gaps - FL_PASS_GAPS))
    FL_PASS_LOST=$lost
    FL_PASS_GAPS=$gaps
    FL_OK=no
    if [ "$FL_LOST" = 0 ] && [ "$dup" = 0 ] && [ "$unknown" = 0 ] && [ "$wrong" = 0 ] && [ "$countok" = yes ] &&
       [ "$statusok" = yes ] && [ "$iniok" = yes ] && [ "$caught" = yes ]; then
        FL_OK=yes
    fi
    FL_TABLE+=("$(printf '%-50s %-8s %6s %6s %5s %4s %8s %-9s %-17s %-4s %-6s' "$label" "$FL_OK" "$sent" "$rows" \
        "$FL_LOST" "$dup" "$((newgaps - FL_LOST))" "$countok($anz)" "$statusok(${ostatus:0:12})" "$iniok" "$caught")")
}

fl_table_header() {
    printf '%-50s %-8s %6s %6s %5s %4s %8s %-9s %-17s %-4s %-6s\n' "fault" "survived" "sent" "rows" "lost" \
        "dup" "not-sent" "count" "status" "ini" "caught"
}

fl_cleanup() {
    [ -n "${FL_CLIENT_PID:-}" ] && kill -KILL "$FL_CLIENT_PID" 2>/dev/null
    [ -n "${FL_SIM_PID:-}" ] && kill -KILL "$FL_SIM_PID" 2>/dev/null
    if [ -n "${FL_FBDIR:-}" ]; then
        ${FL_SUDO:-} bash "$ROOT/tools/firebird/fbserver.sh" stop "$FL_FBDIR" >/dev/null 2>&1 || true
        ${FL_SUDO:-} rm -rf "$FL_FBDIR"
    fi
    [ -n "${FL_RUN:-}" ] && chmod -R u+w "$FL_RUN" 2>/dev/null
    return 0
}
