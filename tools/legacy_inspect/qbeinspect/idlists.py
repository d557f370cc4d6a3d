"""The stores that hold a key's row ids beyond its leaf: segments, the
block-chain store with its chain blocks, and the segment-based list."""

import struct

from .findings import Damaged
from .treewalk import Shape, TreeWalk

SEGMENT_ROOT_MAGIC = 0x2222
SEGMENT_BLOCK_MAGIC = 0x4321
USED, GIVEN_BACK = 0x75, 0x66
CHAIN_CLASS = 3
STORE_CLASS = 2


WIDTH_CODES = {1: 'B', 2: 'H', 4: 'I', 8: 'Q'}


def id_order(item, trailing):
    """Ids compare as unsigned numbers: the leading part, then the trailing part."""
    lead = len(item) - trailing
    return (int.from_bytes(item[:lead], 'little'), int.from_bytes(item[lead:], 'little'))


def decode_ids(raw, size, trailing, count):
    """`count` ids of `size` bytes as (leading, trailing) number pairs."""
    raw = bytes(raw[:count * size])
    lead = size - trailing
    codes = WIDTH_CODES.get(lead, ''), WIDTH_CODES.get(trailing, 'B' if not trailing else '')
    if codes[0] and codes[1]:
        if trailing:
            return list(struct.iter_unpack('<' + codes[0] + codes[1], raw))
        return [(value, 0) for value, in struct.iter_unpack('<' + codes[0], raw)]
    return [id_order(raw[i * size:(i + 1) * size], trailing) for i in range(count)]


def size_class(units):
    index = 0
    while (1 << index) < units and index < 8:
        index += 1
    return index


class Segment:
    """A segment's root, data blocks and free chunks; hands out chunk payloads."""

    def __init__(self, context, root, label):
        self.fs, self.own, self.findings = context
        self.root = root
        self.label = label
        self.data_blocks = {}
        self.tree_blocks = set()
        if not self.own.claim(STORE_CLASS, root, label + ' segment root'):
            raise Damaged('segment', '%s: segment root %d not usable' % (label, root),
                          (STORE_CLASS, root))
        data = self.fs.block(STORE_CLASS, root)
        (magic, self.unit, self.per_block, self.top, self.block_list, _,
         self.free_list, self.free_count) = struct.unpack_from('<4H4I', data, 0)
        self.free_table = [struct.unpack_from('<IHH', data, 24 + 8 * i) for i in range(9)]
        if magic != SEGMENT_ROOT_MAGIC:
            raise Damaged('segment', '%s: segment root magic %04x' % (label, magic),
                          (STORE_CLASS, root))
        if self.unit < 2 or self.per_block != (self.fs.block_size - 8) // self.unit:
            raise Damaged('segment', '%s: %d units of %d bytes do not fit the block size'
                          % (label, self.per_block, self.unit), (STORE_CLASS, root))
        self._walk_blocks(self.block_list, USED, 'in-use')
        self._walk_blocks(self.free_list, GIVEN_BACK, 'given-back')
        self._walk_free_chunks()

    def _note(self, rule, detail, block):
        self.findings.add(rule, '%s: %s' % (self.label, detail), (STORE_CLASS, block))

    def _walk_blocks(self, number, state, what):
        bound = self.fs.classes[STORE_CLASS].total
        while number and bound > 0:
            bound -= 1
            if number in self.data_blocks or not self.own.claim(
                    STORE_CLASS, number, '%s segment block' % self.label):
                self._note('segment', '%s block list reaches block %d again' % (what, number),
                           number)
                return
            data = self.fs.block(STORE_CLASS, number)
            magic, found, _, following = struct.unpack_from('<HBBI', data, 0)
            if magic != SEGMENT_BLOCK_MAGIC or found != state:
                self._note('segment', '%s data block has magic %04x state %02x'
                           % (what, magic, found), number)
            self.data_blocks[number] = bytearray(self.per_block + 1) if state == USED else None
            number = following

    def _walk_free_chunks(self):
        bound = self.per_block * max(len(self.data_blocks), 1)
        for index, address in enumerate(self.free_table):
            while address[0] and bound > 0:
                bound -= 1
                payload = self._mark(address, GIVEN_BACK)
                if payload is None:
                    break
                if size_class(address[2]) != index:
                    self._note('segment', 'free chunk of %d units listed in class %d'
                               % (address[2], index), address[0])
                address = struct.unpack_from('<IHH', payload, 0)

    def _mark(self, address, tag):
        """The payload of a chunk after checking its place; None when it is bad."""
        block, position, count = address
        units = self.data_blocks.get(block)
        if units is None or position < 1 or count < 1 or position + count - 1 > self.per_block:
            self._note('overflow', 'chunk %s lies outside the segment' % (address,), block)
            return None
        if any(units[position:position + count]):
            self._note('overflow', 'chunk %s overlaps another chunk' % (address,), block)
            return None
        units[position:position + count] = b'\1' * count
        data = self.fs.block(STORE_CLASS, block)
        start = 8 + (position - 1) * self.unit
        if data[start] != tag:
            self._note('overflow', 'chunk %s tagged %02x' % (address, data[start]), block)
            return None
        return bytes(data[start + 1:start + count * self.unit])

    def chunk(self, address):
        return self._mark(address, USED)

    def claim_tree_block(self, number):
        if number not in self.data_blocks or self.data_blocks[number] is None:
            self._note('overflow', 'id tree block %d is not an in-use block of the segment'
                       % number, number)
            return False
        if number in self.tree_blocks:
            self._note('block-owned-twice', 'id tree block %d used twice' % number, number)
            return False
        self.tree_blocks.add(number)
        return True


