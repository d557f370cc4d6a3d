#!/usr/bin/env python3
"""legacy_inspect on drive databases written here byte by byte: clean fixtures
decode as written and pass --check; damaged ones give the rule they break."""

import json
import os
import random
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # the source tree stays as checked out
import tempfile
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
TOOL = os.path.join(os.path.dirname(HERE), 'legacy_inspect')
sys.path.insert(0, HERE)

import drivewriter as dw  # noqa: E402

TRACK = struct.pack('<15I', 3, 1, 2, 4, 0, 5, 121, 1, 2021, (2021 << 16) | 5, 241, 2, 321, 6, 7)
TITLES = {'The Rivers': [1], 'Apple': [2], 'a Moon': [3], 'Zebra': [4]}
MANY = 1200
LONG = 'long artist name ' * 150


def run(*args):
    done = subprocess.run([sys.executable, TOOL] + list(args), capture_output=True,
                          text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def write_drive(folder, per_file=None):
    """A workspace of 4096-byte blocks with one index of each kind and a free chain."""
    w = dw.WorkspaceWriter(4096, per_file=per_file)
    bpm = {key: list(range(key, key + (key % 4) * 30 + 1)) for key in range(1, 300)}
    bpm[150] = list(range(10000, 10000 + MANY))
    w.add_btree('BPM_TBL', bpm)
    w.add_btree('ART_UNQ_SRT', {'Beta': [2], 'alpha': [1], 'Gamma': [3]}, key_type=9,
                key_length=256, order=lambda k: k.encode('utf-16-be'))
    w.add_btree('TTL_SRT', TITLES, key_type=9, key_length=256, order=dw.title_sort)
    w.add_master('MSC_MST', {1: TRACK})
    w.add_master('ART_MST', {1: 'Beta'.encode('utf-16-le') + bytes(4),
                             2: 'Ünï'.encode('utf-16-le') + bytes(4),
                             3: LONG.encode('utf-16-le') + bytes(4)},
                 dropped=[b'gone' * 3, b'x' * 30])
    segment_keys = {key: [key * 10 + i for i in range(key % 3 * 25)] or [key] for key in range(40)}
    segment_keys[20] = list(range(9000, 5000, -1))
    w.add_btree('SEG_TBL', segment_keys, row_list=1)
    w.add_master('INFORMATION', {1: struct.pack('<3I', 1, 0, 1)})
    w.add_ngram('KEY_SCH', {7: ['abcd'] + [' '] * 7})
    w.add_btree('EMPTY_TBL', {})
    w.add_master('EMPTY_MST', {})
    spare = [w.new_block(1), w.new_block(1)]
    for number in spare:
        w.free_block(1, number)
    w.write(folder)
    return w


class Fixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='legacy-inspect-')
        self.work = os.path.join(self.folder, 'qbeWork')
        self.writer = write_drive(self.work)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def inspect(self):
        code, out, err = run('--check', self.work)
        self.assertNotIn('Traceback', err)
        return code, json.loads(out), err

    def patch(self, cls, number, offset, raw):
        name, start = dw.locate(self.writer, cls, number)
        with open(os.path.join(self.work, name), 'r+b') as handle:
            handle.seek(start + offset)
            handle.write(raw)

    def patch_control(self, offset, raw):
        with open(os.path.join(self.work, '0.qbe'), 'r+b') as handle:
            handle.seek(offset)
            handle.write(raw)

    def tree_blocks(self, name):
        """Root, first leaf and second leaf of a two-level index tree."""
        root = struct.unpack_from('<I', self.writer.records[name], 52)[0]
        data = self.writer.block(1, root)
        first = struct.unpack_from('<I', data, 16)[0]
        second = struct.unpack_from('<I', self.writer.block(1, first), 4)[0]
        return root, first, second


