"""The member search of nodal supports against a plain walk of the member map, written as the search is
documented, after the lines, the members and the map were changed by every road app code has: attribute
writes, vars(), object.__setattr__, __dict__.update, the map's own dict methods, a new map, subclasses
whose ends are properties. Both must agree on the member, on the error and on every attribute they read."""
import itertools
import random
import signal

import pytest

from kalvos.errors import ModelError
from kalvos.external.trusso import Line, Material, Member, Model

BEAM, RIB = Member._Type.BEAM, Member._Type.RIB
READS = []  # (what, which) of every traced read, in order


def plain_walk(supports, node):
    node_list = []
    for member in supports._lines._members.values():
        node_list.append(member._line._node1)
        node_list.append(member._line._node2)
    node_count = sum(1 for n in node_list if n is node)
    if node_count == 0:
        raise ModelError("node is not part of a member (line)")
    if node_count > 1:
        raise ModelError("cannot create a nodal support on a node that is part of 2 or more members")
    position = next(i for i, n in enumerate(node_list) if n is node)
    return list(supports._lines._members.values())[position // 2]


def outcome(search, supports, node):
    """What a search gives, with the reads it made: the member itself, or the error's class and text."""
    READS.clear()
    try:
        result = ("member", search(supports, node))
    except Exception as e:  # noqa: BLE001 - every error is compared
        result = ("error", type(e), str(e))
    return result, list(READS)


def kit_search(supports, node):
    return supports._find_node_member(node)


def agree(model, nodes):
    for node in nodes:
        (expected, expected_reads), (got, got_reads) = (outcome(plain_walk, model.node_supports, node),
                                                        outcome(kit_search, model.node_supports, node))
        if expected[0] == "member":
            assert got[0] == "member" and got[1] is expected[1], (node, got, expected)
        else:
            assert got == expected, node
        assert got_reads == expected_reads, node


class TracedLine(Line):
    """A line whose ends are properties kept under other names."""

    @property
    def _node1(self):
        READS.append(("_node1", self.id))
        return vars(self)["start"]

    @_node1.setter
    def _node1(self, value):
        vars(self)["start"] = value

    @property
    def _node2(self):
        READS.append(("_node2", self.id))
        return vars(self)["end"]

    @_node2.setter
    def _node2(self, value):
        vars(self)["end"] = value


class TracedMember(Member):
    @property
    def _line(self):
        READS.append(("_line", self.id))
        return vars(self)["on"]

    @_line.setter
    def _line(self, value):
        vars(self)["on"] = value


class TracedMap(dict):
    """A member map that gives its values newest first."""

    def values(self):
        READS.append(("values", len(self)))
        return list(reversed(list(dict.values(self))))


class ShrinkingMap(dict):
    """A member map that loses its newest member each time it gives its values."""

    def values(self):
        values = list(dict.values(self))
        if self:
            self.popitem()
        return values


class GrowingMember(Member):
    """A member that adds a member to the map it is read from."""

    @property
    def _line(self):
        lines = vars(self)["on"]._interface
        lines._members.setdefault(99, Member(vars(self)["on"], BEAM))
        return vars(self)["on"]

    @_line.setter
    def _line(self, value):
        vars(self)["on"] = value


@pytest.fixture
def built():
    model = Model()
    nodes = [model.nodes.create(i, 0, 0) for i in range(6)]
    mat = model.materials.add_from_catalog("C", Material.DesignCode.US)
    css = model.cross_sections.create_circular(0.3)
    lines = [model.lines.create(nodes[a], nodes[b]) for a, b in [(0, 1), (2, 3), (4, 5)]]
    members = [line.define_as_beam(mat, css) for line in lines[:2]]
    return model, nodes, lines, members


# Each road changes the beams (0, 1) and (2, 3) (line (4, 5) is no beam) after the search has run once.
ROADS = {
    "vars-end": lambda m, n, ls, ms: vars(ls[1]).__setitem__("_node2", n[0]),
    "object-setattr-end": lambda m, n, ls, ms: object.__setattr__(ls[1], "_node1", n[1]),
    "dict-update-ends": lambda m, n, ls, ms: ls[0].__dict__.update(_node1=n[4], _node2=n[2]),
    "setattr-end": lambda m, n, ls, ms: setattr(ls[0], "_node2", n[0]),
    "vars-member-line": lambda m, n, ls, ms: vars(ms[0]).__setitem__("_line", ls[2]),
    "object-setattr-member-line": lambda m, n, ls, ms: object.__setattr__(ms[1], "_line", ls[0]),
    "deleted-end": lambda m, n, ls, ms: vars(ls[0]).pop("_node1"),
    "map-dict-setitem": lambda m, n, ls, ms: dict.__setitem__(m.lines._members, 3, Member(ls[2], BEAM)),
    "map-setitem-other-line": lambda m, n, ls, ms: m.lines._members.__setitem__(1, Member(ls[1], RIB)),
    "map-update": lambda m, n, ls, ms: m.lines._members.update({3: Member(ls[0], BEAM)}),
    "map-dict-update": lambda m, n, ls, ms: dict.update(m.lines._members, {9: Member(ls[2], BEAM)}),
    "map-setdefault": lambda m, n, ls, ms: m.lines._members.setdefault(7, Member(ls[1], BEAM)),
    "map-pop": lambda m, n, ls, ms: m.lines._members.pop(1),
    "map-del": lambda m, n, ls, ms: m.lines._members.__delitem__(2),
    "map-popitem": lambda m, n, ls, ms: m.lines._members.popitem(),
    "map-clear": lambda m, n, ls, ms: m.lines._members.clear(),
    "map-not-a-member": lambda m, n, ls, ms: m.lines._members.__setitem__(5, "not a member"),
    "map-replaced": lambda m, n, ls, ms: setattr(m.lines, "_members", {1: ms[1], 2: ms[0], 3: Member(ls[2], BEAM)}),
    "map-replaced-through-vars": lambda m, n, ls, ms: vars(m.lines).__setitem__("_members", {}),
    "map-subclass": lambda m, n, ls, ms: setattr(m.lines, "_members", TracedMap({1: ms[0], 3: Member(ls[2], BEAM)})),
    "lines-replaced": lambda m, n, ls, ms: setattr(m.node_supports, "_lines", Model().lines),
    "traced-member": lambda m, n, ls, ms: m.lines._members.__setitem__(3, TracedMember(ls[2], BEAM)),
    "traced-line": lambda m, n, ls, ms: m.lines._members.__setitem__(
        3, Member(TracedLine(3, m.lines, n[5], n[1]), BEAM)),
}


@pytest.mark.parametrize("road", ROADS)
def test_the_search_sees_every_road_of_writing(built, road):
    model, nodes, lines, members = built
    agree(model, nodes)
    ROADS[road](model, nodes, lines, members)
    agree(model, nodes)
    # a support goes where the search says, or is refused as the walk refuses
    for node in nodes:
        expected, _ = outcome(plain_walk, model.node_supports, node)
        if expected[0] == "member" and expected[1]._type in (BEAM, RIB):
            support = model.node_supports.create_relative_to_member(node)
            assert model.node_supports._instructions._functions[-1][1]["BeamId"] == expected[1].id
            assert model.node_supports[-1] is support


# Maps that the search itself changes, each set up anew before each of the two searches.
CHANGED_BY_THE_SEARCH = {
    "shrinks-between-reads": lambda m, n, ls, ms: setattr(m.lines, "_members", ShrinkingMap({1: ms[0], 2: ms[1]})),
    "grows-under-the-walk": lambda m, n, ls, ms: setattr(m.lines, "_members", {1: ms[0], 3: GrowingMember(ls[2], BEAM)}),
}


@pytest.mark.parametrize("change", CHANGED_BY_THE_SEARCH)
def test_a_map_changed_by_the_search_itself(built, change):
    model, nodes, lines, members = built
    for node in nodes:
        results = []
        for search in (plain_walk, kit_search):
            CHANGED_BY_THE_SEARCH[change](model, nodes, lines, members)
            results.append(outcome(search, model.node_supports, node)[0])
        expected, got = results
        assert got[0] == expected[0] and (got[1] is expected[1] if got[0] == "member" else got == expected), node


def test_the_search_agrees_with_the_walk_over_generated_writes():
    rng = random.Random(56)
    model = Model()
    nodes = [model.nodes.create(i, 0, 0) for i in range(10)]
    mat = model.materials.add_from_catalog("C", Material.DesignCode.US)
    css = model.cross_sections.create_circular(0.3)
    lines = [model.lines.create(rng.choice(nodes), rng.choice(nodes)) for _ in range(6)]
    lines += [TracedLine(7 + i, model.lines, rng.choice(nodes), rng.choice(nodes)) for i in range(3)]

    def members():
        return model.lines._members

    def new_member():
        return rng.choice([Member, TracedMember])(rng.choice(lines), rng.choice([BEAM, RIB]))

    def known_member():
        values = [m for m in dict.values(members()) if isinstance(m, Member)]
        return rng.choice(values) if values else new_member()

    def end():
        return rng.choice(["_node1", "_node2"])

    def key():
        return rng.randrange(1, 12)

    writes = [
        lambda: model.lines.define_as_beam(rng.choice(lines[:6]), mat, css),
        lambda: setattr(rng.choice(lines), end(), rng.choice(nodes)),
        lambda: vars(rng.choice(lines[:6])).__setitem__(end(), rng.choice(nodes)),
        lambda: object.__setattr__(rng.choice(lines), end(), rng.choice(nodes)),
        lambda: rng.choice(lines[:6]).__dict__.update({end(): rng.choice(nodes)}),
        lambda: vars(rng.choice(lines[:6])).pop(end(), None) if rng.random() < 0.05 else None,
        lambda: object.__setattr__(known_member(), "_line", rng.choice(lines)),
        lambda: vars(known_member()).__setitem__("_line", rng.choice(lines)),
        lambda: dict.__setitem__(members(), key(), new_member()),
        lambda: members().update({key(): new_member()}),
        lambda: members().setdefault(key(), new_member()),
        lambda: members().pop(key(), None),
        lambda: members().__delitem__(k) if (k := key()) in members() else None,
        lambda: members().clear() if rng.random() < 0.1 else None,
        lambda: members().__setitem__(key(), "not a member") if rng.random() < 0.05 else None,
        lambda: [members().pop(k) for k, v in list(members().items()) if not isinstance(v, Member)],
        lambda: setattr(model.lines, "_members", rng.choice([dict, TracedMap])(members())),
        lambda: nodes.__setitem__(rng.randrange(len(nodes)), model.nodes.create(0, 1, 0)),  # the old may be freed
    ]
    for step in range(600):
        rng.choice(writes)()
        agree(model, rng.sample(nodes, 4))


def test_a_long_walk_answers_a_signal(built):
    # a map giving the same member a hundred million times: the walk runs no Python code of its own
    model, nodes, lines, members = built

    class Endless:
        def values(self):
            return itertools.repeat(members[0], 10**8)

    class Interrupted(Exception):
        pass

    def interrupt(signum, frame):
        raise Interrupted

    model.lines._members = Endless()
    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(Interrupted):
            model.node_supports._find_node_member(nodes[0])
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
