"""Walks a B+-tree of the engine's block layout and checks its shape.

Both the index trees and the callback trees (catalogue, id trees in segment
blocks) share the block header: previous, next, rightmost child, item count.
Every key of a child lies above the separator before it and at most at its
own separator; the rightmost child takes the keys above the last separator.
"""

import struct

from .findings import Damaged

VARIABLE_ITEM_LIMIT = 1023


class Shape:
    """How one tree lies in its blocks and how its keys are ordered."""

    def __init__(self, name, cls, read, claim, key_size, leaf_payload,
                 order, area, header_offset=0, variable=False, max_depth=16, unique=True):
        self.name = name
        self.unique = unique
        self.cls = cls
        self.read = read
        self.claim = claim
        self.key_size = key_size
        self.leaf_payload = leaf_payload
        self.order = order
        self.header_offset = header_offset
        self.usable = area - 16
        self.variable = variable
        self.max_depth = max_depth
        self.node_item = 4 + key_size
        self.leaf_item = leaf_payload + key_size

    def capacity(self, is_node):
        if self.variable:
            return VARIABLE_ITEM_LIMIT
        return self.usable // (self.node_item if is_node else self.leaf_item)


class TreeWalk:
    """Collects (key bytes, payload bytes, block) in leaf order, with findings."""

    def __init__(self, shape, findings):
        self.shape = shape
        self.findings = findings
        self.levels = []
        self.leaf_depth = None
        self.items = []
        self.last_order = None

    def run(self, root):
        self._visit(root, 0, None, None)
        self._check_chains()
        return self.items

    def _note(self, rule, detail, block):
        self.findings.add(rule, '%s: %s' % (self.shape.name, detail), (self.shape.cls, block))

    def _visit(self, block, depth, low, high):
        shape = self.shape
        if depth >= shape.max_depth:
            self._note('tree-depth', 'deeper than %d levels' % shape.max_depth, block)
            return
        if not shape.claim(block):
            return
        try:
            data = shape.read(block)
            previous, following, right, count = struct.unpack_from('<IIIi', data,
                                                                   shape.header_offset)
            is_node = right != 0
            items = self._items(data, block, is_node, count, depth)
        except Damaged as error:
            self.findings.damaged(error)
            return
        while len(self.levels) <= depth:
            self.levels.append([])
        self.levels[depth].append((block, previous, following))
        if is_node:
            self._visit_children(block, depth, low, high, items, right)
        else:
            self._take_leaf(block, depth, low, high, items)

    def _items(self, data, block, is_node, count, depth):
        shape = self.shape
        limit = shape.capacity(is_node)
        if count < 0 or count > limit:
            self._note('item-count', '%s holds %d items, capacity %d'
                       % ('node' if is_node else 'leaf', count, limit), block)
            count = max(0, min(count, limit))
        if count == 0 and depth > 0 and not is_node:
            # A node may keep only its rightmost child after a deletion; a leaf
            # below the root is freed with its last item.
            self._note('item-count', 'empty leaf below the root', block)
        if shape.variable:
            return self._variable_items(data, block, is_node, count)
        return self._fixed_items(data, is_node, count)

    def _fixed_items(self, data, is_node, count):
        shape = self.shape
        start = shape.header_offset + 16
        size = shape.node_item if is_node else shape.leaf_item
        head = 4 if is_node else shape.leaf_payload
        items = []
        for index in range(count):
            at = start + index * size
            items.append((bytes(data[at:at + head]), bytes(data[at + head:at + size])))
        return items

    def _variable_items(self, data, block, is_node, count):
        shape = self.shape
        at = shape.header_offset + 16
        end = shape.header_offset + 16 + shape.usable
        head = 4 if is_node else shape.leaf_payload
        items = []
        for index in range(count):
            length = struct.unpack_from('<H', data, at)[0] if at + 2 <= end else 0
            if length < 2 + head or at + length > end:
                self._note('item-count', 'item %d of length %d does not fit the block'
                           % (index, length), block)
                break
            items.append((bytes(data[at + 2:at + 2 + head]),
                          bytes(data[at + 2 + head:at + length])))
            at += length
        return items

    def _order(self, key, block):
        try:
            return self.shape.order(key)
        except (ValueError, struct.error):
            self._note('key', 'key %s cannot be read' % key.hex(), block)
            return None

    def _in_bounds(self, value, low, high):
        above = low is None or value > low or (not self.shape.unique and value == low)
        return above and (high is None or value <= high)

    def _before(self, earlier, value):
        """Whether `value` may not follow `earlier`: keys ascend, equal ones only
        where a sort function can find two stored keys equal."""
        return value < earlier or (self.shape.unique and value == earlier)

    def _visit_children(self, block, depth, low, high, items, right):
        floor = low
        for position, (child_bytes, key) in enumerate(items):
            separator = self._order(key, block)
            if separator is None:
                return
            if floor is not None and self._before(floor, separator):
                self._note('separator', 'separator %d is not above the one before it'
                           % position, block)
            elif not self._in_bounds(separator, low, high):
                self._note('separator', 'separator %d lies outside its parent\'s range'
                           % position, block)
            child = struct.unpack('<I', child_bytes)[0]
            self._visit(child, depth + 1, floor, separator)
            floor = separator
        self._visit(right, depth + 1, floor, high)

    def _take_leaf(self, block, depth, low, high, items):
        if self.leaf_depth is None:
            self.leaf_depth = depth
        elif self.leaf_depth != depth:
            self._note('tree-level', 'leaf at level %d, other leaves at level %d'
                       % (depth, self.leaf_depth), block)
        for position, (payload, key) in enumerate(items):
            value = self._order(key, block)
            if value is None:
                continue
            if self.last_order is not None and self._before(self.last_order, value):
                self._note('leaf-order', 'item %d does not sort after the key before it'
                           % position, block)
            elif not self._in_bounds(value, low, high):
                self._note('separator', 'item %d lies outside the range its parent gives'
                           % position, block)
            self.last_order = value
            self.items.append((key, payload, block))

    def _check_chains(self):
        for depth, level in enumerate(self.levels):
            for index, (block, previous, following) in enumerate(level):
                want_previous = level[index - 1][0] if index else 0
                want_next = level[index + 1][0] if index + 1 < len(level) else 0
                if (previous, following) != (want_previous, want_next):
                    self._note('level-chain', 'level %d links %d/%d, expected %d/%d'
                               % (depth, previous, following, want_previous, want_next),
                               block)
