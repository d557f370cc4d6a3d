"""Writes drive-database fixtures byte by byte with struct, from the format
tables: control file, class headers, free chains, trees, overflow chains,
variable rows, master tables and n-gram indexes. Test-side only."""

import os
import struct

MAGIC = 0x3535


class FileSetWriter:
    """Blocks of six classes in memory, written out as numbered files."""

    def __init__(self, block_size=4096, per_file=None, name='qbeWork'):
        self.block_size = block_size
        self.per_file = per_file or (512 * 1024 * 1024 // block_size - 1)
        self.name = name
        self.blocks = {}
        self.totals = [0] * 6
        self.free = [(0, 0)] * 6

    def new_block(self, cls):
        self.totals[cls] += 1
        number = self.totals[cls]
        self.blocks[(cls, number)] = bytearray(self.block_size)
        return number

    def block(self, cls, number):
        return self.blocks[(cls, number)]

    def free_block(self, cls, number):
        head, count = self.free[cls]
        data = bytearray(self.block_size)
        struct.pack_into('<I', data, 0, head)
        self.blocks[(cls, number)] = data
        self.free[cls] = (number, count + 1)

    def _layout(self):
        """File numbers by class and sequence: 0.qbe first, then class by class."""
        files = {0: [0]}
        number = 1
        for cls in range(6):
            needed = -(-self.totals[cls] // self.per_file)
            files.setdefault(cls, [])
            while len(files[cls]) < needed:
                files[cls].append(number)
                number += 1
        return files, number

    def write(self, folder):
        os.makedirs(folder, exist_ok=True)
        files, count = self._layout()
        images = {}
        for cls, numbers in files.items():
            for sequence, number in enumerate(numbers, start=1):
                image = bytearray(self.block_size)
                struct.pack_into('<4H', image, 0, MAGIC, cls, 2, sequence)
                images[number] = (cls, sequence, image)
        for (cls, number), data in self.blocks.items():
            sequence = number // self.per_file + (1 if number % self.per_file else 0)
            slot = number % self.per_file or self.per_file
            image = images[files[cls][sequence - 1]][2]
            end = (slot + 1) * self.block_size
            if len(image) < end:
                image.extend(bytes(end - len(image)))
            image[slot * self.block_size:end] = data
        self._control(images[0][2], files, count)
        for number, (_, _, image) in images.items():
            with open(os.path.join(folder, '%d.qbe' % number), 'wb') as handle:
                handle.write(image)

    def _control(self, image, files, count):
        struct.pack_into('<HHIIIIIIII', image, 8, self.block_size, 16, self.per_file, 0,
                         0, 0, 0, 0, 0, 0)
        image[44:76] = self.name.encode().ljust(32, b'\0')
        struct.pack_into('<HH', image, 76, count, 0)
        for cls, numbers in files.items():
            for number in numbers:
                struct.pack_into('<H', image, 80 + 2 * number, cls)
        for cls in range(6):
            head, free_count = self.free[cls]
            struct.pack_into('<3I', image, 112 + 12 * cls, self.totals[cls], free_count, head)


def key_text(text):
    return text.encode('utf-16-le') + b'\0\0'


def title_sort(text):
    """Sort value of the wrapper's collated indexes, for the ASCII fixtures used here."""
    upper = text.upper().lstrip(' ')
    for article in ('THE ', 'A ', 'AN '):
        if upper.startswith(article):
            upper = upper[len(article):]
            break
    return [ord(c) for c in upper]


class TreeBuilder:
    """Bulk-loads a B+-tree bottom up; the root keeps the block it was given."""

    def __init__(self, fs, cls, variable, key_size, fill=None, header_offset=0, allocate=None):
        self.fs = fs
        self.cls = cls
        self.variable = variable
        self.key_size = key_size
        self.header_offset = header_offset
        self.usable = fs.block_size - header_offset - 16
        self.fill = fill
        self.allocate = allocate or (lambda: fs.new_block(cls))

    def _item(self, head, key):
        body = head + key
        return struct.pack('<H', len(body) + 2) + body if self.variable else body

    def _limit(self, item):
        return self.fill or (1023 if self.variable else self.usable // len(item))

    def _leaf_groups(self, entries):
        groups, current, used = [], [], 0
        for payload, key in entries:
            item = self._item(payload, key)
            if current and (len(current) >= self._limit(item) or used + len(item) > self.usable):
                groups.append((current, 0, last))
                current, used = [], 0
            current.append(item)
            used += len(item)
            last = key
        groups.append((current, 0, entries[-1][1] if entries else b''))
        return groups

    def _node_groups(self, children):
        """children: [(block, highest key)]; each node takes items and a rightmost."""
        groups, current, used = [], [], 0
        for child in children:
            if current:
                item = self._item(struct.pack('<I', current[-1][0]), current[-1][1])
                if len(current) > self._limit(item) or used + len(item) > self.usable:
                    groups.append(current)
                    current, used = [], 0
                else:
                    used += len(item)
            current.append(child)
        if len(current) == 1 and groups:
            current.insert(0, groups[-1].pop())
        groups.append(current)
        return [([self._item(struct.pack('<I', n), k) for n, k in group[:-1]],
                 group[-1][0], group[-1][1]) for group in groups]

    def build(self, root, entries):
        """entries: [(payload, key bytes)] in key order."""
        level = self._leaf_groups(entries)
        while True:
            if len(level) == 1:
                self._write(root, level[0], 0, 0)
                return
            numbers = [self.allocate() for _ in level]
            for index, (number, layout) in enumerate(zip(numbers, level)):
                previous = numbers[index - 1] if index else 0
                following = numbers[index + 1] if index + 1 < len(numbers) else 0
                self._write(number, layout, previous, following)
            level = self._node_groups([(n, layout[2]) for n, layout in zip(numbers, level)])

    def _write(self, number, layout, previous, following):
        items, right, _ = layout
        data = self.fs.block(self.cls, number)
        struct.pack_into('<IIIi', data, self.header_offset, previous, following, right,
                         len(items))
        at = self.header_offset + 16
        for item in items:
            data[at:at + len(item)] = item
            at += len(item)


def record(kind, a, b, id_size, key_type, key_length, row_list, name, number,
           root=0, store=0, key_parts=1, trailing=0, fill=80):
    raw = bytearray(108)
    struct.pack_into('<9H', raw, 0, kind, a, b, 0, fill, id_size, key_type, key_length, row_list)
    raw[18:50] = name.encode().ljust(32, b'\0')
    struct.pack_into('<3I2H', raw, 52, root, store, number, key_parts, trailing)
    return raw


class SegmentWriter:
    """A segment in class 2: root, data blocks, chunks and the free-chunk table."""

    def __init__(self, fs, payload):
        self.fs = fs
        self.root = fs.new_block(2)
        self.unit = payload + 1
        self.per_block = (fs.block_size - 8) // self.unit
        self.data_blocks = []
        self.next_unit = {}
        self.take_block()

    def take_block(self, whole=False):
        number = self.fs.new_block(2)
        struct.pack_into('<HBBI', self.fs.block(2, number), 0, 0x4321, 0x75, 0,
                         self.data_blocks[-1] if self.data_blocks else 0)
        self.data_blocks.append(number)
        self.next_unit[number] = self.per_block + 1 if whole else 1
        return number

    def chunk(self, body, units):
        block = self.data_blocks[-1]
        if self.next_unit[block] + units - 1 > self.per_block:
            block = self.take_block()
        position = self.next_unit[block]
        self.next_unit[block] += units
        data = self.fs.block(2, block)
        start = 8 + (position - 1) * self.unit
        data[start] = 0x75
        data[start + 1:start + 1 + len(body)] = body
        return (block, position, units)

    def finish(self):
        table = [[] for _ in range(9)]
        for block in self.data_blocks:
            left = self.per_block - self.next_unit[block] + 1
            if left > 0:
                table[min((left - 1).bit_length(), 8)].append((block, self.next_unit[block], left))
        heads = []
        for chunks in table:
            link = (0, 0, 0)
            for block, position, units in chunks:
                data = self.fs.block(2, block)
                start = 8 + (position - 1) * self.unit
                data[start] = 0x66
                struct.pack_into('<IHH', data, start + 1, *link)
                link = (block, position, units)
            heads.append(link)
        root = self.fs.block(2, self.root)
        struct.pack_into('<4H4I', root, 0, 0x2222, self.unit, self.per_block,
                         min((self.per_block - 1).bit_length(), 8), self.data_blocks[-1],
                         len(self.data_blocks), 0, 0)
        for index, link in enumerate(heads):
            struct.pack_into('<IHH', root, 24 + 8 * index, *link)


def sort_ids(items, size, trailing):
    lead = size - trailing
    return sorted(items, key=lambda i: (int.from_bytes(i[:lead], 'little'),
                                        int.from_bytes(i[lead:], 'little')))


class ChainStoreWriter:
    """A block-chain overflow store: head, segment with chunks, chain blocks."""

    def __init__(self, fs, owner, item_size, per_unit=32, trailing=0):
        self.fs = fs
        self.item_size = item_size
        self.trailing = trailing
        self.per_unit = per_unit
        self.batch = {4096: 8, 8192: 4}.get(fs.block_size, 2)
        self.head = fs.new_block(2)
        self.segment = SegmentWriter(fs, per_unit * item_size)
        self.all_list = 0
        self.owner = owner
        self.root = self.head

    def store(self, items):
        """Reference of a list of item bytes (kept in ascending order)."""
        items = sort_ids(items, self.item_size, self.trailing)
        units = max(1, -(-len(items) // self.per_unit))
        if len(items) // self.per_unit + 1 < self.segment.per_block:
            return self.segment.chunk(b''.join(items), units)
        return self._chain(items)

    def _chain(self, items):
        capacity = (self.fs.block_size - 20) // self.item_size
        blocks = []
        while len(blocks) * capacity < len(items) or not blocks:
            for _ in range(self.batch):
                number = self.fs.new_block(3)
                struct.pack_into('<I', self.fs.block(3, number), 0, self.all_list)
                self.all_list = number
                blocks.append(number)
        for index, number in enumerate(blocks):
            part = items[index * capacity:(index + 1) * capacity]
            data = self.fs.block(3, number)
            struct.pack_into('<IIII', data, 4, 0, len(part),
                             blocks[index - 1] if index else 0,
                             blocks[index + 1] if index + 1 < len(blocks) else 0)
            body = b''.join(part)
            data[20:20 + len(body)] = body
        return (blocks[0], 0, 0)

    def finish(self):
        self.segment.finish()
        struct.pack_into('<4I4H', self.fs.block(2, self.head), 0, self.owner, self.all_list, 0,
                         self.segment.root, self.item_size, self.trailing, self.batch,
                         self.per_unit)


class SegmentListWriter:
    """The segment-based overflow store: chunks, and id trees in segment blocks."""

    def __init__(self, fs, item_size, per_chunk=32, trailing=0, tree_fill=None):
        self.fs = fs
        self.item_size = item_size
        self.trailing = trailing
        self.per_chunk = max(per_chunk, 16)
        self.segment = SegmentWriter(fs, self.per_chunk * item_size)
        self.root = self.segment.root
        self.tree_fill = tree_fill

    def store(self, items):
        items = sort_ids(items, self.item_size, self.trailing)
        units = max(1, -(-len(items) // self.per_chunk))
        if len(items) // self.per_chunk + 1 < self.segment.per_block:
            return self.segment.chunk(b''.join(items), units)
        allocate = lambda: self.segment.take_block(whole=True)
        root = allocate()
        TreeBuilder(self.fs, 2, False, self.item_size, self.tree_fill, header_offset=8,
                    allocate=allocate).build(root, [(b'', item) for item in items])
        return (root, 0, 0)

    def finish(self):
        self.segment.finish()


class WorkspaceWriter(FileSetWriter):
    """A workspace: description, counters, catalogue and its indexes."""

    def __init__(self, block_size=4096, language=3, **options):
        super().__init__(block_size, **options)
        self.language = language
        description = self.block(0, self.new_block(0))
        description[0:4] = bytes((2, 0, 3, 0))
        struct.pack_into('<10i', description, 4, block_size, 512, language, 2, 0, 0, 0, 0, 0, 0)
        self.counters = self.new_block(0)
        self.catalogue_root = self.new_block(0)
        self.records = {}
        self.last_id = 0
        self.stores = []

    def _number(self):
        self.last_id += 1
        return self.last_id

    def add_btree(self, name, keys, key_type=6, key_length=0, id_size=4, order=None,
                  fill=None, row_list=0, tree_fill=None):
        """keys: {key: [ids]} with int keys (type 6) or text keys (type 9); row_list 1
        keeps overflow ids in a segment-based store, 0 in a block-chain store."""
        number = self._number()
        root = self.new_block(1)
        store = (SegmentListWriter(self, id_size, tree_fill=tree_fill) if row_list
                 else ChainStoreWriter(self, number, id_size))
        self.stores.append(store)
        sort_value = order or (lambda k: k)
        entries = []
        for key in sorted(keys, key=sort_value):
            entries.append((self._payload(keys[key], id_size, 2, store), self._key(key, key_type)))
        TreeBuilder(self, 1, key_type == 9, 4 if key_type == 6 else key_length, fill).build(
            root, entries)
        self.records[name] = record(0, 2, 32, id_size, key_type, key_length, row_list, name,
                                    number, root, store.root)
        return number

    def _key(self, key, key_type):
        return struct.pack('<I', key) if key_type == 6 else key_text(key)

    def _payload(self, ids, id_size, inline, store):
        raw = [i if isinstance(i, bytes) else i.to_bytes(id_size, 'little') for i in ids]
        if isinstance(store, SegmentListWriter):
            raw = sort_ids(raw, id_size, store.trailing)
        reference = store.store(raw[inline:]) if len(raw) > inline else (0, 0, 0)
        inline_ids = b''.join(raw[:inline]).ljust(inline * id_size, b'\0')
        return struct.pack('<IIHH', len(raw), *reference) + inline_ids

    def add_master(self, name, records, key_type=15, dropped=()):
        """records: {int key: bytes}; `dropped` rows are stored and deleted again."""
        number = self._number()
        rows = RowWriter(self)
        root = self.new_block(1)
        entries = []
        for key in sorted(records):
            entries.append((struct.pack('<I', rows.append(records[key])), struct.pack('<I', key)))
        for payload in dropped:
            rows.delete(rows.append(payload))
        TreeBuilder(self, 1, False, 4).build(root, entries)
        header = self.new_block(1)
        data = self.block(1, header)
        data[0:108] = record(0, 1, 0, 4, 6, 0, 0, name + '_sysmt', number, root, 0)
        data[108:108 + 544] = rows.descriptor()
        self.records[name] = record(4, 1, 0, 0, key_type, 0, 0, name, number, header)
        return number

    def add_ngram(self, name, rows, gram=2, fields=8):
        """rows: {row id: [texts]}; every character position enters its gram."""
        number = self._number()
        root = self.new_block(1)
        store = ChainStoreWriter(self, number, 6, trailing=2)
        self.stores.append(store)
        grams = {}
        for row in sorted(rows):
            position = 1
            for field, text in enumerate(rows[row]):
                for at in range(len(text)):
                    word = position * 16 + field
                    grams.setdefault(text[at:at + gram], []).append(
                        struct.pack('<IH', row, word & 0xFFFF))
                    position += 1
                position += 2
        entries = [(self._payload(grams[g], 6, 8, store), key_text(g))
                   for g in sorted(grams, key=lambda g: g.encode('utf-16-be'))]
        TreeBuilder(self, 1, True, 32).build(root, entries)
        header = self.new_block(1)
        data = self.block(1, header)
        struct.pack_into('<6H', data, 0, 0x4444, gram, 8, 32, 2, 0)
        data[12:120] = record(0, 8, 32, 6, 9, 32, 0, name, number, root, store.head, trailing=2)
        self.records[name] = record(1, 2, fields, 4, 10, 256, 0, name, number, header,
                                    key_parts=fields)
        return number

    def write(self, folder):
        for store in self.stores:
            store.finish()
        struct.pack_into('<II', self.block(0, self.counters), 0, len(self.records), self.last_id)
        entries = [(bytes(self.records[n]), n.encode().ljust(32, b'\0'))
                   for n in sorted(self.records, key=lambda n: n.encode())]
        TreeBuilder(self, 0, False, 32).build(self.catalogue_root, entries)
        super().write(folder)


class RowWriter:
    """Appends rows of a variable-row area in class 5 (length size 2)."""

    def __init__(self, fs):
        self.fs = fs
        self.separator = (fs.block_size // 8 - 1).bit_length()
        self.chain = [fs.new_block(5)]
        self.offset = 8
        self.count = 0
        self.sizes = {}
        self.free_table = [0] * 128
        self.free_count = 0

    def delete(self, number):
        """Turns a live row into a free row at the head of its size class."""
        size = self.sizes.pop(number)
        block, offset = number >> self.separator, (number & ((1 << self.separator) - 1)) * 8
        size_class = min(size // 8 - 1, 127)
        data = self.fs.block(5, block)
        struct.pack_into('<BHI', data, offset, 0x66, size - 3, self.free_table[size_class])
        self.free_table[size_class] = number
        self.free_count += 1
        self.count -= 1

    def append(self, payload):
        size = -(-(3 + len(payload)) // 8) * 8
        number = (self.chain[-1] << self.separator) | (self.offset // 8)
        raw = (bytes((0x74,)) + struct.pack('<H', len(payload)) + payload).ljust(size, b'\0')
        while raw:
            take = min(len(raw), self.fs.block_size - self.offset)
            data = self.fs.block(5, self.chain[-1])
            data[self.offset:self.offset + take] = raw[:take]
            raw = raw[take:]
            self.offset += take
            if self.offset == self.fs.block_size:
                self._next_block()
        self.count += 1
        self.sizes[number] = size
        return number

    def _next_block(self):
        number = self.fs.new_block(5)
        struct.pack_into('<I', self.fs.block(5, self.chain[-1]), 4, number)
        struct.pack_into('<I', self.fs.block(5, number), 0, self.chain[-1])
        self.chain.append(number)
        self.offset = 8

    def descriptor(self):
        raw = bytearray(544)
        struct.pack_into('<5I4HI', raw, 0, self.chain[0], self.chain[-1], len(self.chain),
                         self.offset, self.count, 8, 2, self.separator, 5, self.free_count)
        struct.pack_into('<128I', raw, 32, *self.free_table)
        return raw


def locate(fs, cls, number):
    """(file name, byte offset) of a block as `write` lays the files out."""
    files, _ = fs._layout()
    sequence = number // fs.per_file + (1 if number % fs.per_file else 0)
    slot = number % fs.per_file or fs.per_file
    return '%d.qbe' % files[cls][sequence - 1], slot * fs.block_size


def memo_file(cues, beats, anchors, average=120.0, bpm_times_ten=1200):
    """A memo as a new file receives it: cues are 1/900 s values or -1."""
    chunks = [struct.pack('<4si', tag.encode(), 4) + struct.pack('<i', value)
              for tag, value in zip(['CUEP'] + ['H%dPT' % i for i in range(1, 9)], cues)]
    chunks.append(b'CUEB' + struct.pack('<ii', 4, bpm_times_ten))
    chunks.append(b'WAVE' + struct.pack('<i', 1024) + bytes(1024))
    n = len(beats)
    chunks.append(b'BEAT' + struct.pack('<ifI', 8 * n + 8, average, n)
                  + struct.pack('<%dI' % n, *[p for p, _ in beats])
                  + struct.pack('<%dI' % n, *[t for _, t in beats]))
    k = len(anchors)
    chunks.append(b'BGPF' + struct.pack('<iI', 8 * k + 8, k)
                  + b''.join(struct.pack('<iI', a, b) for a, b in anchors))
    chunks.append(b'WVCL' + struct.pack('<i', 3072) + bytes(3072))
    total = 12 * 10 + 1032 + 8 * n + 12 + 8 * k + 8 + 3080
    return b'MEMO' + struct.pack('<I', total) + b''.join(chunks)


TEXT_ATTRIBUTES = (  # attribute, master, table, collated sort, plain sort, record offset
    ('genre', 'GNR_MST', 'GNR_TBL', 'GNRSRT', 'GNR_UNQ_SRT', 0),
    ('artist', 'ART_MST', 'ART_TBL', 'ART_SRT', 'ART_UNQ_SRT', 4),
    ('album', 'ALB_MST', 'ALB_TBL', 'ALB_SRT', 'ALB_UNQ_SRT', 8),
    ('path', 'PTH_MST', 'PTH_TBL', 'PTH_SRT', 'PTH_UNQ_SRT', 12),
    ('comment', 'CMM_MST', 'CMM_TBL', 'CMM_SRT', 'CMM_UNQ_SRT', 16),
    ('musicKey', 'MSK_MST', 'MSK_TBL', 'MSK_SRT', 'MSK_UNQ_SRT', 20),
    ('label', 'LBL_MST', 'LBL_TBL', 'LBL_SRT', 'LBL_UNQ_SRT', 52),
    ('fileName', 'FNM_MST', 'FNM_TBL', 'FNM_SRT', 'FNM_UNQ_SRT', 56))
NUMBER_ATTRIBUTES = (('bpm', 'BPM_TBL', 24, 1), ('playCount', 'PBC_TBL', 28, 1),
                     ('recordingYear', 'RYR_TBL', 32, 1), ('dateAdded', 'DAD_TBL', 36, 0),
                     ('duration', 'DRT_TBL', 40, 1), ('trackNumber', 'TRN_TBL', 44, 1),
                     ('bitRate', 'BTR_TBL', 48, 1))
SEARCH_COLUMNS = ('title', 'artist', 'album', 'genre', 'comment', 'musicKey', 'label',
                  'fileName')
GENRES = ('House', 'Techno', 'Deep House', 'Trance', 'Drum & Bass', 'Disco', 'Funk', 'Jazz')


def generated_track(number):
    """A track of plain ASCII texts that sort the same under every collation."""
    artist = 'Artist %d' % (number % 700)
    album = 'Album %d' % (number % 2500)
    return {'title': 'Track %05d' % number, 'artist': artist, 'album': album,
            'genre': GENRES[number % len(GENRES)], 'comment': '',
            'musicKey': '%dA' % (number % 12 + 1), 'label': 'Label %d' % (number % 90),
            'path': 'Music/%s/%s/' % (artist, album), 'fileName': '%05d Track.mp3' % number,
            'bpm': 100 + number % 60, 'playCount': number % 7, 'recordingYear': 1990 + number % 30,
            'dateAdded': (2024 << 16) | ((number % 12) << 8) | (number % 28 + 1),
            'duration': 180 + number % 240, 'trackNumber': number % 16 + 1,
            'bitRate': 320}


def text_record(text, terminator=True):
    return text.encode('utf-16-le') + (bytes(4) if terminator else b'')


def add_tracks(w, tracks):
    """The index set of the drive database for `tracks` (dicts), ids from 1."""
    masters = {name: {} for _, name, _, _, _, _ in TEXT_ATTRIBUTES}
    ids = {attribute: {} for attribute, _, _, _, _, _ in TEXT_ATTRIBUTES}
    tables = {}
    sorts = {}
    records, titles, search = {}, {}, {}
    for track_id, track in enumerate(tracks, start=1):
        fields = [0] * 15
        for attribute, master, table, collated, plain, offset in TEXT_ATTRIBUTES:
            text = track[attribute]
            text_id = ids[attribute].setdefault(text, len(ids[attribute]) + 1)
            masters[master][text_id] = text_record(text)
            tables.setdefault(table, {}).setdefault(text_id, []).append(track_id)
            sorts.setdefault(collated, {})[text] = [text_id]
            sorts.setdefault(plain, {})[text] = [text_id]
            fields[offset // 4] = text_id
        for attribute, table, offset, plus in NUMBER_ATTRIBUTES:
            value = track[attribute] + plus
            fields[offset // 4] = value
            tables.setdefault(table, {}).setdefault(value, []).append(track_id)
        tables.setdefault('MEM_TBL', {}).setdefault(1, []).append(track_id)
        records[track_id] = struct.pack('<15I', *fields)
        titles[track_id] = text_record(track['title'], terminator=False)
        sorts.setdefault('TTL_SRT', {})[track['title']] = [track_id]
        sorts.setdefault('TTL_UNQ_SRT', {})[track['title']] = [track_id]
        sorts.setdefault('TTB_SRT', {}).setdefault('%03d' % track['bpm'], []).append(track_id)
        sorts.setdefault('FPT_SRT', {})[track['path'] + track['fileName']] = [track_id]
        search[track_id] = [track[c] or ' ' for c in SEARCH_COLUMNS]
    w.add_master('MSC_MST', records)
    w.add_master('MSC_TITLE', titles, key_type=6)
    w.add_master('MSC_MEMO', {t: struct.pack('<I', 1) for t in records}, key_type=6)
    w.add_master('MSC_ISFILE', {t: struct.pack('<I', 1) for t in records}, key_type=6)
    for name, entries in masters.items():
        w.add_master(name, entries)
    for name, keys in sorted(tables.items()):
        w.add_btree(name, keys)
    plain_order = lambda k: k.encode('utf-16-be')
    for name, keys in sorted(sorts.items()):
        collated = 'UNQ' not in name and name != 'FPT_SRT'
        w.add_btree(name, keys, key_type=9, key_length=256,
                    order=title_sort if collated else plain_order)
    w.add_btree('GNR_UNQ_USR_SRT', {name: [1] for genre in GENRES
                                    for name in (genre, genre.lower())},
                key_type=9, key_length=256, order=lambda k: k.encode('utf-16-be'))
    w.add_ngram('KEY_SCH', search)
    w.add_master('INFORMATION', {1: struct.pack('<3I', 1, 0, 1)})
