"""The whole drive database: file set, classes, description, catalogue, indexes."""

import struct

from .fileset import FileSet
from .findings import Damaged, Findings
from .indexes import KIND_NAMES, READERS, Descriptor
from .treeindexes import KeywordIndex, ZorderIndex
from .ownership import Ownership
from .treewalk import Shape, TreeWalk

SYSTEM_CLASS = 0
CATALOGUE_ROOT = 3
NAME_BYTES = 32
VERSION = (2, 0, 3, 0)
BLOCK_SIZES = (4096, 8192, 16384, 32768)


class Inspection:
    """Reads one workspace folder into a JSON-ready dict, collecting findings."""

    def __init__(self, folder):
        self.findings = Findings(lambda block: '0.qbe')
        self.fs = None
        self.folder = folder

    def run(self):
        result = {'files': [], 'classes': [], 'indexes': {}}
        try:
            self.fs = FileSet(self.folder, self.findings)
        except Damaged as error:
            self.findings.damaged(error)
            return result
        self.findings.locate = self.fs.locate
        result['files'] = self.fs.files_json()
        result['classes'] = [h.as_json(c) for c, h in enumerate(self.fs.classes)]
        self.fs.check_class_sizes()
        self.own = Ownership(self.fs, self.findings)
        self.own.walk_free_chains()
        if self.fs.classes[SYSTEM_CLASS].total == 0:
            return result
        try:
            result['indexes'] = self._read_workspace()
        except Damaged as error:
            self.findings.damaged(error)
            return result
        self.own.check_all_held()
        return result

    def close(self):
        if self.fs is not None:
            self.fs.close()

    def _context(self):
        return self.fs, self.own, self.findings

    def _read_workspace(self):
        language = self._read_description()
        count, last_id = self._read_counters()
        records = self._read_catalogue()
        self._check_catalogue(records, count, last_id)
        indexes = {}
        for name, descriptor in records:
            indexes[name] = self._read_index(descriptor, language)
        return indexes

    def _read_description(self):
        self.own.claim(SYSTEM_CLASS, 1, 'workspace description')
        data = self.fs.block(SYSTEM_CLASS, 1)
        version = tuple(data[0:4])
        params = struct.unpack_from('<10i', data, 4)
        if version != VERSION:
            self.findings.add('description', 'version %s, expected 2.0.3' % (version,),
                              (SYSTEM_CLASS, 1))
        if params[0] != self.fs.block_size or params[0] not in BLOCK_SIZES:
            self.findings.add('description', 'block size %d, 0.qbe says %d'
                              % (params[0], self.fs.block_size), (SYSTEM_CLASS, 1))
        if not 0 <= params[2] <= 3:
            raise Damaged('description', 'language %d' % params[2], (SYSTEM_CLASS, 1))
        return params[2]

    def _read_counters(self):
        self.own.claim(SYSTEM_CLASS, 2, 'catalogue counters')
        return struct.unpack_from('<Ii', self.fs.block(SYSTEM_CLASS, 2), 0)

    def _read_catalogue(self):
        shape = Shape('index catalogue', SYSTEM_CLASS,
                      lambda b: self.fs.block(SYSTEM_CLASS, b),
                      lambda b: self.own.claim(SYSTEM_CLASS, b, 'index catalogue'),
                      NAME_BYTES, 108, lambda key: key.split(b'\0', 1)[0],
                      self.fs.block_size, max_depth=8)
        records = []
        for key, payload, block in TreeWalk(shape, self.findings).run(CATALOGUE_ROOT):
            name = key.split(b'\0', 1)[0].decode('latin-1')
            descriptor = Descriptor(payload)
            if descriptor.name != name:
                self.findings.add('catalogue', 'entry %r holds the name %r'
                                  % (name, descriptor.name), (SYSTEM_CLASS, block))
            records.append((name, descriptor))
        return records

    def _check_catalogue(self, records, count, last_id):
        if len(records) != count:
            self.findings.add('catalogue', 'the counters say %d indexes, the catalogue '
                              'holds %d' % (count, len(records)), (SYSTEM_CLASS, 2))
        seen = {}
        for name, descriptor in records:
            if descriptor.number in seen or not 1 <= descriptor.number <= last_id:
                self.findings.add('catalogue', '%s: index id %d is used twice or above the '
                                  'last id %d' % (name, descriptor.number, last_id),
                                  (SYSTEM_CLASS, 2))
            seen[descriptor.number] = name

    def _read_index(self, descriptor, language):
        kind = KIND_NAMES.get(descriptor.kind, 'unknown')
        reader = {**READERS, 2: KeywordIndex, 3: ZorderIndex}.get(descriptor.kind)
        if reader is None:
            self.findings.add('catalogue', '%s: index kind %s is not read'
                              % (descriptor.name, kind))
            return {'kind': kind, 'entries': {}}
        try:
            entries = reader(self._context(), descriptor, language).entries_json()
        except Damaged as error:
            self.findings.damaged(error)
            entries = {}
        except (ValueError, IndexError, KeyError, TypeError, struct.error) as error:
            # Bytes no rule above foresaw: the index is reported, the walk goes on.
            self.findings.add('unreadable', '%s: %s' % (descriptor.name, error))
            entries = {}
        return {'kind': kind, 'entries': entries}
