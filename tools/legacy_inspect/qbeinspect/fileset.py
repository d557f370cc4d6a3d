"""The numbered files of a workspace folder: control file, file headers, blocks.

Every file is opened read-only and mapped; every block address is checked
against the class totals and the file sizes before a byte is read.
"""

import mmap
import os
import struct

from .findings import Damaged

MAGIC = 0x3535
VERSION = 2
CLASS_COUNT = 6
MAX_FILES = 16
CLASS_HEADERS_AT = 112
CONTROL_BYTES = 184


class ClassHeader:
    """The 12-byte header of one block class, kept in the control file."""

    def __init__(self, total, free_count, free_head):
        self.total = total
        self.free_count = free_count
        self.free_head = free_head

    def as_json(self, number):
        return {'class': number, 'total': self.total,
                'free_count': self.free_count, 'free_head': self.free_head}


class DataFile:
    """One n.qbe file, mapped read-only."""

    def __init__(self, number, path):
        self.number = number
        self.name = '%d.qbe' % number
        with open(path, 'rb') as handle:
            self.size = os.fstat(handle.fileno()).st_size
            self.data = b''
            if self.size > 0:
                self.data = mmap.mmap(handle.fileno(), 0, access=mmap.ACCESS_READ)

    def header(self):
        if self.size < 8:
            return None
        return struct.unpack_from('<4H', self.data, 0)

    def close(self):
        if isinstance(self.data, mmap.mmap):
            self.data.close()


def read_control(data):
    """The control data of 0.qbe as a dict; Damaged when it is too short."""
    if len(data) < CONTROL_BYTES:
        raise Damaged('control-file', '0.qbe holds %d bytes, fewer than %d'
                      % (len(data), CONTROL_BYTES))
    magic, cls, version, sequence, block_size, max_files, per_file, flags = \
        struct.unpack_from('<6HII', data, 0)
    limits = struct.unpack_from('<6I', data, 20)
    name = bytes(data[44:76]).split(b'\0', 1)[0].decode('utf-8', 'replace')
    file_count = struct.unpack_from('<H', data, 76)[0]
    file_classes = struct.unpack_from('<16H', data, 80)
    headers = [ClassHeader(*struct.unpack_from('<3I', data, CLASS_HEADERS_AT + 12 * c))
               for c in range(CLASS_COUNT)]
    return {'header': (magic, cls, version, sequence), 'block_size': block_size,
            'max_files': max_files, 'blocks_per_file': per_file, 'flags': flags,
            'limits': limits, 'name': name, 'file_count': file_count,
            'file_classes': file_classes, 'classes': headers}


