#!/usr/bin/env bash
# The system's main job on the embedded database: sets up the machine, builds, creates the database file
# when it is missing with a released demo order in it, starts the stand simulator on 127.0.0.1 and starts
# ZARVClient connected to it. With a desktop the client opens there for the operator; without one it runs
# under Xvfb, the demo operator registers and starts the order, and a screenshot and the recorded rows are
# left in run/proof/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/setup.sh
if [ -z "${DISPLAY:-}" ]; then
  command -v python3 >/dev/null || { apt-get install -y -q python3 || sudo apt-get install -y -q python3; }
fi
bash scripts/build.sh
BUILD_DIR="$ROOT/${ZARV_BUILD_DIR:-build}"

STATION="$ROOT/run/ZARV/Bin"        # the program folder: AppPath
DATA="$STATION/Data"
DB="$DATA/ZARV812.fdb"
PROOF="$ROOT/run/proof"
PORT="${ZARV_DEMO_PORT:-1209}"
mkdir -p "$STATION/Config" "$DATA" "$PROOF"

ISQL=$(command -v isql-fb)
if [ ! -f "$DB" ]; then
  echo "Creating the database $DB"
  bash database/schema/create_database.sh "$DB"
  "$ISQL" -q -user SYSDBA "$DB" <<'SQL'
INSERT INTO AUFTRAEGE (VERSUCHSNR, TEILENR, BAUTEILTYP, BEZEICHNUNG, STATUS, DATUM, BEDIENER, KOMMENTAR,
  SPEICHERFREQ, DAUER_POS, DAUER_NEG, RESTZEIT_POS, RESTZEIT_NEG, ANZAHLDATENSAETZE, TEMPREGELUNG_AKTIV,
  T_SOLL, T_MAX, U_SOLL, I_MAX_POS, I_MAX_NEG,
  BT01, BT02, BT03, BT04, BT05, BT06, BT07, BT08, BT09, BT10, BT11, BT12, BT13, BT14, BT15, BT16, BT17, BT18)
VALUES ('DEMO-001', 'T-4711', 2, 'Demo HTRB IGBT', 'Freigegeben', CURRENT_DATE, 'Demo', 'Demo-Auftrag',
  1, 2, 2, 2, 2, 0, 0, 125, 150, 600, 100, 100,
  'IGBT-01', 'IGBT-02', 'IGBT-03', 'IGBT-04', 'IGBT-05', 'IGBT-06', 'IGBT-07', 'IGBT-08', 'IGBT-09',
  'IGBT-10', 'IGBT-11', 'IGBT-12', 'IGBT-13', 'IGBT-14', 'IGBT-15', 'IGBT-16', 'IGBT-17', 'IGBT-18');
COMMIT;
SQL
fi
KEY=$(printf "SET HEADING OFF;\nSELECT AUFTRAGKEY FROM AUFTRAEGE WHERE VERSUCHSNR = 'DEMO-001';\n" |
      "$ISQL" -q -user SYSDBA "$DB" | tr -d ' \r' | grep -E '^[0-9]+$' | head -1)
echo "Demo order DEMO-001 has key $KEY"

# The client's connection settings; every other setting is written with its default at the first start.
INI="$STATION/Config/QUENDRIX.INI"
if [ ! -f "$INI" ]; then
  printf '[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=%s\r\n' "$PORT" > "$INI"
fi

SIM_LOG="$ROOT/run/standsim.log"
"$BUILD_DIR/tools/standsim/standsim" --port "$PORT" --time-scale 60 --state-file "$ROOT/run/stand.json" \
  --log-commands "$ROOT/run/stand-commands.log" > "$SIM_LOG" 2>&1 &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q LISTENING "$SIM_LOG" 2>/dev/null && break; sleep 0.1; done
echo "Stand simulator listening on 127.0.0.1:$PORT"

cd "$STATION"
if [ -n "${DISPLAY:-}" ]; then
  echo "Starting ZARVClient on the desktop; pick DEMO-001, register it (Anmelden) and start it."
  "$BUILD_DIR/client/ZARVClient"
else
  echo "No display: the demo operator registers and starts the order, ZARVClient runs under Xvfb."
  python3 "$ROOT/scripts/demo_operator.py" "$PORT" "$KEY"
  # A runtime folder of its own, so a client left running elsewhere on this machine does not refuse the demo.
  mkdir -p "$ROOT/run/runtime" && chmod 700 "$ROOT/run/runtime"
  XDG_RUNTIME_DIR="$ROOT/run/runtime" ZARV_SCREENSHOT="$PROOF/ZARVClient.png" ZARV_SCREENSHOT_AFTER="${ZARV_DEMO_SECONDS:-40}" \
    ZARV_END_AFTER_SCREENSHOT=1 ZARV_MESSAGEBOX_ANSWER=Ignore \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD_DIR/client/ZARVClient" || true
  cd "$ROOT"
  printf "SELECT SATZNR, ZEITPUNKT, ZEIT_STD, EREIGNIS, TEMP, I01, I18 FROM MESSDATEN WHERE AUFTRAGKEY = %s ORDER BY SATZNR;\n" "$KEY" |
    "$ISQL" -q -user SYSDBA "$DB" > "$PROOF/records.txt" || true
  printf "SELECT VERSUCHSNR, STATUS, ANZAHLDATENSAETZE, RESTZEIT_POS, RESTZEIT_NEG FROM AUFTRAEGE WHERE AUFTRAGKEY = %s;\n" "$KEY" |
    "$ISQL" -q -user SYSDBA "$DB" >> "$PROOF/records.txt" || true
  echo "Proof: $PROOF/ZARVClient.png and $PROOF/records.txt"
  grep -c . "$PROOF/records.txt" >/dev/null && head -30 "$PROOF/records.txt"
fi
