"""What an app may put in place of a parser's compiled pattern, for the output parsers' twins: the same
pattern compiled again, the kit's own behind another object, variants that find other blocks (line feeds
only, greedy, without dot-all, any case, a group renamed), a compiled pattern whose text is a str subclass,
and an object that finds nothing."""
import re


class Delegating:
    def __init__(self, pattern):
        self._pattern = pattern

    def __getattr__(self, name):
        return getattr(self._pattern, name)


class Text(str):
    pass


class FindsNothing:
    def search(self, text):
        return None

    def finditer(self, text):
        return iter(())

    def sub(self, replacement, text):
        return text


def recompiled(pattern):
    re.purge()
    again = re.compile(pattern.pattern, pattern.flags)
    assert again is not pattern
    return again


def renamed(pattern):
    first = re.search(r"\(\?P<(\w+)>", pattern.pattern).group(1)
    text = pattern.pattern.replace(f"(?P<{first}>", "(?P<other>").replace(f"(?P={first})", "(?P=other)")
    return re.compile(text, pattern.flags)


BR = r"(?:\r\n|\n|\r)"
VARIANTS = {
    "recompiled": recompiled,
    "delegating": Delegating,
    "line-feeds-only": lambda q: re.compile(q.pattern.replace(BR, r"\n"), q.flags),
    "greedy": lambda q: re.compile(q.pattern.replace(".*?", ".*"), q.flags),
    "without-dotall": lambda q: re.compile(q.pattern, q.flags & ~re.DOTALL),
    "any-case": lambda q: re.compile(q.pattern, q.flags | re.IGNORECASE),
    "group-renamed": renamed,
    "text-of-a-str-subclass": lambda q: re.compile(Text(q.pattern), q.flags),
    "finds-nothing": lambda q: FindsNothing(),
}
