"""The keyword tree and the z-order index as they lie in their blocks.

A keyword tree keeps every rotation of a text (its word-boundary suffixes
with the spaces taken out) in an inner B-tree, with the row id and a mark
byte (bytes shared with the row's rotation before it; bit 7 on the row's
first), and in a character tree of variable rows whose counts are the rows
below each node. The check rebuilds the marks and every prefix count from
the B-tree and compares them with the tree.

A z-order index keeps rows under the z-value of their point (the bits of x
and y interleaved) in an inner B-tree of two 31-bit words."""

import struct

from .findings import Damaged
from .indexes import BTree, Descriptor
from .vrows import DESCRIPTOR_BYTES, RowArea

KEYWORD_CLASS = 4
ZORDER_CLASS = 1
ROTATION_LIMIT = 127
NODE_LIMIT = 2308


def decode_node(raw):
    """('string', child, count, label) or ('separate', [(child, count, char)])."""
    if len(raw) < 2:
        raise ValueError('no header')
    head = struct.unpack_from('<H', raw, 0)[0]
    if head & 1:
        length = head >> 1
        if not 2 <= length <= ROTATION_LIMIT or len(raw) != length + 10:
            raise ValueError('string node of %d bytes with a label of %d' % (len(raw), length))
        child, count = struct.unpack_from('<II', raw, 2)
        return ('string', child, count, bytes(raw[10:10 + length]))
    entries = head >> 1
    if not 1 <= entries <= 256 or len(raw) != entries * 9 + 2:
        raise ValueError('separate node of %d bytes with %d entries' % (len(raw), entries))
    return ('separate', [struct.unpack_from('<IIB', raw, 2 + 9 * i) for i in range(entries)])


def shared_prefix(a, b):
    n = 0
    while n < min(len(a), len(b)) and a[n] == b[n]:
        n += 1
    return n


