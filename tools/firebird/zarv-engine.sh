#!/bin/bash
# Runs a Firebird tool (isql-fb, gfix, gstat, gbak ...) on a station's embedded database file with the
# engine set-up of the ZARV programs, so that the tool shares the programs' lock folder and may run while
# they have the file open:
#
#   zarv-engine.sh isql-fb /pfad/Data/ZARV812.fdb
#   zarv-engine.sh gfix -v -full /pfad/Data/ZARV812.fdb
#   zarv-engine.sh gstat -h /pfad/Data/ZARV812.fdb
#
# FIREBIRD_LOCK is always the programs' one lock folder (an engine with a lock folder of its own would
# write beside theirs and corrupt the file). FIREBIRD is kept when set (a station's root, Datapath/firebird,
# will do); otherwise a root of this user is made in /tmp with the programs' firebird.conf. The user is
# ISC_USER (as for the programs: empty means this system user), the password ISC_PASSWORD when set.
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 TOOL [ARGUMENTS ...]   (e.g. isql-fb FILE, gfix -v -full FILE)" >&2
    exit 2
fi
lock=/tmp/zarv-firebird-lock
if [ ! -d "$lock" ]; then
    mkdir -p "$lock" && chmod 1777 "$lock" || { echo "$0: cannot create $lock" >&2; exit 1; }
fi
export FIREBIRD_LOCK=$lock
if [ -z "${FIREBIRD:-}" ]; then
    intl=$(dirname "$(find /usr/lib /opt -path '*firebird/3.0/intl/libfbintl.so' -print -quit 2>/dev/null)")
    [ -f "$intl/libfbintl.so" ] || { echo "$0: Firebird character sets (libfbintl.so) not found" >&2; exit 1; }
    root=/tmp/zarv-firebird-root-$(id -u)
    mkdir -p "$root/intl"
    printf '%s\n' "ServerMode = SuperClassic" "Providers = Remote,Engine12" >"$root/firebird.conf"
    # Real copies: the engine refuses a link to its character-set library.
    cmp -s "$intl/libfbintl.so" "$root/intl/libfbintl.so" || cp "$intl/libfbintl.so" "$root/intl/"
    cmp -s "$intl/fbintl.conf" "$root/intl/fbintl.conf" || cp "$intl/fbintl.conf" "$root/intl/"
    export FIREBIRD=$root
fi
exec "$@"
