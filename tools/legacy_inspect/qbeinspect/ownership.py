"""Who holds each block: every block of a class is owned once or free."""

import struct

from .fileset import CLASS_COUNT
from .findings import Damaged

FREE = 'the free chain'


class Ownership:
    """One owner label per block; a second claim is a finding."""

    def __init__(self, fileset, findings):
        self.fileset = fileset
        self.findings = findings
        self.owners = [dict() for _ in range(CLASS_COUNT)]

    def claim(self, cls, number, owner):
        """True when the block was unclaimed and lies inside its class."""
        if number < 1 or number > self.fileset.classes[cls].total:
            self.findings.add('block-range', '%s refers to block %d of class %d, outside '
                              '1 to %d' % (owner, number, cls,
                                           self.fileset.classes[cls].total))
            return False
        held = self.owners[cls]
        earlier = held.get(number)
        if earlier is not None:
            rule = 'free-and-owned' if FREE in (earlier, owner) else 'block-owned-twice'
            self.findings.add(rule, 'held by %s and by %s' % (earlier, owner), (cls, number))
            return False
        held[number] = owner
        return True

    def check_all_held(self):
        """Every block of every class is owned or free."""
        for cls in range(CLASS_COUNT):
            held = self.owners[cls]
            last = min(self.fileset.classes[cls].total, self.fileset.readable_blocks(cls))
            for number in range(1, last + 1):
                if number not in held:
                    self.findings.add('block-unowned', 'neither free nor owned by any store',
                                      (cls, number))

    def walk_free_chains(self):
        for cls in range(CLASS_COUNT):
            self.walk_free_chain(cls)

    def walk_free_chain(self, cls):
        """Follows one class's free chain, bounded by its counts."""
        header = self.fileset.classes[cls]
        number, seen, steps = header.free_head, 0, 0
        bound = min(header.free_count, header.total) + 1
        while number != 0:
            if steps >= bound:
                self.findings.add('free-count', 'class %d free chain is longer than its free '
                                  'count %d' % (cls, header.free_count), (cls, number))
                return
            steps += 1
            if self.owners[cls].get(number) == FREE:
                self.findings.add('free-chain-loop', 'class %d free chain reaches block %d '
                                  'again' % (cls, number), (cls, number))
                return
            if not self.claim(cls, number, FREE):
                return
            seen += 1
            try:
                number = struct.unpack_from('<I', self.fileset.block(cls, number), 0)[0]
            except Damaged as error:
                self.findings.damaged(error)
                return
        if seen != header.free_count:
            self.findings.add('free-count', 'class %d free count is %d but its chain holds %d '
                              'blocks' % (cls, header.free_count, seen))
