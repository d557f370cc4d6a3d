"""Text keys: their terminator, their text, and the orders they are kept in."""

import struct

UTF16 = 3
CODECS = {0: 'shift_jis', 1: 'euc_jp', 2: 'utf-8', 3: 'utf-16-le'}


def terminated(raw, language):
    """The key bytes up to (not including) the code's terminator."""
    raw = bytes(raw)
    if language == UTF16:
        at = raw.find(b'\0\0')
        while at >= 0 and at % 2:
            at = raw.find(b'\0\0', at + 1)
        return raw[:at] if at >= 0 else raw[:len(raw) & ~1]
    end = raw.find(b'\0')
    return raw if end < 0 else raw[:end]


def units(text_bytes):
    return struct.unpack('<%dH' % (len(text_bytes) // 2), text_bytes[:len(text_bytes) & ~1])


def as_text(text_bytes, language):
    return text_bytes.decode(CODECS.get(language, 'latin-1'), 'replace')


def character_count(text_bytes, language):
    if language == UTF16:
        return len(text_bytes) // 2
    if language == 2:
        return sum(1 for b in text_bytes if b & 0xC0 != 0x80)
    return len(text_bytes)


def plain_order(text_bytes, language):
    """The code's own comparison: unit by unit, or byte by byte."""
    return units(text_bytes) if language == UTF16 else text_bytes


_FOLD = {}


def _fold_table():
    for unit in range(0x61, 0x7B):
        _FOLD[unit] = (unit - 0x20,)
    ranges = [((0xC0, 0xC5), (0x41,)), ((0xE0, 0xE5), (0x41,)), ((0xC8, 0xCB), (0x45,)),
              ((0xE8, 0xEB), (0x45,)), ((0xCC, 0xCF), (0x49,)), ((0xEC, 0xEF), (0x49,)),
              ((0xD2, 0xD6), (0x4F,)), ((0xF2, 0xF6), (0x4F,)), ((0xD9, 0xDC), (0x55,)),
              ((0xF9, 0xFC), (0x55,)), ((0xA2, 0xA5), (0x24,))]
    for (low, high), value in ranges:
        for unit in range(low, high + 1):
            _FOLD[unit] = value
    singles = {0xC6: (0x41, 0x45), 0xE6: (0x41, 0x45), 0xC7: (0x43,), 0xE7: (0x43,),
               0xA9: (0x43,), 0xD0: (0x44, 0x48), 0xF0: (0x44, 0x48), 0xD8: (0x4F,),
               0xF8: (0x4F,), 0xDF: (0x53,), 0xDE: (0x54, 0x48), 0xFE: (0x54, 0x48),
               0xA1: (0x21,), 0x20AC: (0x24,), 0xB5: (0x75,), 0xBF: (0x3F,), 0xD7: (0x2A,),
               0xF7: (0x2F,), 0xAB: None, 0xB7: None, 0xBB: None}
    _FOLD.update(singles)


_fold_table()


def article_skip(key_units):
    """Leading spaces and a leading article THE, A or AN with its space."""
    skip = 0
    while skip < len(key_units) and key_units[skip] == 0x20:
        skip += 1
    head = bytes(((u - 0x20) if 0x61 <= u <= 0x7A else u) & 0xFF
                 for u in key_units[skip:skip + 4]).ljust(4, b'\0')
    if head == b'THE ':
        return skip + 4
    if head[:2] == b'A ':
        return skip + 2
    if head[:3] == b'AN ':
        return skip + 3
    return skip


def fold(key_units):
    """The collation key of at most 255 source units, ended at a stop unit."""
    key = []
    for unit in key_units[:255]:
        value = _FOLD.get(unit, (unit,))
        if value is None:
            break
        key.extend(value)
        if len(key) >= 256:
            break
    return tuple(key[:256])


def title_order(text_bytes, language):
    """The title collation: articles skipped, case and accents folded."""
    key_units = units(text_bytes)
    return fold(key_units[article_skip(key_units):])