class CleanDrive(Fixture):
    def test_check_is_clean_and_deterministic(self):
        code, _, err = self.inspect()
        self.assertEqual((code, err), (0, ''))
        self.assertEqual(run('--check', self.work)[1], run('--check', self.work)[1])

    def test_files_are_only_read(self):
        def snapshot():
            out = {}
            for name in sorted(os.listdir(self.work)):
                path = os.path.join(self.work, name)
                with open(path, 'rb') as handle:
                    out[name] = (handle.read(), os.stat(path).st_mtime_ns)
            return out
        before = snapshot()
        self.inspect()
        self.assertEqual(snapshot(), before)

    def test_classes_spread_over_several_files(self):
        spread = os.path.join(self.folder, 'spread')
        writer = write_drive(spread, per_file=6)
        self.assertGreaterEqual(len(os.listdir(spread)), 12)
        code, out, err = run('--check', spread)
        self.assertEqual((code, err), (0, ''))
        self.assertEqual(json.loads(out)['indexes'], self.inspect()[1]['indexes'])
        self.assertEqual(writer.totals, self.writer.totals)

    def test_control_file_and_classes(self):
        with open(os.path.join(self.work, '0.qbe'), 'rb') as handle:
            control = handle.read(184)
        self.assertEqual(struct.unpack_from('<6H', control, 0), (0x3535, 0, 2, 1, 4096, 16))
        _, doc, _ = self.inspect()
        self.assertEqual(doc['files'][0], {'name': '0.qbe', 'class': 0, 'sequence': 1,
                                           'bytes': 4 * 4096})
        classes = doc['classes']
        self.assertEqual([c['total'] for c in classes], self.writer.totals)
        self.assertEqual((classes[1]['free_count'], classes[1]['free_head']),
                         (2, self.writer.totals[1]))
        self.assertEqual(sorted(doc['indexes']), sorted(self.writer.records))

    def test_entries_decode_as_written(self):
        _, doc, _ = self.inspect()
        indexes = doc['indexes']
        bpm = indexes['BPM_TBL']
        self.assertEqual(bpm['kind'], 'btree')
        self.assertEqual(bpm['entries']['7'], list(range(7, 7 + 3 * 30 + 1)))
        self.assertEqual(bpm['entries']['150'], list(range(10000, 10000 + MANY)))
        self.assertEqual(indexes['TTL_SRT']['entries'],
                         {'The Rivers': [1], 'Apple': [2], 'a Moon': [3], 'Zebra': [4]})
        self.assertEqual(indexes['ART_MST'], {'kind': 'master',
                                              'entries': {'1': 'Beta', '2': 'Ünï', '3': LONG}})
        self.assertEqual((indexes['EMPTY_TBL'], indexes['EMPTY_MST']),
                         ({'kind': 'btree', 'entries': {}}, {'kind': 'master', 'entries': {}}))
        segment = indexes['SEG_TBL']['entries']
        self.assertEqual(segment['20'], list(range(5001, 9001)))
        self.assertEqual(segment['5'], [50 + i for i in range(50)])
        self.assertEqual(indexes['INFORMATION']['entries'],
                         {'1': {'first': 1, 'second': 0, 'flag': 1}})
        track = indexes['MSC_MST']['entries']['1']
        self.assertEqual((track['tempo'], track['date_added'], track['file_name']),
                         (121, (2021 << 16) | 5, 7))
        grams = indexes['KEY_SCH']['entries']
        self.assertEqual([grams[g] for g in ('ab', 'bc', 'cd', 'd')],
                         [[[7, 0, 1]], [[7, 0, 2]], [[7, 0, 3]], [[7, 0, 4]]])


