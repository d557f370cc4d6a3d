"""Findings: what a check found wrong, kept in the order found."""


class Damaged(Exception):
    """Raised when bytes cannot be read as the format says; ends one walk."""

    def __init__(self, rule, detail, block=None):
        super().__init__(detail)
        self.rule = rule
        self.detail = detail
        self.block = block


class Findings:
    """Collects findings as (where, rule, detail) and prints them one a line."""

    def __init__(self, locate=None):
        self.items = []
        self.locate = locate or (lambda block: '')

    def add(self, rule, detail, block=None, where=None):
        if where is None:
            where = self.locate(block)
        self.items.append((where, rule, detail))

    def damaged(self, error):
        self.add(error.rule, error.detail, error.block)

    def lines(self):
        return ['%s: %s: %s' % item for item in self.items]

    def __len__(self):
        return len(self.items)
