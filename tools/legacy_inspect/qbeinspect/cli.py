"""Command line: legacy_inspect [--check] WORKDIR | --memo FILE | --container FILE.

The JSON goes to standard output; findings go to standard error, one a line,
with --check (exit 1 when there is any) or when nothing could be read at all
(no JSON, exit 1)."""

import argparse
import json
import sys

from .containers import read_container
from .findings import Findings
from .memo import MemoReader
from .workspace import Inspection

MAX_SIDE_FILE = 64 * 1024 * 1024


def parse(argv):
    parser = argparse.ArgumentParser(
        prog='legacy_inspect',
        description='Prints the drive database of a workspace folder as JSON, or a memo '
                    'or container file; with --check, reports every broken rule on '
                    'standard error and exits 1 when there is any.',
        epilog='The workspace JSON holds "files", "classes" (total, free_count, free_head) '
               'and "indexes": name -> {"kind", "entries"}, entries being key -> ids in '
               'ascending order, for master tables key -> decoded record, for full-text '
               'indexes gram -> [row id, field, position], for keyword trees rotation -> [row id, '
               'shared bytes, first], for z-order indexes "x,y" -> ids. Findings read '
               '"FILE class C block N: RULE: detail".')
    parser.add_argument('--check', action='store_true', help='verify the invariants')
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument('workdir', nargs='?', help='the workspace folder (holding 0.qbe)')
    group.add_argument('--memo', metavar='FILE', help='decode a memo file')
    group.add_argument('--container', metavar='FILE', help='decode a container file')
    return parser.parse_args(argv)


def read_side_file(path, findings):
    try:
        with open(path, 'rb') as handle:
            data = handle.read(MAX_SIDE_FILE + 1)
    except OSError as error:
        findings.add('file', str(error.strerror), where=path)
        return None
    if len(data) > MAX_SIDE_FILE:
        findings.add('file', 'larger than %d bytes' % MAX_SIDE_FILE, where=path)
        return None
    return data


def side_file(path, decode):
    findings = Findings()
    data = read_side_file(path, findings)
    result = decode(data, findings) if data is not None else None
    prefixed = Findings()
    for where, rule, detail in findings.items:
        prefixed.add(rule, detail, where=path if where == path else '%s %s' % (path, where))
    return result, prefixed


def workspace(path):
    inspection = Inspection(path)
    try:
        result = inspection.run()
        return (result if result['files'] else None), inspection.findings
    finally:
        inspection.close()


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    if args.memo:
        result, findings = side_file(args.memo, lambda d, f: MemoReader(d, f).run())
    elif args.container:
        result, findings = side_file(args.container, read_container)
    else:
        result, findings = workspace(args.workdir)
    if result is not None:
        sys.stdout.write(json.dumps(result, sort_keys=True, ensure_ascii=False,
                                    separators=(',', ':')) + '\n')
    if args.check or result is None:
        for line in findings.lines():
            sys.stderr.write(line + '\n')
        return 1 if len(findings) or result is None else 0
    return 0