class DamagedDrive(Fixture):
    def assert_finding(self, rule):
        code, _, err = self.inspect()
        self.assertEqual(code, 1)
        self.assertIn(': %s: ' % rule, err)
        for line in err.splitlines():
            self.assertRegex(line, r'^\S+\.qbe( class \d block \d+)?: [a-z-]+: ')

    def test_block_on_free_chain_and_in_tree(self):
        _, first_leaf, _ = self.tree_blocks('BPM_TBL')
        last_free = self.writer.totals[1] - 1
        self.patch(1, last_free, 0, struct.pack('<I', first_leaf))
        self.patch_control(112 + 12 + 4, struct.pack('<I', 3))
        self.assert_finding('free-and-owned')

    def test_free_chain_loop(self):
        self.patch(1, self.writer.totals[1] - 1, 0, struct.pack('<I', self.writer.totals[1]))
        self.assert_finding('free-chain-loop')

    def test_free_count_disagrees(self):
        self.patch_control(112 + 12 + 4, struct.pack('<I', 5))
        self.assert_finding('free-count')

    def test_leaf_out_of_order(self):
        _, first_leaf, _ = self.tree_blocks('BPM_TBL')
        item = 20 + 4
        data = self.writer.block(1, first_leaf)
        one, two = data[16:16 + item], data[16 + item:16 + 2 * item]
        self.patch(1, first_leaf, 16, bytes(two + one))
        self.assert_finding('leaf-order')

    def test_collated_leaf_out_of_order(self):
        root = struct.unpack_from('<I', self.writer.records['TTL_SRT'], 52)[0]
        data = self.writer.block(1, root)
        first = struct.unpack_from('<H', data, 16)[0]
        second = struct.unpack_from('<H', data, 16 + first)[0]
        self.patch(1, root, 16, bytes(data[16 + first:16 + first + second] + data[16:16 + first]))
        self.assert_finding('leaf-order')

    def test_item_count_beyond_capacity(self):
        _, first_leaf, _ = self.tree_blocks('BPM_TBL')
        self.patch(1, first_leaf, 12, struct.pack('<i', 171))
        self.assert_finding('item-count')

    def test_separator_and_level_chain(self):
        _, first_leaf, second_leaf = self.tree_blocks('BPM_TBL')
        self.patch(1, second_leaf, 0, struct.pack('<I', 0))
        self.assert_finding('level-chain')

    def catalogue_offset(self, name):
        """Byte offset of an index's record in the one catalogue leaf (block 3)."""
        names = sorted(self.writer.records, key=lambda n: n.encode())
        return 16 + 140 * names.index(name)

    def test_two_indexes_sharing_a_tree(self):
        root = struct.unpack_from('<I', self.writer.records['BPM_TBL'], 52)[0]
        self.patch(0, 3, self.catalogue_offset('TTL_SRT') + 52, struct.pack('<I', root))
        self.assert_finding('block-owned-twice')

    def test_block_that_nothing_holds(self):
        total = self.writer.totals[1] + 1
        self.patch_control(112 + 12, struct.pack('<I', total))
        name, start = dw.locate(self.writer, 1, total)
        with open(os.path.join(self.work, name), 'r+b') as handle:
            handle.truncate(start + 4096)
        self.assert_finding('block-unowned')

    def test_catalogue_counters_disagree(self):
        self.patch(0, 2, 0, struct.pack('<I', 7))
        self.assert_finding('catalogue')

    def test_file_header_against_control_file(self):
        name, _ = dw.locate(self.writer, 3, 1)
        with open(os.path.join(self.work, name), 'r+b') as handle:
            handle.seek(2)
            handle.write(struct.pack('<H', 4))
        self.assert_finding('file-header')

    def test_overflow_chain_shorter_than_its_key(self):
        self.patch(3, 1, 8, struct.pack('<I', 5))
        self.assert_finding('overflow')

    def test_row_count_disagrees(self):
        header = struct.unpack_from('<I', self.writer.records['MSC_MST'], 52)[0]
        self.patch(1, header, 108 + 16, struct.pack('<I', 2))
        self.assert_finding('rows')

    def test_class_total_far_beyond_its_files(self):
        self.patch_control(112 + 12 * 3, struct.pack('<I', 0xFFFFFFF0))
        self.assert_finding('class-total')

    def test_truncated_file(self):
        name, _ = dw.locate(self.writer, 1, 1)
        with open(os.path.join(self.work, name), 'r+b') as handle:
            handle.truncate(3 * 4096 + 100)
        self.assert_finding('class-total')

    def test_random_bytes_in_blocks_never_raise(self):
        rng = random.Random(121)
        names = sorted(n for n in os.listdir(self.work) if n != '0.qbe')
        for _ in range(12):
            name = rng.choice(names)
            path = os.path.join(self.work, name)
            size = os.path.getsize(path)
            with open(path, 'r+b') as handle:
                handle.seek(rng.randrange(4096, size))
                handle.write(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64))))
            code, _, err = run('--check', self.work)
            self.assertIn(code, (0, 1))
            self.assertNotIn('Traceback', err)

    def test_random_files_give_findings(self):
        rng = random.Random(7)
        for number in range(4):
            with open(os.path.join(self.work, '%d.qbe' % number), 'wb') as handle:
                handle.write(bytes(rng.randrange(256) for _ in range(rng.randrange(0, 9000))))
            code, _, err = run('--check', self.work)
            self.assertEqual(code, 1)
            self.assertNotIn('Traceback', err)


