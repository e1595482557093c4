#!/usr/bin/env python3
"""Plays the operator for an unattended demo: registers the demo order at the stand (simulator) and
starts it, with the same command fields the client sends, so the client then records the run by itself.

    demo_operator.py PORT KEY
"""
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


def main():
    port, key = int(sys.argv[1]), int(sys.argv[2])
    hours_pos = hours_neg = 2
    # key, 0, T_SOLL*10, regulation, idle temp*10, T_MAX*10, U_SOLL*10, I_MAX_POS*10000, I_MAX_NEG*10000,
    # storage interval in s, remaining s of both phases, records held, channel mask (type 2 on all 18)
    fields = [key, 0, 1250, 0, 250, 1500, 6000, 100 * 10000, 100 * 10000, 60,
              hours_pos * 3600, hours_neg * 3600, 0, "b" + "3" * 18]
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        print("P:", exchange(sock, "P250,300,20;"))
        print("V:", exchange(sock, "V" + ",".join(str(f) for f in fields) + ";"))
        print("F:", exchange(sock, "F;"))


if __name__ == "__main__":
    main()
