"""A container file: a count, that many track ids and a CRC-32/MPEG-2."""

import struct


def _crc_table():
    table = []
    for byte in range(256):
        crc = byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
        table.append(crc)
    return table


CRC_TABLE = _crc_table()


def crc32_mpeg2(data):
    """Polynomial 04C11DB7, start FFFFFFFF, no reflection, no final inversion."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[(crc >> 24) ^ byte]
    return crc


def read_container(data, findings):
    """{"ids": [...], "crc": bool}; findings for anything the format forbids."""
    if len(data) < 4:
        findings.add('container', 'file of %d bytes holds no count' % len(data), where='offset 0')
        return {'ids': [], 'crc': False}
    count = struct.unpack_from('<i', data, 0)[0]
    held = (len(data) - 4) // 4
    if count < 0:
        findings.add('container', 'count %d is negative' % count, where='offset 0')
        count = 0
    ids = list(struct.unpack_from('<%dI' % min(count, held), data, 4))
    if count > held:
        findings.add('container', 'count %d but only %d ids fit the file' % (count, held),
                     where='offset 0')
    end = 4 + 4 * count
    crc_ok = False
    if len(data) < end + 4:
        findings.add('container-crc', 'no checksum after the ids', where='offset %d' % end)
    else:
        stored = struct.unpack_from('<I', data, end)[0]
        computed = crc32_mpeg2(data[:end])
        crc_ok = stored == computed
        if not crc_ok:
            findings.add('container-crc', 'checksum %08x, the ids give %08x'
                         % (stored, computed), where='offset %d' % end)
        if len(data) > end + 4:
            findings.add('container', '%d bytes after the checksum' % (len(data) - end - 4),
                         where='offset %d' % (end + 4))
    return {'ids': ids, 'crc': crc_ok}
