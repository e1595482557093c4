#!/usr/bin/env python3
"""A TCP proxy between the client and the stand controller on 127.0.0.1 that injects wire faults and
writes down what the stand handed out.

    fault_proxy.py LISTEN_PORT STAND_PORT CONTROL_PORT EVENT_LOG

It reads the stand's side by the wire format of the stand dialogue alone: a reply frame is a command letter,
its payload and "#"; a D reply's fields 1 and 2 are the order key and the record number. Every frame the
stand sends is logged ("stand") before any fault touches it, and logged again when it reached the client
whole ("forwarded") or did not ("cut", "dropped"). Client commands are logged ("command").

Control lines on CONTROL_PORT (one per connection, answered "ok"):
    fault NAME COUNT [ARG]   apply the fault to the next COUNT replies of the stand
    reset                    reset the connection now (RST to both sides)
    quit
Faults: split (the reply byte by byte), pair (the reply twice in one packet), delay (the reply held ARG ms),
cut (part of the reply, then a reset), garbage (noise after the reply, while nothing is outstanding),
stray (a well-formed D frame after the reply: ARG other-key | next | ahead), reset (a reset instead of
the reply).
The event log is JSON lines: {"t": seconds, "ev": ..., "frame": ..., "conn": n}.
"""
import json
import os
import random
import socket
import struct
import sys
import threading
import time

LOCK = threading.Lock()


class Proxy:
    def __init__(self, listen_port, stand_port, control_port, log_path):
        self.stand_port = stand_port
        self.log = open(log_path, "a", encoding="utf-8")
        self.pending = []  # [name, count, arg]
        self.conns = []
        self.conn_no = 0
        self.last_d = None  # fields of the latest D reply the stand sent
        self.rng = random.Random(int(time.time()))
        self.listen = socket.socket()
        self.listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listen.bind(("127.0.0.1", listen_port))
        self.listen.listen(4)
        self.control = socket.socket()
        self.control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.control.bind(("127.0.0.1", control_port))
        self.control.listen(4)

    def event(self, ev, conn, frame=None, **more):
        with LOCK:
            rec = {"t": round(time.time(), 3), "ev": ev, "conn": conn}
            if frame is not None:
                rec["frame"] = frame.decode("cp1252", "replace")
            rec.update(more)
            self.log.write(json.dumps(rec) + "\n")
            self.log.flush()

    def take_fault(self):
        with LOCK:
            while self.pending and self.pending[0][1] <= 0:
                self.pending.pop(0)
            if not self.pending:
                return None, None
            self.pending[0][1] -= 1
            return self.pending[0][0], self.pending[0][2]

    def serve_control(self):
        while True:
            c, _ = self.control.accept()
            with c:
                line = b""
                while not line.endswith(b"\n"):
                    chunk = c.recv(256)
                    if not chunk:
                        break
                    line += chunk
                words = line.decode().split()
                if words[:1] == ["fault"] and len(words) >= 3:
                    with LOCK:
                        self.pending.append([words[1], int(words[2]), words[3] if len(words) > 3 else ""])
                    self.event("control", 0, None, line=" ".join(words))
                elif words[:1] == ["reset"]:
                    self.event("control", 0, None, line="reset")
                    self.reset_all()
                elif words[:1] == ["quit"]:
                    c.sendall(b"ok\n")
                    self.reset_all()
                    with LOCK:
                        self.log.close()
                    os._exit(0)
                c.sendall(b"ok\n")

    def reset_all(self):
        with LOCK:
            conns = list(self.conns)
        for pair in conns:
            pair.reset()

    def serve(self):
        threading.Thread(target=self.serve_control, daemon=True).start()
        while True:
            client, _ = self.listen.accept()
            try:
                stand = socket.create_connection(("127.0.0.1", self.stand_port), timeout=5)
                stand.settimeout(None)
            except OSError:
                rst(client)
                continue
            self.conn_no += 1
            pair = Pair(self, client, stand, self.conn_no)
            with LOCK:
                self.conns.append(pair)
            pair.start()