class KeywordIndex:
    kind = 'keyword'

    def __init__(self, context, descriptor, language):
        self.fs, self.own, self.findings = context
        self.name = descriptor.name
        header = descriptor.root
        if not self.own.claim(KEYWORD_CLASS, header, self.name + ' header'):
            raise Damaged('keyword', '%s: header block %d not usable' % (self.name, header))
        data = self.fs.block(KEYWORD_CLASS, header)
        self.header = header
        self.root = struct.unpack_from('<I', data, 0)[0]
        inner = Descriptor(data[4 + DESCRIPTOR_BYTES:4 + DESCRIPTOR_BYTES + 108])
        if inner.kind != 0 or inner.trailing != 1 or inner.id_size != descriptor.id_size + 1 \
                or inner.type_code != 9:
            raise Damaged('keyword', '%s: inner tree kind %d, ids of %d bytes with %d trailing'
                          % (self.name, inner.kind, inner.id_size, inner.trailing),
                          (KEYWORD_CLASS, header))
        self.rows = RowArea(context, bytes(data[4:4 + DESCRIPTOR_BYTES]), self.name)
        self.tree = BTree(context, inner, self.name + '_syskt', language)

    def _note(self, detail):
        self.findings.add('keyword', '%s: %s' % (self.name, detail),
                          (KEYWORD_CLASS, self.header))

    def entries_json(self):
        self.rows.scan()
        by_row, out = {}, {}
        for key, ids in self.tree.entries():
            rotation = key.split(b'\0', 1)[0]
            if len(rotation) > ROTATION_LIMIT:
                self._note('rotation %r longer than %d bytes' % (rotation, ROTATION_LIMIT))
            label = rotation.decode('shift_jis', 'backslashreplace')
            for row, mark in ids:
                out.setdefault(label, []).append([row, mark & 0x7F, mark >> 7])
                by_row.setdefault(row, []).append((rotation, mark))
        self._check_marks(by_row)
        self._check_tree(by_row)
        return {label: sorted(marks) for label, marks in out.items()}

    def _check_marks(self, by_row):
        for row, rotations in by_row.items():
            previous = None
            for index, (rotation, mark) in enumerate(rotations):
                shared = 0 if previous is None else shared_prefix(previous, rotation)
                if (mark & 0x7F) != shared or bool(mark & 0x80) != (index == 0):
                    self._note('row %d: rotation %r marked %02x, %d shared bytes expected'
                               % (row, rotation, mark, shared))
                previous = rotation

    def _node(self, number):
        try:
            return decode_node(self.rows.record(number))
        except ValueError as error:
            raise Damaged('keyword', '%s: node %d: %s' % (self.name, number, error))

    def _check_tree(self, by_row):
        expected = {}
        for row, rotations in by_row.items():
            prefixes = set()
            for rotation, _ in rotations:
                prefixes.update(rotation[:n] for n in range(1, len(rotation) + 1))
            for prefix in prefixes:
                expected[prefix] = expected.get(prefix, 0) + 1
        root = self._node(self.root)
        if root[0] != 'separate' or len(root[1]) != 1:
            raise Damaged('keyword', '%s: the root is not a one-entry node' % self.name)
        top, rows, _ = root[1][0]
        if rows < len(by_row):
            self._note('the root counts %d rows, the rotations name %d' % (rows, len(by_row)))
        found, visited = {}, {self.root}
        stack = [(top, b'')] if top else []
        while stack:
            number, prefix = stack.pop()
            if number in visited or len(prefix) > ROTATION_LIMIT:
                self._note('node %d reached twice or deeper than any rotation' % number)
                continue
            visited.add(number)
            node = self._node(number)
            if node[0] == 'string':
                _, child, count, label = node
                for n in range(1, len(label) + 1):
                    found[prefix + label[:n]] = count
                if child:
                    stack.append((child, prefix + label))
                continue
            for child, count, char in node[1]:
                if count == 0:
                    continue
                here = prefix + bytes([char])
                if here in found:
                    self._note('node %d holds character %02x twice' % (number, char))
                found[here] = count
                if child:
                    stack.append((child, here))
        if found != expected:
            wrong = sorted(set(found) ^ set(expected) | {p for p in found if found[p] !=
                                                         expected.get(p)})
            self._note('%d prefix counts differ from the rotations, first %r: tree %s, '
                       'rotations %s' % (len(wrong), wrong[0], found.get(wrong[0]),
                                         expected.get(wrong[0])))
        live = {n for n, row in self.rows.rows.items() if row[0] == 0x74}
        if live - visited:
            self._note('%d live rows no node refers to' % len(live - visited))


def zorder_decode(high, low):
    z = ((high & 0x7FFFFFFF) << 31) | (low & 0x7FFFFFFF)
    x = y = 0
    for i in range(31):
        x |= ((z >> (2 * i)) & 1) << i
        y |= ((z >> (2 * i + 1)) & 1) << i
    return x, y


class ZorderIndex:
    kind = 'zorder'

    def __init__(self, context, descriptor, language):
        self.fs, self.own, self.findings = context
        self.name = descriptor.name
        header = descriptor.root
        if not self.own.claim(ZORDER_CLASS, header, self.name + ' header'):
            raise Damaged('zorder', '%s: header block %d not usable' % (self.name, header))
        data = self.fs.block(ZORDER_CLASS, header)
        master, overflow, _, _ = struct.unpack_from('<4H', data, 0)
        inner = Descriptor(data[8:116])
        if inner.kind != 0 or inner.type_code != 14 or inner.id_size != descriptor.id_size \
                or (inner.inline, inner.overflow) != (master, overflow):
            raise Damaged('zorder', '%s: inner tree kind %d, key type %d, ids of %d bytes'
                          % (self.name, inner.kind, inner.type_code, inner.id_size),
                          (ZORDER_CLASS, header))
        self.header = header
        self.tree = BTree(context, inner, self.name, language)

    def entries_json(self):
        out = {}
        for key, ids in self.tree.entries():
            high, low = struct.unpack('<II', key)
            if (high | low) & 0x80000000:
                self.findings.add('zorder', '%s: z-value %08x %08x has bit 31 set'
                                  % (self.name, high, low), (ZORDER_CLASS, self.header))
            out['%d,%d' % zorder_decode(high, low)] = sorted(i[0] for i in ids)
        return out
