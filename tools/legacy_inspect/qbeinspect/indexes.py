"""The index kinds as they lie in their blocks: B-trees, master tables and
full-text n-gram indexes, each read into plain entries (keyword trees and
z-order indexes: treeindexes)."""

import struct

from . import collation
from .findings import Damaged
from .idlists import ChainStore, SegmentList, decode_ids
from .treewalk import Shape, TreeWalk
from .vrows import DESCRIPTOR_BYTES, RowArea

INDEX_CLASS = 1
KIND_NAMES = {0: 'btree', 1: 'fulltext', 2: 'keyword', 3: 'zorder', 4: 'master'}
FIXED_KEY_SIZES = {1: 1, 2: 2, 3: 4, 4: 1, 5: 2, 6: 4, 7: 4, 8: 8, 11: 4, 12: 8, 13: 12,
                   14: 8, 15: 4}
NUMBER_FORMATS = {1: '<b', 2: '<h', 3: '<i', 4: '<B', 5: '<H', 6: '<I', 7: '<f', 8: '<d',
                  15: '<I'}
COLLATED = {'TTL_SRT', 'TTB_SRT', 'ART_SRT', 'ALB_SRT', 'GNRSRT', 'CMM_SRT', 'MSK_SRT',
            'PTH_SRT', 'LBL_SRT', 'FNM_SRT'}
TEXT_MASTERS = {'MSC_TITLE', 'GNR_MST', 'ART_MST', 'ALB_MST', 'PTH_MST', 'CMM_MST',
                'MSK_MST', 'LBL_MST', 'FNM_MST'}
TRACK_FIELDS = ('genre', 'artist', 'album', 'folder_path', 'comment', 'musical_key',
                'tempo', 'play_count', 'recording_year', 'date_added', 'duration',
                'track_number', 'bit_rate', 'label', 'file_name')
RECORD_FIELDS = {'MSC_MST': TRACK_FIELDS, 'INFORMATION': ('first', 'second', 'flag')}
NUMBER_RECORDS = {'MSC_MEMO', 'MSC_ISFILE'}


class Descriptor:
    """The 108-byte catalogue record of an index (or of an inner B-tree)."""

    def __init__(self, raw):
        if len(raw) < 108:
            raise Damaged('catalogue', 'index record of %d bytes' % len(raw))
        self.raw = bytes(raw[:108])
        (self.kind, self.inline, self.overflow, self.load_mode, self.fill, self.id_size,
         self.key_type, self.key_length, self.row_list) = struct.unpack_from('<9H', raw, 0)
        self.name = bytes(raw[18:50]).split(b'\0', 1)[0].decode('latin-1')
        self.root, self.store, self.number = struct.unpack_from('<3I', raw, 52)
        self.key_parts, self.trailing = struct.unpack_from('<2H', raw, 64)

    @property
    def type_code(self):
        return self.key_type & 0xFF


def key_size(descriptor):
    code = descriptor.type_code
    if code in (9, 10):
        return descriptor.key_length
    if code not in FIXED_KEY_SIZES:
        raise Damaged('catalogue', '%s: key type %d' % (descriptor.name, code))
    return FIXED_KEY_SIZES[code]


class KeyCodec:
    """Turns stored keys into sort values and into the text that names them."""

    def __init__(self, descriptor, language, collated):
        self.code = descriptor.type_code
        self.language = language
        self.collated = collated and language == collation.UTF16
        self.limit = descriptor.key_length

    def is_text(self):
        return self.code in (9, 10)

    def text_bytes(self, key):
        return collation.terminated(key, self.language)

    def order(self, key):
        if self.is_text():
            text = self.text_bytes(key)
            if self.collated:
                return collation.title_order(text, self.language)
            return collation.plain_order(text, self.language)
        return self._number(key)

    def _number(self, key):
        if self.code in NUMBER_FORMATS:
            return struct.unpack(NUMBER_FORMATS[self.code], key)[0]
        if self.code in (11, 12, 13):
            year, month, day = struct.unpack_from('<hbb', key, 0)
            value = (year * 10000 + month * 100 + day,)
            if self.code >= 12:
                hour, minute, second = struct.unpack_from('<bbb', key, 4)
                value += (hour * 10000 + minute * 100 + second,)
            if self.code == 13:
                value += struct.unpack_from('<i', key, 8)
            return value
        return struct.unpack('<ii', key)

    def label(self, key):
        if self.is_text():
            return collation.as_text(self.text_bytes(key), self.language)
        value = self._number(key)
        return str(value) if not isinstance(value, tuple) else '-'.join(map(str, value))

    def too_long(self, key):
        count = collation.character_count(self.text_bytes(key), self.language)
        return self.is_text() and count > self.limit


