#!/usr/bin/env python3
"""The check at the end of a fault campaign (scripts/fault_campaign.sh): every record the stand handed out,
as the proxy saw it on the stand's side, against the rows of MESSDATEN, field by field.

    fault_campaign_check.py EVENT_LOG KILL_LOG ROWS DAUER_HOURS

EVENT_LOG: the proxy's JSON lines. KILL_LOG: "seconds kind" per line, each moment the campaign ended the
client (kind sigkill or sigterm). ROWS: isql output with one "#R|..." line per MESSDATEN row (see
fault_campaign.sh). DAUER_HOURS: DAUER_POS + DAUER_NEG of the order.

A D reply of the stand is read by the wire format alone: fields 1 and 2 key and record number, 3 the time
stamp (yymmddhhnnss or yyyymmddhhnnss), 4 the status text as stored, 5 and 6 event and error number (0 or
less: none), 8 and 9 the remaining seconds of both phases, 10 the temperature in 0.1 degC, 11..28 the
currents in 0.0001 uA, 29 and 30 the voltages in 0.1 V. The elapsed hours of a record are DAUER_HOURS less
the remaining seconds over 3600.

Lost records are inherent when the protocol makes them so, and each is checked to really be one:
  wire: the reply never reached the client whole (cut, or the connection gone while it was on its way,
        or sent after the client had closed the connection);
  kill: the campaign killed the client after it had asked for the record (its "D;") and less than
        KILL_WINDOW s after the reply reached it.
Prints one line of key=value figures and the first of each kind of fault; exit code 1 when a record is lost
beyond the inherent ones, stored untrue or stored twice.
"""
import datetime
import json
import sys

KILL_WINDOW = 3.0


def stamp(text):
    text = text.strip()
    if len(text) not in (12, 14) or not text.isdigit():
        return None
    date, time = text[:-6], text[-6:]
    try:
        if len(date) == 6:
            d = datetime.date(2000 + int(date[:2]), int(date[2:4]), int(date[4:6]))
        else:
            d = datetime.date(int(date[:4]), int(date[4:6]), int(date[6:8]))
        return datetime.datetime(d.year, d.month, d.day, int(time[:2]), int(time[2:4]), int(time[4:6]))
    except ValueError:
        return None


def number(text):
    try:
        return int(text)
    except ValueError:
        return 0


def expected(fields, dauer):
    f = fields + [""] * (30 - len(fields))
    return {
        "ZEITPUNKT": stamp(f[2]),
        "STATUS": f[3],
        "EREIGNIS": number(f[4]) > 0,
        "FEHLER": number(f[5]) > 0,
        "ZEIT_STD": dauer - number(f[7]) / 3600.0 - number(f[8]) / 3600.0,
        "TEMP": number(f[9]) / 10.0,
        "I": [number(f[10 + i]) / 10000.0 for i in range(18)],
        "U1": number(f[28]) / 10.0,
        "U2": number(f[29]) / 10.0,
    }


def parse_rows(path):
    rows = {}
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip()
        if not line.startswith("#R|"):
            continue
        p = line.split("|")[1:]
        key, satz = int(p[0]), int(p[1])
        ts = p[2].strip()
        try:
            zeit = datetime.datetime.strptime(ts[:19], "%Y-%m-%d %H:%M:%S") if ts else None
        except ValueError:
            zeit = None
        flt = lambda s: float(s) if s.strip() else None
        rows[(key, satz)] = {
            "ZEITPUNKT": zeit,
            "STATUS": p[3],
            "EREIGNIS": p[4] == "1",
            "FEHLER": p[5] == "1",
            "ZEIT_STD": flt(p[6]),
            "TEMP": flt(p[7]),
            "U1": flt(p[8]),
            "U2": flt(p[9]),
            "I": [flt(x) for x in p[10:28]],
        }
    return rows


def close(a, b):
    if a is None or b is None:
        return a is None and b is None
    return abs(a - b) <= 1e-6 * max(1.0, abs(a), abs(b))


