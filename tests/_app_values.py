"""App values whose JSON text json's encoder fixes by their base type or their iteration, not by what they
say of themselves, for the JSON writers' twins."""


class Tail(list):
    """A list whose iteration gives nothing."""

    def __iter__(self):
        return iter(())


class Backwards(list):
    def __iter__(self):
        return reversed(list(list.__iter__(self)))


class Shown(float):
    def __repr__(self):
        return "shown"


class Counted(int):
    def __repr__(self):
        return "counted"
