#!/usr/bin/env python3
"""Helpers of the fault and endurance runs (scripts/faults.sh, scripts/endurance.sh).

    faults_check.py start PORT KEY INTERVAL_S POS_S NEG_S REGULATION T_SOLL
        registers the order at the stand (simulator) with the fields the client sends and starts it
    faults_check.py records SENT_LOG DB_ROWS
        compares the record replies the stand sent (its --log-records file) with the rows of MESSDATEN
        (isql output of SATZNR, TEMP, I01, EREIGNIS-less); prints one line of key=value figures
    faults_check.py ini FILE PORT [REFERENCE]
        checks that a settings file parses: CR LF line ends, whole lines, sections and keys, the stand
        address and port; with REFERENCE (an earlier copy) that no section or key got lost
"""
import os
import re
import socket
import sys


def exchange(sock, command):
    sock.sendall(command.encode("cp1252"))
    reply = b""
    while not reply.endswith(b"#"):
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("connection closed")
        reply += chunk
    return reply.decode("cp1252")


def cmd_start(port, key, interval, pos, neg, regulation, t_soll):
    # key, 0, T_SOLL*10, regulation, idle temp*10, T_MAX*10, U_SOLL*10, I_MAX_POS*10000, I_MAX_NEG*10000,
    # storage interval in s, remaining s of both phases, records held, channel mask (type 2 on all 18)
    fields = [key, 0, int(float(t_soll) * 10), regulation, 250, 1500, 6000, 100 * 10000, 100 * 10000,
              interval, pos, neg, 0, "b" + "3" * 18]
    with socket.create_connection(("127.0.0.1", int(port)), timeout=10) as sock:
        for command in ("P250,300,20;", "V" + ",".join(str(f) for f in fields) + ";", "F;"):
            reply = exchange(sock, command)
            if not reply.endswith("0#"):
                print("stand refused %s: %s" % (command, reply), file=sys.stderr)
                return 1
    return 0


def read_sent(path):
    """SATZNR -> (TEMP in 0.1 degC, I01 in 0.0001 uA) of every record reply the stand sent."""
    sent = {}
    lines = 0
    try:
        with open(path, "rb") as f:
            for raw in f:
                line = raw.decode("cp1252").strip()
                if not line.startswith("D"):
                    continue
                parts = line[1:].split(",")
                if len(parts) < 11:
                    continue
                lines += 1
                sent[int(parts[1])] = (int(parts[9]), int(parts[10]))
    except FileNotFoundError:
        pass
    return sent, lines


def read_rows(path):
    rows = []
    with open(path, "rb") as f:
        for raw in f:
            parts = raw.decode("cp1252", "replace").split()
            if len(parts) >= 3 and re.fullmatch(r"\d+", parts[0]):
                try:
                    rows.append((int(parts[0]), float(parts[1]), float(parts[2])))
                except ValueError:
                    pass
    return rows


def cmd_records(sent_log, db_rows):
    sent, sent_lines = read_sent(sent_log)
    rows = read_rows(db_rows)
    numbers = [r[0] for r in rows]
    stored = set(numbers)
    duplicates = len(numbers) - len(stored)
    lost = sorted(set(sent) - stored)
    unknown = sorted(stored - set(sent))
    wrong = 0
    for n, temp, i01 in rows:
        if n in sent:
            t10, i10000 = sent[n]
            if abs(temp * 10 - t10) > 0.01 or abs(i01 * 10000 - i10000) > 0.5:
                wrong += 1
    top = max(numbers) if numbers else 0
    gaps = sorted(set(range(1, top + 1)) - stored)
    print("sent=%d sent_replies=%d rows=%d max=%d lost=%d duplicates=%d unknown=%d wrong=%d gaps=%d lost_list=%s gap_list=%s"
          % (len(sent), sent_lines, len(numbers), top, len(lost), duplicates, len(unknown), wrong, len(gaps),
             ",".join(map(str, lost[:20])) or "-", ",".join(map(str, gaps[:20])) or "-"))
    return 0


def parse_ini(data):
    """(sections {name: set(keys)}, problems list) of a settings file's bytes."""
    problems = []
    if not data:
        return {}, ["empty file"]
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    if not data.endswith(b"\r\n"):
        problems.append("last line is not ended by CR LF (cut off?)")
    body = data[:-2] if data.endswith(b"\r\n") else data
    lines = body.split(b"\r\n")
    sections = {}
    current = None
    for number, raw in enumerate(lines, 1):
        if b"\n" in raw or b"\r" in raw:
            problems.append("line %d: a line end that is not CR LF" % number)
        if b"\0" in raw:
            problems.append("line %d: NUL bytes" % number)
        line = raw.decode("cp1252", "replace").strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            if not line.endswith("]"):
                problems.append("line %d: unclosed section %r" % (number, line))
                continue
            current = line[1:-1].strip().upper()
            if current in sections:
                problems.append("line %d: section %s twice" % (number, current))
            sections.setdefault(current, set())
            continue
        if "=" not in line:
            problems.append("line %d: neither a section nor key=value: %r" % (number, line[:60]))
            continue
        if current is None:
            problems.append("line %d: key before the first section" % number)
            continue
        key = line.split("=", 1)[0].strip().upper()
        if key in sections[current]:
            problems.append("line %d: key %s twice in %s" % (number, key, current))
        sections[current].add(key)
    return sections, problems


def ini_value(data, section, key):
    current = None
    for raw in data.split(b"\r\n"):
        line = raw.decode("cp1252", "replace").strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].strip().upper()
        elif current == section.upper() and "=" in line:
            k, v = line.split("=", 1)
            if k.strip().upper() == key.upper():
                return v.strip()
    return None


def cmd_ini(path, port, reference=None):
    with open(path, "rb") as f:
        data = f.read()
    sections, problems = parse_ini(data)
    if ini_value(data, "ZARVCLIENT", "IPAdresse") != "127.0.0.1":
        problems.append("IPAdresse is not 127.0.0.1")
    if ini_value(data, "ZARVCLIENT", "Port") != str(port):
        problems.append("Port is not %s" % port)
    if reference and os.path.exists(reference):
        with open(reference, "rb") as f:
            before, _ = parse_ini(f.read())
        for s, keys in before.items():
            if s not in sections:
                problems.append("section %s lost" % s)
            else:
                missing = keys - sections[s]
                if missing:
                    problems.append("keys lost in %s: %s" % (s, ",".join(sorted(missing))))
    keys = sum(len(k) for k in sections.values())
    if problems:
        print("ini=BAD sections=%d keys=%d: %s" % (len(sections), keys, "; ".join(problems[:5])))
        return 1
    print("ini=ok sections=%d keys=%d" % (len(sections), keys))
    return 0


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    what, args = sys.argv[1], sys.argv[2:]
    if what == "start" and len(args) == 7:
        return cmd_start(*args)
    if what == "records" and len(args) == 2:
        return cmd_records(*args)
    if what == "ini" and len(args) in (2, 3):
        return cmd_ini(*args)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
