#!/usr/bin/env bash
# The system's main job, as an operator runs it, on the embedded database:
#   the order is created and released in ZARVAdmin's order editor, picked, registered and started in
#   ZARVClient, recorded from the stand simulator, and shown in ZARVAusw with its charts, its raw data and
#   an export.
# This part sets up the machine and builds (as the calling user), makes the operator user and a fresh
# station folder with the three programs in it, and hands over to scripts/demo_station.sh, which runs as
# the operator. With a desktop (DISPLAY set) the operator does the steps; without one they are done through
# the real windows under Xvfb, and run/proof/ holds the screenshots, the exported files and the recorded rows.
#
# Settings from the environment: ZARV_DEMO_USER (operator, default zarvdemo), ZARV_DEMO_PORT (stand port on
# 127.0.0.1, default 11209), ZARV_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OPERATOR="${ZARV_DEMO_USER:-zarvdemo}"
PORT="${ZARV_DEMO_PORT:-11209}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

fail() { echo "demo: $*" >&2; exit 1; }

bash scripts/setup.sh
# The demo needs the three programs and the stand simulator, not the tests.
bash scripts/build.sh ZARVAdmin ZARVClient ZARVAusw standsim
BUILD_DIR="$ROOT/${ZARV_BUILD_DIR:-build}"
for p in admin/ZARVAdmin client/ZARVClient evaluation/ZARVAusw tools/standsim/standsim; do
  [ -x "$BUILD_DIR/$p" ] || fail "the build left no $BUILD_DIR/$p"
done

# The operator: an ordinary user in the group firebird, which the engine's shared lock folder belongs to.
getent group firebird >/dev/null || $SUDO groupadd --system firebird
if ! id "$OPERATOR" >/dev/null 2>&1; then
  echo "Creating the operator user $OPERATOR"
  $SUDO useradd --create-home --shell /bin/bash --groups firebird "$OPERATOR"
elif ! id -nG "$OPERATOR" | tr ' ' '\n' | grep -qx firebird; then
  $SUDO usermod -a -G firebird "$OPERATOR"
fi
[ "$(id -u "$OPERATOR")" -ne 0 ] || fail "the operator $OPERATOR must not be root"
as_operator() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$OPERATOR" -- "$@"; else sudo -u "$OPERATOR" -- "$@"; fi
}

# The station: run/ beside the sources when the operator can reach it, else a folder of its own; the proof
# is copied back to run/proof/ either way.
mkdir -p "$ROOT/run"
chmod 755 "$ROOT/run" 2>/dev/null || true
RUN_DIR="$ROOT/run/station"
# (The programs refuse to start in a folder whose path names a desktop.)
if ! as_operator test -x "$ROOT/run" || [[ "$ROOT" == *Desktop* ]]; then
  RUN_DIR="/var/tmp/zarv-demo-station"
  echo "The station goes to $RUN_DIR (the operator $OPERATOR cannot use $ROOT/run)"
fi
PROOF="$ROOT/run/proof"
# A fresh station every time: the same order number, and proof of this run only.
$SUDO rm -rf "$RUN_DIR" "$PROOF"
mkdir -p "$PROOF"
$SUDO mkdir -p "$RUN_DIR/ZARV/Bin" "$RUN_DIR/tools"
# The programs live in the station's program folder, as installed: the strip starts the other two from
# its own folder.
$SUDO cp "$BUILD_DIR/admin/ZARVAdmin" "$BUILD_DIR/client/ZARVClient" "$BUILD_DIR/evaluation/ZARVAusw" \
  "$RUN_DIR/ZARV/Bin/"
$SUDO cp "$BUILD_DIR/tools/standsim/standsim" tools/firebird/zarv-engine.sh database/schema/create_database.sh \
  database/schema/zarv.sql database/schema/zarv_upgrade.sql scripts/demo_station.sh "$RUN_DIR/tools/"
$SUDO chown -R "$OPERATOR": "$RUN_DIR"
$SUDO chmod 755 "$RUN_DIR"

MODE=drive
if [ -n "${DISPLAY:-}" ]; then
  MODE=desktop
  # The operator's programs may use the caller's desktop.
  if command -v xhost >/dev/null; then
    xhost "+SI:localuser:$OPERATOR" >/dev/null || echo "demo: xhost refused; the windows may not open"
  fi
fi

echo "Running the main job as $OPERATOR in $RUN_DIR"
as_operator env DISPLAY="${DISPLAY:-}" ZARV_DEMO_TIME_SCALE="${ZARV_DEMO_TIME_SCALE:-}" \
  ZARV_DEMO_TRACE="${ZARV_DEMO_TRACE:-}" bash "$RUN_DIR/tools/demo_station.sh" "$RUN_DIR" "$PORT" "$MODE" &
OPERATOR_PID=$!
# An interrupted demo ends the operator's part, which ends what it started.
trap 'kill -TERM "$OPERATOR_PID" 2>/dev/null; wait "$OPERATOR_PID"; exit 130' INT TERM HUP
status=0
wait "$OPERATOR_PID" || status=$?
trap - INT TERM HUP
if [ -d "$RUN_DIR/proof" ]; then
  # The operator's files, some readable by their owner only, become the caller's.
  $SUDO cp -r "$RUN_DIR/proof/." "$PROOF/"
  $SUDO chown -R "$(id -u):$(id -g)" "$PROOF"
  echo "Proof in $PROOF:"
  for f in "$PROOF"/*; do echo "  ${f##*/}"; done
fi
[ "$status" -eq 0 ] || fail "the main job failed (see the messages above and $PROOF)"
echo "demo: the main job ran through."
