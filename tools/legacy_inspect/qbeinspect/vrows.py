"""A variable-row area: rows of any length strung through a chain of blocks."""

import struct

from .findings import Damaged

LIVE, FREE_ROW = 0x74, 0x66
DESCRIPTOR_BYTES = 544


class RowArea:
    """Reads a 544-byte descriptor's area; checks rows, counts and free lists."""

    def __init__(self, context, descriptor, label):
        self.fs, self.own, self.findings = context
        self.label = label
        (self.start, self.last, self.use_count, self.position, self.row_count,
         self.align, self.length_size, self.separator, self.cls,
         self.free_count) = struct.unpack_from('<5I4HI', descriptor, 0)
        self.free_table = struct.unpack_from('<128I', descriptor, 32)
        if self.length_size != 2 or self.align != 8 or not 0 <= self.cls <= 5:
            raise Damaged('rows', '%s: row area with length size %d, align %d, class %d'
                          % (label, self.length_size, self.align, self.cls))
        block_size = self.fs.block_size
        if (1 << self.separator) < block_size // 8 or (1 << (self.separator - 1)) >= \
                block_size // 8:
            raise Damaged('rows', '%s: separator bit %d for %d-byte blocks'
                          % (label, self.separator, block_size))
        self.chain = self._walk_chain()
        self.index = {block: i for i, block in enumerate(self.chain)}
        self.rows = {}

    def _note(self, rule, detail, block=None):
        self.findings.add(rule, '%s: %s' % (self.label, detail),
                          (self.cls, block) if block else None)

    def _walk_chain(self):
        chain, number, previous = [], self.start, 0
        bound = self.fs.classes[self.cls].total
        while number and len(chain) < bound:
            if not self.own.claim(self.cls, number, self.label + ' rows'):
                break
            back, following = struct.unpack_from('<II', self.fs.block(self.cls, number), 0)
            if back != previous:
                self._note('rows', 'block links back to %d, expected %d' % (back, previous),
                           number)
            chain.append(number)
            previous, number = number, following
        if len(chain) != self.use_count or not chain or chain[-1] != self.last:
            self._note('rows', 'chain of %d blocks ending at %s; the area counts %d ending '
                       'at %d' % (len(chain), chain[-1] if chain else 0, self.use_count,
                                  self.last))
        return chain

    def _read(self, place, length):
        """`length` stream bytes from (chain index, offset); the place after them."""
        index, offset = place
        out = bytearray()
        size = self.fs.block_size
        while length > 0:
            if index >= len(self.chain):
                raise Damaged('rows', '%s: a row runs past the last block' % self.label)
            take = min(length, size - offset)
            out += self.fs.block(self.cls, self.chain[index])[offset:offset + take]
            length -= take
            offset += take
            if offset == size:
                index, offset = index + 1, 8
        return bytes(out), (index, offset)

    def row_number(self, place):
        return (self.chain[place[0]] << self.separator) | (place[1] // self.align)

    def scan(self):
        """Walks every row from the start to the append position; checks counts."""
        if not self.chain or self.last not in self.index:
            return
        end = (self.index[self.last], self.position)
        place, live, free = (0, 8), 0, 0
        while place < end:
            number = self.row_number(place)
            head, _ = self._read(place, 1 + self.length_size)
            tag, length = head[0], struct.unpack_from('<H', head, 1)[0]
            if tag not in (LIVE, FREE_ROW):
                self._note('rows', 'row %d has tag %02x' % (number, tag), self.chain[place[0]])
                return
            size = -(-(1 + self.length_size + length) // self.align) * self.align
            self.rows[number] = (tag, place, length, size)
            live += tag == LIVE
            free += tag == FREE_ROW
            _, place = self._read(place, size)
        if place != end:
            self._note('rows', 'the last row ends past the append position')
        if live != self.row_count:
            self._note('rows', 'row count is %d but %d live rows were found'
                       % (self.row_count, live))
        self._check_free_lists(free)

    def _check_free_lists(self, free_rows):
        listed = set()
        for size_class, number in enumerate(self.free_table):
            while number and len(listed) <= free_rows:
                row = self.rows.get(number)
                if row is None or row[0] != FREE_ROW or number in listed:
                    self._note('rows', 'free list %d reaches %d, not a free row or twice'
                               % (size_class, number))
                    break
                if min(row[3] // self.align - 1, 127) != size_class:
                    self._note('rows', 'free row %d of %d bytes listed in class %d'
                               % (number, row[3], size_class))
                listed.add(number)
                payload, _ = self._read(row[1], 1 + self.length_size + 4)
                number = struct.unpack_from('<I', payload, 1 + self.length_size)[0]
        if len(listed) != self.free_count or len(listed) != free_rows:
            self._note('rows', 'free count %d, %d free rows listed, %d found'
                       % (self.free_count, len(listed), free_rows))

    def record(self, number):
        """The payload of a live row; Damaged when there is none at that number."""
        row = self.rows.get(number)
        if row is None or row[0] != LIVE:
            raise Damaged('rows', '%s: row %d is not a live row' % (self.label, number))
        data, _ = self._read(row[1], 1 + self.length_size + row[2])
        return data[1 + self.length_size:]