def differences(exp, row):
    diff = []
    for name in ("ZEITPUNKT", "STATUS", "EREIGNIS", "FEHLER"):
        if exp[name] != row[name]:
            diff.append("%s %r != %r" % (name, row[name], exp[name]))
    for name in ("ZEIT_STD", "TEMP", "U1", "U2"):
        if not close(exp[name], row[name]):
            diff.append("%s %r != %r" % (name, row[name], exp[name]))
    for i in range(18):
        if not close(exp["I"][i], row["I"][i]):
            diff.append("I%02d %r != %r" % (i + 1, row["I"][i], exp["I"][i]))
    return diff


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    events = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
    kills = []
    for line in open(sys.argv[2], encoding="utf-8"):
        w = line.split()
        if len(w) >= 2:
            kills.append((float(w[0]), w[1]))
    rows = parse_rows(sys.argv[3])
    dauer = float(sys.argv[4])

    handed = {}  # (key, n) -> list of frames (the stand may hand a record out again after its restart)
    fate = {}  # (conn, frame) -> list of (event, t)
    closed = {}  # conn -> when the client closed it
    asked = {}  # conn -> when the client sent its latest command
    for e in events:
        frame = e.get("frame")
        if e["ev"] == "command" and frame:
            asked[e["conn"]] = e["t"]
        if e["ev"] == "stand" and frame and frame[0] == "D" and frame[1:2] not in ("?", "E", "F", "#"):
            f = frame[1:-1].split(",")
            key, n = number(f[0]), number(f[1] if len(f) > 1 else "")
            if key > 0:
                handed.setdefault((key, n), []).append((e["conn"], frame, f, asked.get(e["conn"], e["t"])))
        if e["ev"] in ("forwarded", "cut", "dropped") and frame:
            fate.setdefault((e["conn"], frame), []).append((e["ev"], e["t"]))
        if e["ev"] == "client-closed":
            closed.setdefault(e["conn"], e["t"])

    lost = untrue = duplicated = wire = killed = 0
    notes = []
    for (key, n), frames in sorted(handed.items()):
        row = rows.get((key, n))
        if row is None:
            # Whole on a connection the client still read: a reply sent after the client closed its end
            # was lost on the wire.
            reached = [(t, sent) for conn, frame, f, sent in frames for ev, t in fate.get((conn, frame), [])
                       if ev == "forwarded" and t < closed.get(conn, float("inf"))]
            if not reached:
                wire += 1
                continue
            # Killed after it asked for the record and before it could have stored it.
            if any(sent <= kt <= t + KILL_WINDOW for t, sent in reached for kt, kind in kills if kind == "sigkill"):
                killed += 1
                continue
            reached = [t for t, _ in reached]
            lost += 1
            notes.append("lost %d/%d (reached the client at %s)" % (key, n, ",".join("%.3f" % t for t in reached)))
            continue
        diffs = [differences(expected(f, dauer), row) for _, _, f, _ in frames]
        if all(diffs):
            untrue += 1
            notes.append("untrue %d/%d: %s" % (key, n, "; ".join(diffs[0][:4])))
    # Rows no true record of the stand stands behind: a stray or garbled frame stored.
    for (key, n), row in sorted(rows.items()):
        if (key, n) not in handed:
            untrue += 1
            notes.append("untrue %d/%d: the stand never handed out this record" % (key, n))
    # A record stored twice: the same values under two numbers.
    seen = {}
    for (key, n), row in sorted(rows.items()):
        sig = (row["ZEITPUNKT"], row["TEMP"], tuple(row["I"]), row["STATUS"])
        if sig in seen:
            duplicated += 1
            notes.append("duplicated %d/%d as %d/%d" % (seen[sig][0], seen[sig][1], key, n))
        else:
            seen[sig] = (key, n)
    print("handed=%d rows=%d lost=%d inherent_wire=%d inherent_kill=%d untrue=%d duplicated=%d" % (
        len(handed), len(rows), lost, wire, killed, untrue, duplicated))
    for note in notes[:40]:
        print("  " + note)
    return 1 if lost or untrue or duplicated else 0


if __name__ == "__main__":
    sys.exit(main())
