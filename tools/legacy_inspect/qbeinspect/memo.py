"""A track's memo file: "MEMO", a running total, then tagged chunks."""

import math
import struct

TIME_TAGS = (['CUEP'] + ['H%dPT' % i for i in range(1, 9)] + ['LPP1', 'LPP2', 'LP1B', 'LP2B']
             + ['H%dPB' % i for i in range(1, 9)])
FIXED_LENGTHS = dict([(tag, 4) for tag in TIME_TAGS] + [('CUEB', 4), ('WAVE', 1024),
                                                        ('WVCL', 3072)])
WRITER_TAGS = set(['CUEP', 'CUEB', 'WAVE', 'BEAT', 'BGPF', 'WVCL'] +
                  ['H%dPT' % i for i in range(1, 9)])
NINE_TENTHS = struct.unpack('<f', struct.pack('<I', 0x3F666666))[0]


def single(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def to_milliseconds(frames):
    """round(frames / 0.9) in single precision, half away from zero; -1 stays."""
    if frames == -1:
        return -1
    quotient = single(single(frames) / NINE_TENTHS)
    return int(math.copysign(math.floor(abs(quotient) + 0.5), quotient))


def writer_total(tag, length):
    """What the writer adds to the running total when it appends the chunk."""
    if tag in ('BEAT', 'BGPF'):
        return length + 4 if tag == 'BEAT' else length
    return length + 8


def chunk_span(tag, length):
    """Bytes a chunk occupies after its 8-byte head: an anchor chunk's length
    counts 4 bytes more than follow it."""
    return length - 4 if tag == 'BGPF' else length


class MemoReader:
    """Decodes a memo file into a dict, noting what breaks its rules."""

    def __init__(self, data, findings):
        self.data = data
        self.findings = findings
        self.memo = {'total': 0, 'chunks': [], 'cues': {}, 'beats': None,
                     'anchors': [], 'waveforms': {}}

    def note(self, rule, detail, offset):
        self.findings.add(rule, detail, where='offset %d' % offset)

    def run(self):
        data = self.data
        if len(data) < 8 or data[:4] != b'MEMO':
            self.note('memo-header', 'the file does not begin with "MEMO" and a total', 0)
            return self.memo
        self.memo['total'] = struct.unpack_from('<I', data, 4)[0]
        at = 8
        while at < len(data):
            if len(data) - at < 8:
                self.note('memo-chunk', '%d bytes after the last chunk' % (len(data) - at), at)
                break
            tag = data[at:at + 4].decode('latin-1')
            length = struct.unpack_from('<i', data, at + 4)[0]
            span = chunk_span(tag, length)
            if span < 0 or at + 8 + span > len(data):
                self.note('memo-chunk', 'chunk %r of %d bytes runs past the end of the file'
                          % (tag, length), at)
                break
            self.memo['chunks'].append({'tag': tag, 'offset': at, 'length': length})
            if not self._chunk(tag, data[at + 8:at + 8 + span], at):
                break
            at += 8 + span
        self._check_total()
        return self.memo

    def _chunk(self, tag, payload, at):
        """Reads one chunk; False where the reader stops."""
        want = FIXED_LENGTHS.get(tag)
        if want is not None and len(payload) != want:
            self.note('memo-chunk', 'chunk %r holds %d bytes, %d expected'
                      % (tag, len(payload), want), at)
            return False
        if tag in TIME_TAGS:
            self.memo['cues'][tag] = to_milliseconds(struct.unpack('<i', payload)[0])
        elif tag == 'CUEB':
            self.memo['cues'][tag] = struct.unpack('<i', payload)[0]
        elif tag in ('WAVE', 'WVCL'):
            self.memo['waveforms'][tag] = len(payload)
        elif tag == 'BEAT':
            return self._beats(payload, at)
        elif tag == 'BGPF':
            return self._anchors(payload, at)
        return True

    def _beats(self, payload, at):
        count = struct.unpack_from('<I', payload, 4)[0] if len(payload) >= 8 else -1
        if count < 0 or len(payload) != (8 * count + 8) & 0xFFFFFFFF:
            self.note('memo-chunk', 'beat chunk of %d bytes for %d beats'
                      % (len(payload), count), at)
            return False
        average = struct.unpack_from('<f', payload, 0)[0]
        self.memo['beats'] = {
            'average': average,
            'positions': list(struct.unpack_from('<%dI' % count, payload, 8)),
            'tempos': list(struct.unpack_from('<%dI' % count, payload, 8 + 4 * count))}
        return True

    def _anchors(self, payload, at):
        count = struct.unpack_from('<I', payload, 0)[0] if len(payload) >= 4 else -1
        if count < 0 or len(payload) != 8 * count + 4:
            self.note('memo-chunk', 'anchor chunk of %d bytes for %d anchors'
                      % (len(payload), count), at)
            return False
        pairs = struct.unpack_from('<' + 'iI' * count, payload, 4)
        self.memo['anchors'] = [list(pairs[i:i + 2]) for i in range(0, len(pairs), 2)]
        return True

    def _check_total(self):
        chunks = self.memo['chunks']
        if not chunks or any(c['tag'] not in WRITER_TAGS for c in chunks):
            return
        expected = sum(writer_total(c['tag'], c['length']) for c in chunks)
        if expected != self.memo['total']:
            self.note('memo-total', 'running total %d, its chunks give %d'
                      % (self.memo['total'], expected), 4)