def rst(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


def fields(frame):
    return frame[1:-1].decode("cp1252", "replace").split(",")


class Pair:
    def __init__(self, proxy, client, stand, no):
        self.p = proxy
        self.client = client
        self.stand = stand
        self.no = no
        self.dead = False
        self.outstanding = None

    def start(self):
        self.p.event("connect", self.no)
        threading.Thread(target=self.upstream, daemon=True).start()
        threading.Thread(target=self.downstream, daemon=True).start()

    def reset(self):
        if self.dead:
            return
        self.dead = True
        self.p.event("reset", self.no)
        rst(self.client)
        rst(self.stand)
        with LOCK:
            if self in self.p.conns:
                self.p.conns.remove(self)

    def upstream(self):
        try:
            while not self.dead:
                data = self.client.recv(4096)
                if not data:
                    self.p.event("client-closed", self.no)
                    break
                for part in data.split(b";")[:-1]:
                    self.p.event("command", self.no, part + b";")
                    if part:
                        self.outstanding = part[:1]
                self.stand.sendall(data)
        except OSError:
            if not self.dead:
                self.p.event("client-closed", self.no)
        self.reset()

    def send(self, data):
        self.client.sendall(data)

    def downstream(self):
        buf = b""
        try:
            while not self.dead:
                data = self.stand.recv(4096)
                if not data:
                    break
                buf += data
                while b"#" in buf:
                    end = buf.index(b"#") + 1
                    frame, buf = buf[:end], buf[end:]
                    self.p.event("stand", self.no, frame)
                    if frame[:1] == b"D" and frame[1:2] not in (b"?", b"E", b"F", b"#"):
                        self.p.last_d = fields(frame)
                    self.outstanding = None
                    if not self.forward(frame):
                        return
        except OSError:
            pass
        if buf:
            self.p.event("partial", self.no, buf)
        self.reset()

    def forward(self, frame):
        name, arg = self.p.take_fault()
        rng = self.p.rng
        try:
            if name == "reset":
                self.p.event("dropped", self.no, frame, fault=name)
                self.reset()
                return False
            if name == "cut":
                part = frame[: max(1, rng.randrange(len(frame)))]
                self.send(part)
                self.p.event("cut", self.no, frame, fault=name, sent=len(part))
                time.sleep(0.05)
                self.reset()
                return False
            if name == "delay":
                time.sleep(int(arg or "2000") / 1000.0)
                if self.dead:
                    self.p.event("dropped", self.no, frame, fault=name)
                    return False
                self.send(frame)
            elif name == "split":
                for i in range(len(frame)):
                    self.send(frame[i : i + 1])
                    time.sleep(0.002)
            elif name == "pair":
                self.send(frame + frame)
            else:
                self.send(frame)
            self.p.event("forwarded", self.no, frame, fault=name or "")
            if name == "garbage":
                noise = self.garbage(rng)
                time.sleep(0.01)
                self.send(noise)
                self.p.event("injected", self.no, noise, fault=name)
            elif name == "stray":
                stray = self.stray(arg, rng)
                if stray:
                    time.sleep(0.01)
                    self.send(stray)
                    self.p.event("injected", self.no, stray, fault=name)
            return True
        except OSError:
            self.p.event("dropped", self.no, frame, fault=name or "")
            self.reset()
            return False

    @staticmethod
    def garbage(rng):
        kinds = [b"D17,3,xx", b"\x00\xff\x13Z", b"D;D;", b"noise D", b"#", b"Z1,2#"]
        return b"".join(rng.choice(kinds) for _ in range(rng.randrange(1, 5)))

    def stray(self, arg, rng):
        last = self.p.last_d
        if not last or len(last) < 30:
            return None
        f = list(last)
        try:
            key, n = int(f[0]), int(f[1])
        except ValueError:
            return None
        if arg == "other-key":
            f[0] = str(key + 1000)
        elif arg == "next":
            f[1] = str(n + 1)
        else:
            f[1] = str(n + 200)
        f[9] = str(rng.randrange(-999, 0))  # a temperature no true record of this run has
        return ("D" + ",".join(f) + "#").encode("cp1252")


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    proxy = Proxy(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    print("PROXY %s" % sys.argv[1], flush=True)
    proxy.serve()
    return 0


if __name__ == "__main__":
    sys.exit(main())
