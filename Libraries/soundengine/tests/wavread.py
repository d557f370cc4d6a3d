"""The WAV reader the measuring scripts share (copied beside them into the build).

Reads the RIFF chunks of 16-bit, 24-bit and 32-bit float PCM files (also in an
extensible format chunk) into samples in -1 .. 1.
"""
import struct


def pcm_chunk(path):
    """The format (code, channels, rate, bits) and the bytes of the first data chunk after it."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("not a WAV file: " + path)
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data" and fmt:
            return fmt, body
        pos += 8 + size + (size & 1)
    raise SystemExit("no fmt or data chunk in " + path)


def channels(path, formats=((3, 32), (1, 16), (1, 24))):
    """Each channel's samples (whole frames only) and the rate; the (code, bits) pairs accepted."""
    (code, count, rate, bits), body = pcm_chunk(path)
    if (code, bits) not in formats:
        raise SystemExit("unsupported sample format in " + path)
    width = bits // 8
    body = body[:len(body) // (width * count) * width * count]
    n = len(body) // width
    if code == 3:
        values = struct.unpack("<%df" % n, body)
    elif bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % n, body)]
    else:
        values = [int.from_bytes(body[i * 3:i * 3 + 3], "little", signed=True) / 8388608.0 for i in range(n)]
    return [list(values[c::count]) for c in range(count)], rate


def first_channel(path):
    """The first channel's samples and the rate."""
    all_channels, rate = channels(path)
    return all_channels[0], rate