def sorted_items(items, note):
    if any(a >= b for a, b in zip(items, items[1:])):
        note('overflow', 'overflow ids are not in ascending order')


class ChainStore:
    """The block-chain overflow store of one index."""

    def __init__(self, context, head, label, id_size, trailing):
        self.fs, self.own, self.findings = context
        self.label = label
        self.trailing = trailing
        self.used_chain = set()
        if not self.own.claim(STORE_CLASS, head, label + ' overflow head'):
            raise Damaged('overflow', '%s: overflow head %d not usable' % (label, head))
        data = self.fs.block(STORE_CLASS, head)
        (_, all_list, free_list, segment_root, self.item_size, stored_trailing, _,
         per_unit) = struct.unpack_from('<4I4H', data, 0)
        if self.item_size != id_size or stored_trailing != trailing:
            raise Damaged('overflow', '%s: overflow head holds item size %d/%d, the index '
                          '%d/%d' % (label, self.item_size, stored_trailing, id_size,
                                     trailing), (STORE_CLASS, head))
        self.segment = Segment(context, segment_root, label)
        if self.segment.unit != per_unit * self.item_size + 1:
            self.findings.add('overflow', '%s: segment unit %d for %d items of %d bytes'
                              % (label, self.segment.unit, per_unit, self.item_size),
                              (STORE_CLASS, head))
        self.capacity = (self.fs.block_size - 20) // self.item_size
        self.all_blocks = self._walk_all(all_list)
        self.free_blocks = self._walk_free(free_list)

    def _walk_all(self, number):
        blocks = set()
        bound = self.fs.classes[CHAIN_CLASS].total
        while number and len(blocks) <= bound:
            if number in blocks or not self.own.claim(CHAIN_CLASS, number,
                                                      self.label + ' chain block'):
                self.findings.add('overflow', '%s: all-blocks list reaches %d again'
                                  % (self.label, number), (CHAIN_CLASS, number))
                break
            blocks.add(number)
            number = struct.unpack_from('<I', self.fs.block(CHAIN_CLASS, number), 0)[0]
        return blocks

    def _walk_free(self, number):
        blocks = set()
        while number and len(blocks) <= len(self.all_blocks):
            if number not in self.all_blocks or number in blocks:
                self.findings.add('overflow', '%s: free chain-block list reaches %d, not '
                                  'one of its blocks or twice' % (self.label, number),
                                  (CHAIN_CLASS, number))
                break
            blocks.add(number)
            number = struct.unpack_from('<I', self.fs.block(CHAIN_CLASS, number), 4)[0]
        return blocks

    def read(self, reference, count, block):
        number, position, units = reference
        note = lambda rule, detail: self.findings.add(
            rule, '%s: %s' % (self.label, detail), (1, block))
        if number == 0:
            return []
        if position == 0 and units == 0:
            items = self._read_chain(number, count, note)
        else:
            payload = self.segment.chunk(reference)
            if payload is None:
                return []
            if len(payload) < count * self.item_size:
                note('overflow', 'chunk of %d units cannot hold %d ids' % (units, count))
                count = len(payload) // self.item_size
            items = decode_ids(payload, self.item_size, self.trailing, count)
            sorted_items(items, note)
        if len(items) != count:
            note('overflow', 'overflow list holds %d ids, the key counts %d'
                 % (len(items), count))
        return items

    def _read_chain(self, number, count, note):
        items, previous = [], 0
        while number and len(items) <= count:
            if number not in self.all_blocks or number in self.free_blocks \
                    or number in self.used_chain:
                note('overflow', 'chain block %d is free, foreign or used twice' % number)
                break
            self.used_chain.add(number)
            data = self.fs.block(CHAIN_CLASS, number)
            _, free_link, held, back, following = struct.unpack_from('<5I', data, 0)
            if free_link != 0 or back != previous or held > self.capacity:
                note('overflow', 'chain block %d: free link %d, previous %d (expected %d), '
                     '%d items of %d' % (number, free_link, back, previous, held,
                                         self.capacity))
                held = min(held, self.capacity)
            block_items = decode_ids(data[20:], self.item_size, self.trailing, held)
            sorted_items(block_items, note)
            items.extend(block_items)
            previous, number = number, following
        return items


class SegmentList:
    """The segment-based overflow list: chunks, or id trees in segment blocks."""

    def __init__(self, context, root, label, id_size, trailing):
        self.fs, self.own, self.findings = context
        self.label = label
        self.id_size = id_size
        self.trailing = trailing
        self.segment = Segment(context, root, label)

    def read(self, reference, count, block):
        number, position, units = reference
        note = lambda rule, detail: self.findings.add(
            rule, '%s: %s' % (self.label, detail), (1, block))
        if number == 0:
            return []
        if position == 0 and units == 0:
            items = self._read_tree(number)
        else:
            payload = self.segment.chunk(reference)
            if payload is None:
                return []
            items = decode_ids(payload, self.id_size, self.trailing,
                               min(count, len(payload) // self.id_size))
        sorted_items(items, note)
        if len(items) != count:
            note('overflow', 'overflow list holds %d ids, the key counts %d'
                 % (len(items), count))
        return items

    def _read_tree(self, root):
        shape = Shape(self.label + ' id tree', STORE_CLASS,
                      lambda b: self.fs.block(STORE_CLASS, b), self.segment.claim_tree_block,
                      self.id_size, 0, lambda key: id_order(key, self.trailing),
                      self.fs.block_size - 8, header_offset=8, max_depth=8)
        return [id_order(key, self.trailing)
                for key, _, _ in TreeWalk(shape, self.findings).run(root)]