class BTree:
    """An engine B-tree: entries of (key, ids) with its overflow lists."""

    def __init__(self, context, descriptor, label, language, collated=False):
        self.context = context
        self.fs, self.own, self.findings = context
        self.descriptor = descriptor
        self.label = label
        self.codec = KeyCodec(descriptor, language, collated)
        self.id_size = descriptor.id_size
        if not 1 <= self.id_size <= 16:
            raise Damaged('catalogue', '%s: id size %d' % (label, self.id_size))
        inline = descriptor.inline
        self.payload = self.id_size if inline < 2 else 12 + inline * self.id_size
        self.store = self._open_store() if descriptor.overflow > 0 else None

    def _open_store(self):
        d = self.descriptor
        if d.row_list:
            return SegmentList(self.context, d.store, self.label, self.id_size, d.trailing)
        return ChainStore(self.context, d.store, self.label, self.id_size, d.trailing)

    def entries(self):
        """[(key bytes, [(leading, trailing) ids])] in key order."""
        d = self.descriptor
        variable = d.type_code == 9
        shape = Shape(self.label, INDEX_CLASS, lambda b: self.fs.block(INDEX_CLASS, b),
                      lambda b: self.own.claim(INDEX_CLASS, b, self.label + ' tree'),
                      key_size(d), self.payload, self.codec.order, self.fs.block_size,
                      variable=variable, unique=not self.codec.collated)
        result = []
        for key, payload, block in TreeWalk(shape, self.findings).run(d.root):
            if variable and self.codec.too_long(key):
                self.findings.add('key', '%s: key longer than %d characters'
                                  % (self.label, d.key_length), (INDEX_CLASS, block))
            result.append((key, self._ids(payload, block)))
        return result

    def _ids(self, payload, block):
        inline, size, trailing = self.descriptor.inline, self.id_size, self.descriptor.trailing
        if inline < 2:
            return decode_ids(payload, size, trailing, 1)
        count, number, position, units = struct.unpack_from('<IIHH', payload, 0)
        ids = decode_ids(payload[12:], size, trailing, min(count, inline))
        note = lambda detail: self.findings.add('overflow', '%s: %s' % (self.label, detail),
                                                (INDEX_CLASS, block))
        if count == 0:
            note('a key with no ids')
        if count <= inline:
            if number:
                note('overflow list kept for %d ids that fit inline' % count)
            return ids
        if self.store is None or number == 0:
            note('%d ids but no overflow list' % count)
            return ids
        try:
            ids = ids + self.store.read((number, position, units), count - inline, block)
        except Damaged as error:
            self.findings.damaged(error)
        if self.descriptor.row_list and any(a >= b for a, b in zip(ids, ids[1:])):
            note('the ids of a key with a segment-based list do not ascend')
        return ids


class BTreeIndex:
    kind = 'btree'

    def __init__(self, context, descriptor, language):
        self.tree = BTree(context, descriptor, descriptor.name, language,
                          descriptor.name in COLLATED)

    def entries_json(self):
        out = {}
        for key, ids in self.tree.entries():
            out.setdefault(self.tree.codec.label(key), []).extend(i[0] for i in ids)
        return {key: sorted(ids) for key, ids in out.items()}


