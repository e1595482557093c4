#!/bin/bash
# A Firebird server for the database tests, kept apart from the machine's own Firebird set-up.
#
#   fbserver.sh install          install firebird3.0-server (random SYSDBA password of the package,
#                                never used) and make sure the system's own server is not running
#   fbserver.sh start DIR PORT   a private server root in DIR, listening on 127.0.0.1:PORT only; writes
#                                DIR/env (mode 0600) with ZARV_TEST_SERVER, ZARV_TEST_SERVER_DIR,
#                                ISC_USER and ISC_PASSWORD for the tests; a second start reuses DIR
#   fbserver.sh stop DIR         stops that server by its PID
#
# The server runs as the user firebird, so its database files live in DIR/data, which that user owns.
set -euo pipefail

fb_lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$fb_lib" ] || fb_lib=$(dirname "$(dirname "$(find /usr/lib -path '*firebird/3.0/intl/libfbintl.so' -print -quit)")")
system_secdb=/var/lib/firebird/3.0/system/security3.fdb

die() { echo "fbserver.sh: $*" >&2; exit 1; }

stop_system_server() {
    # The package starts its own server where it can; the tests need none on the default port.
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
        systemctl stop firebird3.0 >/dev/null 2>&1 || true
        systemctl disable firebird3.0 >/dev/null 2>&1 || true
    fi
    if [ -x /etc/init.d/firebird3.0 ]; then
        /etc/init.d/firebird3.0 stop >/dev/null 2>&1 || true
    fi
}

cmd_install() {
    if ! dpkg -s firebird3.0-server >/dev/null 2>&1; then
        local pw
        pw=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
        echo "firebird3.0-server shared/firebird/sysdba_password/first_install password $pw" | debconf-set-selections
        DEBIAN_FRONTEND=noninteractive apt-get install -y firebird3.0-server
    fi
    stop_system_server
}

wait_port() {
    local port=$1 i
    for i in $(seq 1 150); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
        sleep 0.2
    done
    return 1
}

cmd_start() {
    local dir=$1 port=$2
    [ -x /usr/sbin/firebird ] || die "firebird3.0-server is not installed (fbserver.sh install)"
    id firebird >/dev/null 2>&1 || die "no user firebird"
    [ "$(id -u)" = 0 ] || die "must run as root (the server runs as the user firebird)"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ -f "$dir/firebird.pid" ] && kill -0 "$(cat "$dir/firebird.pid")" 2>/dev/null; then
        die "a server of $dir runs already (PID $(cat "$dir/firebird.pid"))"
    fi
    local root=$dir/root
    mkdir -p "$root/intl" "$dir/lock" "$dir/data"
    cp "$fb_lib/intl/libfbintl.so" "$fb_lib/intl/fbintl.conf" "$root/intl/"
    cat > "$root/firebird.conf" <<CONF
# Private server of the database tests: this machine only, its own port and its own security database.
ServerMode = Super
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
Providers = Remote,Engine12
SecurityDatabase = $root/security3.fdb
AuthServer = Srp
UserManager = Srp
CONF
    if [ ! -f "$dir/env" ] || [ ! -f "$root/security3.fdb" ]; then
        [ -f "$system_secdb" ] || die "no $system_secdb"
        cp "$system_secdb" "$root/security3.fdb"
        local pw
        pw=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
        # Set the password in the private security database through the embedded engine.
        mkdir -p "$dir/lock-setup"
        echo "create or alter user SYSDBA password '$pw' using plugin Srp; commit;" |
            FIREBIRD=$root FIREBIRD_LOCK=$dir/lock-setup isql-fb -q -b -user SYSDBA "$root/security3.fdb" >/dev/null
        rm -rf "$dir/lock-setup"
        ( umask 077
          cat > "$dir/env" <<ENV
export ZARV_TEST_SERVER=127.0.0.1/$port
export ZARV_TEST_SERVER_DIR=$dir/data
export ISC_USER=SYSDBA
export ISC_PASSWORD=$pw
ENV
        )
    else
        # Reused folder: the port may have changed.
        sed -i "s|^export ZARV_TEST_SERVER=.*|export ZARV_TEST_SERVER=127.0.0.1/$port|" "$dir/env"
    fi
    chmod 0600 "$dir/env"
    chown -R firebird:firebird "$root" "$dir/lock" "$dir/data"
    chmod 0770 "$dir/data"
    setpriv --reuid=firebird --regid=firebird --init-groups \
        env FIREBIRD="$root" FIREBIRD_LOCK="$dir/lock" /usr/sbin/firebird >"$dir/firebird.out" 2>&1 &
    echo $! > "$dir/firebird.pid"
    if ! wait_port "$port"; then
        cat "$dir/firebird.out" >&2 || true
        cmd_stop "$dir"
        die "the server did not open 127.0.0.1:$port"
    fi
    echo "Firebird test server on 127.0.0.1:$port (PID $(cat "$dir/firebird.pid")); settings in $dir/env"
}

cmd_stop() {
    local dir=$1 pid i
    [ -f "$dir/firebird.pid" ] || return 0
    pid=$(cat "$dir/firebird.pid")
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        for i in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/firebird.pid"
}

case "${1:-}" in
    install) cmd_install ;;
    start) [ $# -eq 3 ] || die "usage: fbserver.sh start DIR PORT"; cmd_start "$2" "$3" ;;
    stop) [ $# -eq 2 ] || die "usage: fbserver.sh stop DIR"; cmd_stop "$2" ;;
    *) die "usage: fbserver.sh install | start DIR PORT | stop DIR" ;;
esac
