#!/usr/bin/env bash
# The operator's part of the main job (started by scripts/demo.sh, as the operator user):
#   demo_station.sh RUN_DIR PORT MODE
# RUN_DIR holds ZARV/Bin (the three programs, the station's AppPath) and tools/ (the stand simulator, the
# engine wrapper, the schema). MODE "desktop": the programs open on $DISPLAY and the operator does the
# steps that are printed. MODE "drive": the steps are done through the real windows under Xvfb with
# xdotool (mouse clicks at the widgets' places, keys and typed text); a screenshot of every step, the
# exported files and the recorded rows are left in RUN_DIR/proof.
set -euo pipefail
[ -z "${ZARV_DEMO_TRACE:-}" ] || { PS4="+ \$(date +%T.%N) "; set -x; }
RUN_DIR=$1
PORT=$2
MODE=$3
TOOLS="$RUN_DIR/tools"
STATION="$RUN_DIR/ZARV/Bin"
DATA="$STATION/Data"
EXPORT="$STATION/Export"
DB="$DATA/ZARV812.fdb"
PROOF="$RUN_DIR/proof"
LOGS="$RUN_DIR/logs"
ORDER="DEMO-001"
# Stand seconds per real second. The demo order runs 1 h + 1 h with a record every stand minute, after the
# oven has heated from 25 °C to 125 °C (2 °C per stand minute): about 170 stand minutes, a minute here.
TIME_SCALE="${ZARV_DEMO_TIME_SCALE:-}"
TIME_SCALE="${TIME_SCALE:-180}"
SCREEN_W=1600
SCREEN_H=1000

mkdir -p "$STATION/Config" "$DATA" "$EXPORT" "$PROOF" "$LOGS" "$RUN_DIR/runtime"
chmod 700 "$RUN_DIR/runtime"
# The programs' single-instance locks live here, away from any other session of this user.
export XDG_RUNTIME_DIR="$RUN_DIR/runtime"
unset FIREBIRD ISC_USER ISC_PASSWORD

START=$(date +%s)
step() { printf '[%s +%3ss] %s\n' "$(date +%T)" "$(($(date +%s) - START))" "$*"; }