class FileSet:
    """A workspace folder's files; blocks are read through `block`."""

    def __init__(self, folder, findings):
        self.folder = folder
        self.findings = findings
        self.files = {}
        self.class_files = [[] for _ in range(CLASS_COUNT)]
        control_path = os.path.join(folder, '0.qbe')
        if not os.path.isfile(control_path):
            raise Damaged('control-file', 'no 0.qbe in %s' % folder)
        self.files[0] = DataFile(0, control_path)
        self.control = read_control(self.files[0].data)
        self.block_size = self.control['block_size']
        self.per_file = self.control['blocks_per_file']
        self.classes = self.control['classes']
        self._check_control()
        self._open_listed_files()

    def close(self):
        for data_file in self.files.values():
            data_file.close()

    def _check_control(self):
        magic, cls, version, sequence = self.control['header']
        add = self.findings.add
        if (magic, cls, version, sequence) != (MAGIC, 0, VERSION, 1):
            add('file-header', 'header %04x/%d/%d/%d, expected 3535/0/2/1'
                % (magic, cls, version, sequence), where='0.qbe')
        size = self.block_size
        if size < 4096 or size > 32768 or size % 4096:
            raise Damaged('control-file', 'block size %d is not a multiple of 4096 '
                          'from 4096 to 32768' % size)
        if not 8 <= self.control['max_files'] <= MAX_FILES:
            add('control-file', 'maximum file count %d outside 8 to 16'
                % self.control['max_files'], where='0.qbe')
        if self.per_file < 1:
            raise Damaged('control-file', 'blocks per file is %d' % self.per_file)
        count = self.control['file_count']
        if not 1 <= count <= min(MAX_FILES, max(self.control['max_files'], 1)):
            add('control-file', 'file count %d outside 1 to the maximum file count'
                % count, where='0.qbe')

    def _open_listed_files(self):
        count = min(self.control['file_count'], MAX_FILES)
        file_classes = self.control['file_classes']
        for number in range(count):
            cls = file_classes[number]
            if cls >= CLASS_COUNT:
                self.findings.add('file-header', 'file %d listed with class %d'
                                  % (number, cls), where='0.qbe')
                continue
            if number == 0 and cls != 0:
                self.findings.add('file-header', 'file 0 listed with class %d' % cls,
                                  where='0.qbe')
                continue
            self.class_files[cls].append(number)
            if number > 0:
                self._open_file(number, cls, len(self.class_files[cls]))
        for number in range(count, MAX_FILES):
            if file_classes[number] != 0:
                self.findings.add('file-header', 'unused file entry %d holds class %d'
                                  % (number, file_classes[number]), where='0.qbe')
            if os.path.exists(os.path.join(self.folder, '%d.qbe' % number)):
                self.findings.add('file-header', '%d.qbe exists but 0.qbe lists %d files'
                                  % (number, count), where='%d.qbe' % number)

    def _open_file(self, number, cls, sequence):
        name = '%d.qbe' % number
        path = os.path.join(self.folder, name)
        if not os.path.isfile(path):
            self.findings.add('file-header', 'listed in 0.qbe but missing', where=name)
            return
        data_file = DataFile(number, path)
        self.files[number] = data_file
        header = data_file.header()
        if header != (MAGIC, cls, VERSION, sequence):
            self.findings.add('file-header', 'header %s, 0.qbe expects (%04x, %d, %d, %d)'
                              % (header, MAGIC, cls, VERSION, sequence), where=name)

    def address(self, cls, number):
        """(file number, offset) of block `number` of class `cls`, or None."""
        per_file = self.per_file
        sequence = number // per_file + (1 if number % per_file else 0)
        slot = number % per_file or per_file
        files = self.class_files[cls]
        if sequence < 1 or sequence > len(files):
            return None
        return files[sequence - 1], slot * self.block_size

    def locate(self, block):
        if block is None:
            return '0.qbe'
        cls, number = block
        where = self.address(cls, number) if 0 <= cls < CLASS_COUNT and number > 0 else None
        name = '%d.qbe' % where[0] if where else '0.qbe'
        return '%s class %d block %d' % (name, cls, number)

    def block(self, cls, number):
        """The bytes of one block; Damaged when the address lies outside."""
        if not 0 <= cls < CLASS_COUNT:
            raise Damaged('block-range', 'class %d does not exist' % cls)
        if number < 1 or number > self.classes[cls].total:
            raise Damaged('block-range', 'block %d of class %d lies outside 1 to the '
                          'class total %d' % (number, cls, self.classes[cls].total),
                          (cls, number))
        where = self.address(cls, number)
        data_file = self.files.get(where[0]) if where else None
        if data_file is None:
            raise Damaged('class-total', 'block %d of class %d has no file'
                          % (number, cls), (cls, number))
        offset = where[1]
        if offset + self.block_size > data_file.size:
            raise Damaged('class-total', 'block %d of class %d lies past the end of %s'
                          % (number, cls, data_file.name), (cls, number))
        return data_file.data[offset:offset + self.block_size]

    def readable_blocks(self, cls):
        """How many blocks of a class its files hold, counted from block 1 up to
        the first missing or short file."""
        count = 0
        for number in self.class_files[cls]:
            data_file = self.files.get(number)
            if data_file is None:
                break
            held = min(self.per_file, max(data_file.size // self.block_size - 1, 0))
            count += held
            if held < self.per_file:
                break
        return count

    def files_json(self):
        result = []
        for number in sorted(self.files):
            data_file = self.files[number]
            header = data_file.header() or (0, 0, 0, 0)
            result.append({'name': data_file.name, 'class': header[1],
                           'sequence': header[3], 'bytes': data_file.size})
        return result

    def check_class_sizes(self):
        """Each class's files hold its total: full files but the last, which
        reaches at least to the class's highest block."""
        for cls in range(CLASS_COUNT):
            total = self.classes[cls].total
            needed = (total + self.per_file - 1) // self.per_file if total else 0
            files = self.class_files[cls]
            if needed > len(files):
                self.findings.add('class-total', 'class %d counts %d blocks, which need %d '
                                  'files; 0.qbe lists %d' % (cls, total, needed, len(files)))
                continue
            full = (self.per_file + 1) * self.block_size
            for sequence, number in enumerate(files[:needed], start=1):
                data_file = self.files.get(number)
                if data_file is None:
                    continue
                last = sequence == needed
                end = ((total - (needed - 1) * self.per_file) + 1) * self.block_size if last else full
                if data_file.size < end:
                    self.findings.add('class-total', 'class %d counts %d blocks but %s holds '
                                      'only %d bytes, %d needed' % (cls, total, data_file.name,
                                                                     data_file.size, end),
                                      where=data_file.name)
