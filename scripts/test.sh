#!/usr/bin/env bash
# Sets up the machine, builds, starts what the tests need and runs the whole test suite: the database tests
# run against the embedded file and against a Firebird server on 127.0.0.1 that this script starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/setup.sh
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO bash tools/firebird/fbserver.sh install
bash scripts/build.sh
BUILD_DIR="$ROOT/${ZARV_BUILD_DIR:-build}"

# The server runs as the user firebird, which must reach its folder: /tmp, not a home folder.
FBDIR=$(mktemp -d /tmp/zarv-fbserver.XXXXXX)
chmod 755 "$FBDIR"
FBPORT="${ZARV_FBSERVER_PORT:-3051}"
stop_server() { $SUDO bash "$ROOT/tools/firebird/fbserver.sh" stop "$FBDIR" >/dev/null 2>&1 || true; }
trap stop_server EXIT
$SUDO bash tools/firebird/fbserver.sh start "$FBDIR" "$FBPORT"
# shellcheck disable=SC1091
. "$FBDIR/env"
export ZARV_TEST_SERVER ZARV_TEST_SERVER_DIR ISC_USER ISC_PASSWORD

cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 900
