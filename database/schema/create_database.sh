#!/bin/bash
# Creates an order database file with the schema, or brings an existing one to the current schema.
#   create_database.sh TARGET
#   create_database.sh --upgrade TARGET
# TARGET is a file path (embedded engine) or host/port:path (a Firebird server). The user name and the
# password come from ISC_USER and ISC_PASSWORD (the embedded engine needs no password and uses SYSDBA).
# An existing file is never overwritten. --upgrade keeps every order and record of the database and may be
# run again and again; close the station's programs first. On a station's embedded file, run it through
# the engine set-up of the programs so it shares their lock folder:
#   tools/firebird/zarv-engine.sh bash database/schema/create_database.sh --upgrade /pfad/Data/ZARV812.fdb
set -euo pipefail
upgrade=0
if [ "${1:-}" = "--upgrade" ]; then
    upgrade=1
    shift
fi
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 [--upgrade] TARGET (file path or host/port:path)" >&2
    exit 2
fi
target=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
isql=${ISQL:-isql-fb}
case "$target" in
    */*:*) ;; # on a server: the server checks the path
    *)
        if [ "$upgrade" -eq 1 ]; then
            if [ ! -f "$target" ]; then echo "$0: $target does not exist" >&2; exit 1; fi
            if [ ! -w "$target" ]; then echo "$0: $target is not writable" >&2; exit 1; fi
        else
            if [ -e "$target" ]; then echo "$0: $target exists already" >&2; exit 1; fi
            folder=$(dirname -- "$target")
            if [ ! -d "$folder" ]; then echo "$0: folder $folder does not exist" >&2; exit 1; fi
            if [ ! -w "$folder" ]; then echo "$0: folder $folder is not writable" >&2; exit 1; fi
        fi
        ;;
esac
user=${ISC_USER:-SYSDBA}
# Quotes in a path are doubled, as the statement text takes them.
q_target=${target//\'/\'\'}
q_user=${user//\'/\'\'}
q_here=${here//\'/\'\'}
password_clause=
if [ -n "${ISC_PASSWORD:-}" ]; then
    password_clause=" PASSWORD '${ISC_PASSWORD//\'/\'\'}'"
fi
# isql's messages (stdout and stderr merged) are kept and shown when it fails: a wrong password, a
# refused path or a statement of the schema that the engine rejects.
set +e
output=$({
    if [ "$upgrade" -eq 1 ]; then
        printf "CONNECT '%s' USER '%s'%s;\n" "$q_target" "$q_user" "$password_clause"
    else
        printf "CREATE DATABASE '%s' USER '%s'%s PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n" \
            "$q_target" "$q_user" "$password_clause"
        printf "INPUT '%s/zarv.sql';\n" "$q_here"
    fi
    printf "INPUT '%s/zarv_upgrade.sql';\n" "$q_here"
} | "$isql" -q -b -m 2>&1)
status=$?
set -e
if [ "$status" -ne 0 ]; then
    if [ "$upgrade" -eq 1 ]; then
        echo "$0: upgrading $target failed (isql exit code $status):" >&2
    else
        echo "$0: creating $target failed (isql exit code $status):" >&2
    fi
    printf '%s\n' "$output" | grep -v '^$' >&2 || true
    exit 1
fi
exit 0