class HandBuiltTree(unittest.TestCase):
    """Shapes a deletion can leave that a bulk load never makes."""

    def test_nodes_left_with_only_their_rightmost_child(self):
        folder = tempfile.mkdtemp(prefix='legacy-inspect-')
        try:
            writer = dw.WorkspaceWriter(4096)
            writer.add_btree('HAND_TBL', {})
            root = struct.unpack_from('<I', writer.records['HAND_TBL'], 52)[0]
            left, right, leaf_a, leaf_b = (writer.new_block(1) for _ in range(4))
            self.leaf(writer, leaf_a, range(1, 6), 0, leaf_b)
            self.leaf(writer, leaf_b, range(6, 11), leaf_a, 0)
            struct.pack_into('<IIIi', writer.block(1, left), 0, 0, right, leaf_a, 0)
            struct.pack_into('<IIIi', writer.block(1, right), 0, left, 0, leaf_b, 0)
            struct.pack_into('<IIIiII', writer.block(1, root), 0, 0, 0, right, 1, left, 5)
            writer.write(folder)
            code, out, err = run('--check', folder)
            self.assertEqual((code, err), (0, ''))
            self.assertEqual(json.loads(out)['indexes']['HAND_TBL']['entries'],
                             {str(k): [k * 10] for k in range(1, 11)})
        finally:
            shutil.rmtree(folder)

    def leaf(self, writer, number, keys, previous, following):
        data = writer.block(1, number)
        keys = list(keys)
        struct.pack_into('<IIIi', data, 0, previous, following, 0, len(keys))
        for index, key in enumerate(keys):
            struct.pack_into('<IIHHIII', data, 16 + 24 * index, 1, 0, 0, 0, key * 10, 0, key)


class Catalogue(unittest.TestCase):
    """With 4096-byte blocks a catalogue leaf holds 29 records of 140 bytes."""

    def test_two_leaves_and_an_overfull_leaf(self):
        folder = tempfile.mkdtemp(prefix='legacy-inspect-')
        try:
            writer = dw.WorkspaceWriter(4096)
            for number in range(40):
                writer.add_btree('IDX_%02d' % number, {number: [number]})
            writer.write(folder)
            code, out, err = run('--check', folder)
            self.assertEqual((code, err), (0, ''))
            self.assertEqual(len(json.loads(out)['indexes']), 40)
            root = writer.block(0, 3)
            first_leaf = struct.unpack_from('<I', root, 16)[0]
            self.assertEqual(struct.unpack_from('<i', writer.block(0, first_leaf), 12)[0], 29)
            name, start = dw.locate(writer, 0, first_leaf)
            with open(os.path.join(folder, name), 'r+b') as handle:
                handle.seek(start + 12)
                handle.write(struct.pack('<i', 30))
            code, _, err = run('--check', folder)
            self.assertEqual(code, 1)
            self.assertIn(': item-count: index catalogue: leaf holds 30 items, capacity 29', err)
        finally:
            shutil.rmtree(folder)


class GeneratedTracks(unittest.TestCase):
    """A drive of generated tracks against a model built here from the same tracks."""

    COUNT = 60

    def test_entries_equal_the_reference_model(self):
        for block_size in (4096, 16384):
            with self.subTest(block_size=block_size):
                self.check_drive(block_size)

    def check_drive(self, block_size):
        folder = tempfile.mkdtemp(prefix='legacy-inspect-')
        try:
            tracks = [dw.generated_track(n) for n in range(1, self.COUNT + 1)]
            writer = dw.WorkspaceWriter(block_size)
            dw.add_tracks(writer, tracks)
            writer.write(folder)
            code, out, err = run('--check', folder)
            self.assertEqual((code, err), (0, ''))
            indexes = json.loads(out)['indexes']
            self.assertEqual(len(indexes), 51)
            for name, expected in self.model(tracks).items():
                self.assertEqual(indexes[name]['entries'], expected, name)
            search = indexes['KEY_SCH']['entries']
            for gram, position in self.title_grams(tracks[0]):
                self.assertIn(position, search[gram], gram)
        finally:
            shutil.rmtree(folder)

    def model(self, tracks):
        artists, bpm, full, title = {}, {}, {}, {}
        for track_id, track in enumerate(tracks, start=1):
            artists.setdefault(track['artist'], len(artists) + 1)
            bpm.setdefault(str(track['bpm'] + 1), []).append(track_id)
            full[track['path'] + track['fileName']] = [track_id]
            title[str(track_id)] = track['title']
        return {'ART_MST': {str(i): a for a, i in artists.items()},
                'ART_UNQ_SRT': {a: [i] for a, i in artists.items()},
                'BPM_TBL': bpm, 'FPT_SRT': full, 'MSC_TITLE': title,
                'MEM_TBL': {'1': list(range(1, len(tracks) + 1))},
                'INFORMATION': {'1': {'first': 1, 'second': 0, 'flag': 1}},
                'GNR_UNQ_USR_SRT': {name: [1] for genre in dw.GENRES
                                    for name in (genre, genre.lower())}}

    def title_grams(self, track):
        """The title is the first search column of track 1: field 0 from position 1."""
        title = track['title']
        return [(title[at:at + 2], [1, 0, at + 1]) for at in range(len(title))]


