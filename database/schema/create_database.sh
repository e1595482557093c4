#!/bin/bash
# Creates an order database file with the schema.
#   create_database.sh TARGET
# TARGET is a file path (embedded engine) or host/port:path (a Firebird server). The user name and the
# password come from ISC_USER and ISC_PASSWORD (the embedded engine needs no password and uses SYSDBA).
# An existing file is never overwritten.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 TARGET (file path or host/port:path)" >&2
    exit 2
fi
target=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
isql=${ISQL:-isql-fb}
case "$target" in
    */*:*) ;; # on a server: the server checks the path
    *)
        if [ -e "$target" ]; then echo "$0: $target exists already" >&2; exit 1; fi
        folder=$(dirname -- "$target")
        if [ ! -d "$folder" ]; then echo "$0: folder $folder does not exist" >&2; exit 1; fi
        if [ ! -w "$folder" ]; then echo "$0: folder $folder is not writable" >&2; exit 1; fi
        ;;
esac
user=${ISC_USER:-SYSDBA}
# Quotes in a path are doubled, as the statement text takes them.
q_target=${target//\'/\'\'}
q_user=${user//\'/\'\'}
q_schema=${here//\'/\'\'}/zarv.sql
# isql's messages (stdout and stderr merged) are kept and shown when it fails: a wrong password, a
# refused path or a statement of the schema that the engine rejects.
set +e
output=$({
    if [ -n "${ISC_PASSWORD:-}" ]; then
        printf "CREATE DATABASE '%s' USER '%s' PASSWORD '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n" \
            "$q_target" "$q_user" "${ISC_PASSWORD//\'/\'\'}"
    else
        printf "CREATE DATABASE '%s' USER '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n" "$q_target" "$q_user"
    fi
    printf "INPUT '%s';\n" "$q_schema"
} | "$isql" -q -b -m 2>&1)
status=$?
set -e
if [ "$status" -ne 0 ]; then
    echo "$0: creating $target failed (isql exit code $status):" >&2
    printf '%s\n' "$output" | grep -v '^$' >&2 || true
    exit 1
fi
exit 0
