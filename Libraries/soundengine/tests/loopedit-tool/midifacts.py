#!/usr/bin/env python3
"""Prints the facts of a standard MIDI file as JSON: format, tracks,
division, the first sequence name and the note-ons (note, tick)."""
import json
import struct
import sys


def quantity(data, at):
    value = 0
    for _ in range(4):
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            break
    return value, at


def facts(path):
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise SystemExit("no MThd chunk")
    length, fmt, tracks, division = struct.unpack(">IHHH", data[4:14])
    at = 8 + length
    name = ""
    notes = []
    end_tick = 0
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])[0]
        at += 8
        if kind != b"MTrk":
            at += size
            continue
        stop, tick, status = at + size, 0, 0
        while at < stop:
            delta, at = quantity(data, at)
            tick += delta
            if data[at] & 0x80:
                status = data[at]
                at += 1
            if status == 0xFF:
                meta = data[at]
                size, at = quantity(data, at + 1)
                if meta == 3 and not name:
                    name = data[at:at + size].decode("latin-1")
                if meta == 0x2F:
                    end_tick = tick
                at += size
            elif status >= 0xF0:
                size, at = quantity(data, at)
                at += size
            else:
                count = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                values = data[at:at + count]
                at += count
                if status & 0xF0 == 0x90 and values[1] > 0:
                    notes.append([values[0], tick])
        at = stop
    return {"format": fmt, "tracks": tracks, "division": division, "name": name, "notes": notes,
            "endTick": end_tick}


if __name__ == "__main__":
    print(json.dumps(facts(sys.argv[1])))