class FileSetOnly(unittest.TestCase):
    def test_file_set_without_workspace_is_checked_at_class_level(self):
        folder = tempfile.mkdtemp(prefix='legacy-inspect-')
        try:
            fs = dw.FileSetWriter(4096, per_file=3)
            for _ in range(7):
                fs.new_block(2)
            fs.free_block(2, 4)
            fs.free_block(2, 6)
            for _ in range(7):
                fs.new_block(2)
            fs.write(folder)
            code, out, err = run('--check', folder)
            self.assertEqual((code, err), (0, ''))
            doc = json.loads(out)
            self.assertEqual(doc['classes'][2], {'class': 2, 'total': 14, 'free_count': 2,
                                                 'free_head': 6})
            self.assertEqual([f['sequence'] for f in doc['files'] if f['class'] == 2],
                             [1, 2, 3, 4, 5])
            self.assertEqual(doc['indexes'], {})
        finally:
            shutil.rmtree(folder)


class SideFiles(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='legacy-inspect-')

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, 'wb') as handle:
            handle.write(data)
        return path

    def test_containers(self):
        cases = [(bytes.fromhex('000000007BDD04C7'), {'ids': [], 'crc': True}, 0),
                 (bytes.fromhex('0200000001000000020000003E66CAE1'),
                  {'ids': [1, 2], 'crc': True}, 0),
                 (bytes.fromhex('020000000100000002000000' + '3E66CAE2'),
                  {'ids': [1, 2], 'crc': False}, 1),
                 (bytes.fromhex('0500000001000000'), {'ids': [1], 'crc': False}, 1),
                 (b'\x01', {'ids': [], 'crc': False}, 1)]
        for data, expected, code in cases:
            got_code, out, err = run('--check', '--container', self.write('c.dpl', data))
            self.assertEqual((json.loads(out), got_code), (expected, code), data.hex())
            if code:
                self.assertIn('c.dpl', err)
        self.assertIn('container-crc', run('--check', '--container',
                                           self.write('c.dpl', cases[2][0]))[2])

    def test_new_memo_sizes_and_values(self):
        cues = [900, -1, 1800, 0, -1, -1, -1, -1, 45]
        data = dw.memo_file(cues, [(900, 1200), (1350, 1200), (1800, 1200)],
                            [(0, 900), (4, 1800)])
        self.assertEqual(len(data), 4308)
        self.assertEqual(struct.unpack_from('<I', data, 4)[0], 4292)
        code, out, err = run('--check', '--memo', self.write('a.mmp', data))
        self.assertEqual((code, err), (0, ''))
        memo = json.loads(out)
        self.assertEqual(memo['total'], 4292)
        self.assertEqual(memo['cues']['CUEP'], 1000)
        self.assertEqual(memo['cues']['H1PT'], -1)
        self.assertEqual(memo['cues']['H8PT'], 50)
        self.assertEqual(memo['cues']['CUEB'], 1200)
        self.assertEqual(memo['beats']['positions'], [900, 1350, 1800])
        self.assertEqual(memo['anchors'], [[0, 900], [4, 1800]])
        self.assertEqual(memo['waveforms'], {'WAVE': 1024, 'WVCL': 3072})
        self.assertEqual([c['tag'] for c in memo['chunks']][-4:], ['WAVE', 'BEAT', 'BGPF', 'WVCL'])

    def test_damaged_memos(self):
        good = dw.memo_file([0] * 9, [], [])
        longer = bytearray(good)
        struct.pack_into('<i', longer, len(good) - 3072 - 4, 5000)
        beat = bytearray(good)
        at = good.index(b'BEAT')
        struct.pack_into('<i', beat, at + 4, 12)
        cases = [(bytes(longer), 'memo-chunk'), (bytes(beat), 'memo-chunk'),
                 (b'MEMX' + good[4:], 'memo-header'), (good[:4] + b'\0\0\0\0' + good[8:],
                                                       'memo-total'),
                 (good[:-10], 'memo-chunk')]
        for data, rule in cases:
            code, _, err = run('--check', '--memo', self.write('m.mmp', data))
            self.assertEqual(code, 1, rule)
            self.assertIn(': %s: ' % rule, err)

    def test_random_side_files(self):
        rng = random.Random(3)
        for _ in range(10):
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 5000)))
            for option in ('--memo', '--container'):
                code, _, err = run('--check', option, self.write('r', data))
                self.assertIn(code, (0, 1))
                self.assertNotIn('Traceback', err)


if __name__ == '__main__':
    unittest.main()