PIDS=()
cleanup() {
  local pid all=()
  exec 7>&- 2>/dev/null || true
  # The programs the strip started go too, also when the strip goes first.
  for pid in "${PIDS[@]}"; do
    all+=("$pid")
    for child in $(pgrep -P "$pid" 2>/dev/null || true); do all+=("$child"); done
  done
  for pid in "${all[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${all[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${all[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'echo "demo: interrupted" >&2; exit 130' INT TERM HUP

fail() {
  echo "demo: FAILED: $*" >&2
  if [ "$MODE" = drive ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$PROOF/failure.png" 2>/dev/null && echo "demo: the screen at that moment: $PROOF/failure.png" >&2
    local w
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      echo "demo:   window $w on screen: $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
  fi
  exit 1
}

# wait_until SECONDS DESCRIPTION COMMAND...: polls COMMAND every half second.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local end=$(($(date +%s) + seconds))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || fail "$what: not within ${seconds}s"
    sleep 0.5
  done
}
alive() { kill -0 "$1" 2>/dev/null; }

# ---- the database -------------------------------------------------------------------------------------
engine() { bash "$TOOLS/zarv-engine.sh" "$@"; }
sql() { printf 'SET HEADING OFF;\n%s\n' "$1" | engine isql-fb -q -user SYSDBA "$DB" 2>>"$LOGS/isql.err"; }
# The first value of a one-row query, blanks trimmed.
sql_value() { sql "$1" | sed 's/^ *//; s/ *$//' | grep -v '^$' | head -1 || true; }
order_value() { sql_value "SELECT $1 FROM AUFTRAEGE WHERE VERSUCHSNR = '$ORDER';"; }

step "Creating the database $DB"
ISQL=isql-fb engine bash "$TOOLS/create_database.sh" "$DB" || fail "the database could not be created"

# ---- the settings: the stand on 127.0.0.1 with the demo's port; every other key gets its default --------
{
  printf '[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=%s\r\nStatusFrequenz=100\r\nleft=0\r\ntop=40\r\n' "$PORT"
  # The evaluation window below the strip, with room for its three charts.
  printf '[FORMS]\r\nZARVAUSWERTUNG.bounds=0,40,%s,%s\r\n' "$SCREEN_W" "$SCREEN_H"
  # The station's chart settings: time stamps along the time axis, so the heating before phase 1 shows,
  # and value ranges for 600 V, 125 °C and some µA (the evaluation keeps its value axes at stored ranges;
  # a first start's are 0 to 10).
  printf '[CHARTSETTINGS]\r\nZeitspempel=ja\r\n'
  printf 'Axis_01low=-800\r\nAxis_01high=800\r\nAxis_01ticks=400\r\n'
  printf 'Axis_03low=0\r\nAxis_03high=150\r\nAxis_03ticks=25\r\n'
  printf 'Axis_05low=-20\r\nAxis_05high=20\r\nAxis_05ticks=5\r\n'
} >"$STATION/Config/QUENDRIX.INI"

# ---- the stand simulator, with a control channel for its status ------------------------------------------
mkfifo "$RUN_DIR/stand.ctl"
"$TOOLS/standsim" --port "$PORT" --time-scale "$TIME_SCALE" --state-file "$RUN_DIR/stand.json" \
  --log-commands "$LOGS/stand-commands.log" --max-seconds 14400 \
  <"$RUN_DIR/stand.ctl" >"$LOGS/standsim.out" 2>"$LOGS/standsim.err" &
PIDS+=($!)
SIM_PID=$!
exec 7>"$RUN_DIR/stand.ctl"
listening() { grep -q '^LISTENING' "$LOGS/standsim.out" 2>/dev/null || ! alive "$SIM_PID"; }
wait_until 10 "the stand simulator" listening
alive "$SIM_PID" || fail "the stand simulator did not start: $(cat "$LOGS/standsim.err")"
step "Stand simulator listening on 127.0.0.1:$PORT (time scale $TIME_SCALE)"

# stand_field NAME: one field of the simulator's status line (key, status, records, oven, connections ...).
stand_field() {
  local before
  before=$(grep -c '^OK status' "$LOGS/standsim.out" || true)
  echo status >&7
  for _ in $(seq 40); do
    [ "$(grep -c '^OK status' "$LOGS/standsim.out" || true)" -gt "$before" ] && break
    sleep 0.05
  done
  grep '^OK status' "$LOGS/standsim.out" | tail -1 | tr ' ' '\n' | sed -n "s/^$1=//p"
}

start_admin() {
  (cd "$STATION" && exec ./ZARVAdmin) >"$LOGS/ZARVAdmin.out" 2>&1 &
  ADMIN_PID=$!
  PIDS+=("$ADMIN_PID")
}

write_records() {
  local key
  key=$(order_value AUFTRAGKEY)
  [ -n "$key" ] || { echo "no order $ORDER in the database" >"$PROOF/records.txt"; return; }
  {
    echo "Order $ORDER (key $key) in $DB:"
    sql "SET HEADING ON; SELECT VERSUCHSNR, STATUS, TEMPREGELUNG_AKTIV, T_SOLL, SPEICHERFREQ, DAUER_POS, DAUER_NEG, RESTZEIT_POS, RESTZEIT_NEG, ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = $key;"
    echo "Its measurement records:"
    sql "SET HEADING ON; SELECT SATZNR, ZEITPUNKT, ZEIT_STD, SUBSTRING(EREIGNIS FROM 1 FOR 40) AS EREIGNIS, STATUS, TEMP, U1, U2, I01, I09, I18 FROM MESSDATEN WHERE AUFTRAGKEY = $key ORDER BY SATZNR;"
  } >"$PROOF/records.txt"
}

# ---- with a desktop: the operator does the steps -----------------------------------------------------------
if [ "$MODE" = desktop ]; then
  start_admin
  cat <<EOF
ZARVAdmin runs on $DISPLAY (the strip at the top of the screen). The stand simulator runs on 127.0.0.1:$PORT.
  1. "Vorgaben Messreihe": "Neuer Datensatz" (+), enter Versuch $ORDER, Bauteilart IGBT, Speicherfrequenz 1 min,
     Dauer 1 h + 1 h, I max 100 µA, U soll 600 V, T soll 125 °C, "Temp.regelung aktiv" ticked, device names in
     the channels 1 to 18; "Speichern", then "Diesen versuch freigeben", then "Formular schließen".
  2. "ZARV Client": pick $ORDER in "Versuch", "Versuch anmelden", then "Versuch starten/fortsetzen"; the oven
     heats to 125 °C, then the run counts its two phases down and the records arrive (about a minute).
  3. "Auswertung": pick $ORDER; the charts show the run. "Rohdaten": the records; "CSV Export", "XLS Export".
  4. "Ende" in the client, "Auswertung schließen", "Ende" in the strip. The recorded rows then go to run/proof/records.txt.
EOF
  while alive "$ADMIN_PID"; do sleep 1; done
  write_records
  step "Recorded rows: $PROOF/records.txt"
  exit 0
fi

# ---- without one: Xvfb, and the steps done through the windows ----------------------------------------------
for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"; done
Xvfb -displayfd 8 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp 8>"$RUN_DIR/display" 2>"$LOGS/Xvfb.err" &
PIDS+=($!)
XVFB_PID=$!
has_display() { [ -s "$RUN_DIR/display" ] || ! alive "$XVFB_PID"; }
wait_until 15 "the virtual screen (Xvfb)" has_display
alive "$XVFB_PID" || fail "Xvfb did not start: $(cat "$LOGS/Xvfb.err")"
DISPLAY=":$(head -1 "$RUN_DIR/display")"
export DISPLAY
export QT_QPA_PLATFORM=xcb
step "Virtual screen $DISPLAY, ${SCREEN_W}x${SCREEN_H}"

# window PID NAME: the visible window of the process whose title matches NAME (a regular expression).
window() { xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | tail -1; }
# wait_window SECONDS DESCRIPTION PID NAME: waits for it and prints its id.
wait_window() {
  local end=$(($(date +%s) + $1)) w
  while :; do
    alive "$3" || fail "$2: the program ended (see $LOGS)"
    w=$(window "$3" "$4")
    [ -n "$w" ] && { echo "$w"; return; }
    [ "$(date +%s)" -lt "$end" ] || fail "$2: no window within $1s"
    sleep 0.5
  done
}
# click WINDOW X Y: a left click at that place of the window.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.4; }
# keys WINDOW KEY...: the window gets the keyboard, then the keys go in one by one.
keys() {
  local w=$1
  shift
  xdotool windowfocus "$w" 2>/dev/null || true
  xdotool key --clearmodifiers --delay 40 "$@"
  sleep 0.15
}
# typein WINDOW TEXT: types TEXT into the focused field of that window.
typein() { xdotool windowfocus "$1" 2>/dev/null || true; xdotool type --delay 20 "$2"; sleep 0.1; }
# field WINDOW TEXT: the focused field's whole text replaced by TEXT, then on to the next field.
field() { keys "$1" ctrl+a; typein "$1" "$2"; keys "$1" Tab; }
# shot NAME [WINDOW]: a screenshot of the window (raised first), or of the whole screen.
shot() {
  sleep 0.5
  if [ -n "${2:-}" ]; then
    xdotool windowraise "$2" 2>/dev/null || true
    sleep 0.3
    import -window "$2" "$PROOF/$1.png"
  else
    import -window root "$PROOF/$1.png"
  fi
  step "  screenshot $1.png"
}
gone() { ! alive "$1"; }
# other_window PID WINDOW...: a visible window of the process other than those named (a dialog it opened).
other_window() {
  local pid=$1 w
  shift
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
    printf '%s\n' "$@" | grep -qx "$w" || { echo "$w"; return; }
  done
}

# The widgets' places (pixels from the top left of their window), as the windows lay them out.
STRIP_VORGABEN="88 15"; STRIP_CLIENT="264 15"; STRIP_AUSWERTUNG="440 15"; STRIP_ENDE="616 15"
# The order editor's navigator; "Datensatz löschen" (between "kopieren" and "Bearbeiten") is there while
# the current order may be edited, as it is from "Neuer Datensatz" on.
NAV_INSERT="128 20"; NAV_POST="236 20"; NAV_RELEASE="317 20"; NAV_CLOSE="344 20"
CLIENT_PICK="190 184"; CLIENT_ANMELDEN="386 184"; CLIENT_ABMELDEN="509 184"; CLIENT_STARTEN="94 606"; CLIENT_ENDE="1055 32"
AUSW_PICK="80 66"; AUSW_ROHDATEN="258 18"; AUSW_CLOSE="96 18"
ROH_XLS="331 20"; ROH_CSV="418 20"; ROH_BACK="44 20"

# 1. The administration program: its strip, and the order editor.
step "Starting ZARVAdmin"
start_admin
STRIP=$(wait_window 30 "ZARVAdmin's strip" "$ADMIN_PID" 'ZARV')
sleep 1
shot 01-admin-strip "$STRIP"
# shellcheck disable=SC2086
click "$STRIP" $STRIP_VORGABEN
EDITOR=$(wait_window 20 "the order editor" "$ADMIN_PID" '^Bearbeiten Vorgaben Messreihe')
sleep 1
shot 02-editor-opened "$EDITOR"

# A new order: the navigator's "Neuer Datensatz" puts the cursor into "Versuch"; the fields follow in
# their tab order. Its regulation stays on ("Temp.regelung aktiv" is ticked for a new order).
# shellcheck disable=SC2086
click "$EDITOR" $NAV_INSERT
step "Entering the order $ORDER"
field "$EDITOR" "$ORDER"              # Versuch
field "$EDITOR" "T-4711"              # Teilenr.
field "$EDITOR" "Demo HTRB IGBT"      # Bezeichnung
field "$EDITOR" "Demo"                # Bediener
typein "$EDITOR" "I"; keys "$EDITOR" Tab   # Bauteilart: IGBT
field "$EDITOR" "1"                   # Speicherfrequenz [min]
field "$EDITOR" "1"                   # Dauer 1.Phase [h]
field "$EDITOR" "1"                   # Dauer 2.Phase [h]
field "$EDITOR" "100"                 # I max 1. Phase [µA]
field "$EDITOR" "100"                 # I max 2.Phase [µA]
field "$EDITOR" "600"                 # U soll [V]
field "$EDITOR" "125"                 # T soll [°C]
field "$EDITOR" "150"                 # T max [°C]
keys "$EDITOR" Tab                    # Temp.regelung aktiv: stays ticked
for n in $(seq -w 1 18); do field "$EDITOR" "IGBT-$n"; done
typein "$EDITOR" "Demo-Auftrag, angelegt und freigegeben im Editor"
shot 03-editor-new-order "$EDITOR"
# shellcheck disable=SC2086
click "$EDITOR" $NAV_POST
saved() { [ "$(order_value STATUS)" = "Angelegt" ]; }
wait_until 15 "the order $ORDER saved as \"Angelegt\"" saved
step "Saved: $ORDER is \"Angelegt\""
# shellcheck disable=SC2086
click "$EDITOR" $NAV_RELEASE
released() { [ "$(order_value STATUS)" = "Freigegeben" ]; }
wait_until 15 "the order $ORDER released" released
[ "$(order_value TEMPREGELUNG_AKTIV)" = "1" ] || fail "the order's temperature regulation is off"
KEY=$(order_value AUFTRAGKEY)
step "Released: $ORDER (key $KEY) is \"Freigegeben\", regulation on, T soll $(order_value T_SOLL | awk '{printf "%.1f", $1}') °C"
shot 04-editor-released "$EDITOR"
# shellcheck disable=SC2086
click "$EDITOR" $NAV_CLOSE
editor_closed() { [ -z "$(window "$ADMIN_PID" '^Bearbeiten Vorgaben Messreihe')" ]; }
wait_until 10 "the order editor closed" editor_closed

# 2. The client, started from the strip: pick, register, start.
step "Starting ZARVClient from the strip"
# shellcheck disable=SC2086
click "$STRIP" $STRIP_CLIENT
client_pid() { pgrep -P "$ADMIN_PID" -x ZARVClient | head -1; }
has_client() { [ -n "$(client_pid)" ]; }
wait_until 15 "ZARVClient started" has_client
CLIENT_PID=$(client_pid)
PIDS+=("$CLIENT_PID")
CLIENT=$(wait_window 30 "ZARVClient's window" "$CLIENT_PID" 'IP:127\.0\.0\.1')
connected() { [ "$(stand_field connections)" -ge 1 ] 2>/dev/null; }
wait_until 20 "the client connected to the stand" connected
sleep 2
shot 05-client-connected "$CLIENT"
# The pick list: entering it fills it with the released orders; its drop-down, the first entry.
# shellcheck disable=SC2086
click "$CLIENT" $CLIENT_PICK
keys "$CLIENT" alt+Down
sleep 0.5
keys "$CLIENT" Down Return
sleep 1
shot 06-client-picked "$CLIENT"
# shellcheck disable=SC2086
click "$CLIENT" $CLIENT_ANMELDEN
registered() { [ "$(stand_field key)" = "$KEY" ]; }
wait_until 15 "the order registered at the stand (Versuch anmelden)" registered
step "Registered at the stand"
sleep 2
shot 07-client-registered "$CLIENT"
# shellcheck disable=SC2086
click "$CLIENT" $CLIENT_STARTEN
started() { [ "$(stand_field status)" -ge 3 ] 2>/dev/null; }
wait_until 15 "the run started (Versuch starten/fortsetzen)" started
step "Started: the oven heats to the set temperature"
sleep 6
shot 08-client-prerun "$CLIENT"
positive() { [ "$(stand_field status)" -ge 4 ] 2>/dev/null; }
wait_until 120 "the oven at its set temperature (phase 1)" positive
step "Phase 1: the oven at $(stand_field oven) °C"
sleep 8
shot 09-client-phase1 "$CLIENT"
ended() { [ "$(stand_field status)" = 7 ]; }
wait_until 180 "the run ended at the stand" ended
STAND_RECORDS=$(stand_field records)
all_recorded() { [ "$(order_value ANZAHLDATENSAETZE)" = "$STAND_RECORDS" ]; }
wait_until 120 "all $STAND_RECORDS records of the stand in the database" all_recorded
step "Run ended; the database holds all $STAND_RECORDS records"
sleep 2
shot 10-client-ended "$CLIENT"
# Every record is taken over: the order is logged off at the stand.
# shellcheck disable=SC2086
click "$CLIENT" $CLIENT_ABMELDEN
logged_off() { [ "$(stand_field key)" = 0 ]; }
wait_until 15 "the order logged off at the stand (Versuch abmelden)" logged_off
step "Logged off at the stand"

# 3. The evaluation program: the run's charts, its raw data, the exports.
step "Starting ZARVAusw from the strip"
# shellcheck disable=SC2086
click "$STRIP" $STRIP_AUSWERTUNG
ausw_pid() { pgrep -P "$ADMIN_PID" -x ZARVAusw | head -1; }
has_ausw() { [ -n "$(ausw_pid)" ]; }
wait_until 15 "ZARVAusw started" has_ausw
AUSW_PID=$(ausw_pid)
PIDS+=("$AUSW_PID")
AUSW=$(wait_window 30 "ZARVAusw's window" "$AUSW_PID" 'ZARV')
sleep 2
# shellcheck disable=SC2086
click "$AUSW" $AUSW_PICK
keys "$AUSW" alt+Down
sleep 0.5
keys "$AUSW" Down Return
sleep 4
shot 11-evaluation-charts "$AUSW"
# shellcheck disable=SC2086
click "$AUSW" $AUSW_ROHDATEN
ROH=$(wait_window 20 "the raw-data view" "$AUSW_PID" '^Ansicht Rohdaten')
sleep 2
shot 12-evaluation-rawdata "$ROH"

# export KIND BUTTON: through the save dialog into the export folder of the order.
export_file() {
  # The Excel export writes the current workbook format, so its file is named ".xlsx" as the program proposes.
  local kind=$1 button=$2 ext=$1 dialog="" end
  [ "$kind" = xls ] && ext=xlsx
  local target="$EXPORT/$ORDER/$ORDER.$ext"
  # shellcheck disable=SC2086
  click "$ROH" $button
  end=$(($(date +%s) + 15))
  while [ -z "$dialog" ]; do
    [ "$(date +%s)" -lt "$end" ] || fail "no save dialog for the $kind export within 15s"
    sleep 0.5
    dialog=$(other_window "$AUSW_PID" "$AUSW" "$ROH")
  done
  sleep 1
  # The file name field has the keyboard: the export folder of the order, the file named after it.
  keys "$dialog" ctrl+a
  typein "$dialog" "$target"
  shot "13-export-$kind-dialog" "$dialog"
  keys "$dialog" Return
  # A file that is not there yet is created only after a "Ja".
  local question=""
  end=$(($(date +%s) + 10))
  while [ -z "$question" ]; do
    [ "$(date +%s)" -lt "$end" ] || fail "no question before creating $target"
    sleep 0.5
    question=$(other_window "$AUSW_PID" "$AUSW" "$ROH" "$dialog")
  done
  shot "14-export-$kind-question" "$question"
  keys "$question" alt+j
  exported() { [ -s "$target" ] && [ -s "${target%.*}.txt" ]; }
  wait_until 60 "the $kind export $target with its header file" exported
  step "Exported $target"
}
export_file csv "$ROH_CSV"
export_file xls "$ROH_XLS"
cp "$EXPORT/$ORDER/"* "$PROOF/"
# shellcheck disable=SC2086
click "$ROH" $ROH_BACK
sleep 1
# shellcheck disable=SC2086
click "$AUSW" $AUSW_CLOSE
wait_until 20 "ZARVAusw ended (Auswertung schließen)" gone "$AUSW_PID"

# 4. The end: the client's "Ende", the strip's "Ende".
# shellcheck disable=SC2086
click "$CLIENT" $CLIENT_ENDE
wait_until 20 "ZARVClient ended (Ende)" gone "$CLIENT_PID"
# shellcheck disable=SC2086
click "$STRIP" $STRIP_ENDE
wait_until 20 "ZARVAdmin ended (Ende)" gone "$ADMIN_PID"
write_records
cp "$LOGS/stand-commands.log" "$PROOF/"
step "Recorded rows: $PROOF/records.txt"
step "The main job ran through in $(($(date +%s) - START)) s"