class MasterIndex:
    kind = 'master'

    def __init__(self, context, descriptor, language):
        self.fs, self.own, self.findings = context
        self.name = descriptor.name
        self.language = language
        header = descriptor.root
        if not self.own.claim(INDEX_CLASS, header, self.name + ' header'):
            raise Damaged('master', '%s: header block %d not usable' % (self.name, header))
        data = self.fs.block(INDEX_CLASS, header)
        inner = Descriptor(data[:108])
        if inner.kind != 0 or inner.id_size != 4 or inner.inline >= 2:
            raise Damaged('master', '%s: inner tree kind %d, id size %d, %d ids a key'
                          % (self.name, inner.kind, inner.id_size, inner.inline),
                          (INDEX_CLASS, header))
        self.rows = RowArea(context, bytes(data[108:108 + DESCRIPTOR_BYTES]), self.name)
        self.tree = BTree(context, inner, self.name + '_sysmt', language)
        self.header = header

    def entries_json(self):
        self.rows.scan()
        out, used = {}, set()
        for key, ids in self.tree.entries():
            row = ids[0][0]
            if row in used:
                self.findings.add('rows', '%s: row %d held by two keys' % (self.name, row))
            used.add(row)
            try:
                out[self.tree.codec.label(key)] = self.decode(self.rows.record(row))
            except Damaged as error:
                self.findings.damaged(error)
        live = {n for n, row in self.rows.rows.items() if row[0] == 0x74}
        if live - used:
            self.findings.add('rows', '%s: %d live rows no key refers to'
                              % (self.name, len(live - used)), (INDEX_CLASS, self.header))
        return out

    def decode(self, record):
        fields = RECORD_FIELDS.get(self.name)
        if fields is not None:
            if len(record) != 4 * len(fields):
                self.findings.add('record', '%s: record of %d bytes, %d expected'
                                  % (self.name, len(record), 4 * len(fields)))
                return record.hex()
            return dict(zip(fields, struct.unpack('<%dI' % len(fields), record)))
        if self.name in NUMBER_RECORDS and len(record) == 4:
            return struct.unpack('<I', record)[0]
        if self.name in TEXT_MASTERS:
            return collation.as_text(collation.terminated(record, self.language),
                                     self.language)
        return record.hex()


class FullTextIndex:
    kind = 'fulltext'
    MAGIC = 0x4444

    def __init__(self, context, descriptor, language):
        self.fs, self.own, self.findings = context
        self.name = descriptor.name
        self.fields = descriptor.overflow
        header = descriptor.root
        if not self.own.claim(INDEX_CLASS, header, self.name + ' header'):
            raise Damaged('fulltext', '%s: header block %d not usable' % (self.name, header))
        data = self.fs.block(INDEX_CLASS, header)
        magic, self.gram, _, _, self.width = struct.unpack_from('<5H', data, 0)
        if magic != self.MAGIC or self.width not in (2, 4):
            raise Damaged('fulltext', '%s: header magic %04x, position width %d'
                          % (self.name, magic, self.width), (INDEX_CLASS, header))
        inner = Descriptor(data[12:120])
        if inner.trailing != self.width or inner.id_size != descriptor.id_size + self.width:
            raise Damaged('fulltext', '%s: inner ids of %d bytes with %d trailing'
                          % (self.name, inner.id_size, inner.trailing), (INDEX_CLASS, header))
        self.tree = BTree(context, inner, self.name, language)

    def entries_json(self):
        out = {}
        for key, ids in self.tree.entries():
            gram = self.tree.codec.label(key)
            if len(gram) > self.gram:
                self.findings.add('key', '%s: gram %r longer than %d characters'
                                  % (self.name, gram, self.gram))
            positions = out.setdefault(gram, [])
            positions.extend([row, word & 15, word >> 4] for row, word in ids)
            if any((word & 15) >= self.fields for _, word in ids):
                self.findings.add('key', '%s: gram %r has a position beyond field %d'
                                  % (self.name, gram, self.fields))
        return {gram: sorted(positions) for gram, positions in out.items()}


READERS = {0: BTreeIndex, 1: FullTextIndex, 4: MasterIndex}
