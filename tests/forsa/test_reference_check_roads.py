"""The reference checks against the collections' own membership test after the app changed the
collections in every way a list or a dict allows: an object taken out fails the check, one put in
passes, wherever it stands and however it got there."""
import random

import pytest

from kalvos.external.forsa import forsa as f


def member_of(model, node, layer):
    """What the checks of create_beam(node, node, cs, layer=layer) decide, by plain membership."""
    if node not in model._nodes:
        return "Begin node not defined in current model"
    if layer and layer not in model._layers.values():
        return "Layer not defined in current model"
    return None


def kit(model, node, cs, layer):
    try:
        model.create_beam(node, node, cs, layer=layer)
    except ValueError as e:
        return str(e)
    return None


def test_reference_checks_follow_every_change_of_the_collections():
    rng = random.Random(56)
    model = f.Model()
    cs = model.create_rectangular_cross_section("R", f.Material(1, "steel"), 0.2, 0.4)
    nodes = [model.create_node(f"N{i}", i, 0, 0) for i in range(8)]
    layers = [model.create_layer(f"L{i}") for i in range(3)]
    strangers = [f.Node(99, "S", 0, 0, 0) for _ in range(3)]
    every = nodes + strangers

    def nodes_list():
        return vars(model)["_nodes"]

    roads = [
        lambda: nodes_list().remove(n) if (n := rng.choice(every)) in nodes_list() else None,
        lambda: nodes_list().insert(rng.randrange(len(nodes_list()) + 1), rng.choice(every)),
        lambda: nodes_list().reverse(),
        lambda: nodes_list().__setitem__(rng.randrange(len(nodes_list())), rng.choice(every)) if nodes_list() else None,
        lambda: nodes_list().clear() if rng.random() < 0.1 else None,
        lambda: vars(model).__setitem__("_nodes", rng.sample(every, rng.randrange(len(every)))),
        lambda: object.__setattr__(model, "_nodes", list(reversed(nodes_list()))),
        lambda: model._layers.pop(rng.choice(list(model._layers)), None) if model._layers else None,
        lambda: model._layers.update({"again": rng.choice(layers)}),
        lambda: dict.__setitem__(model._layers, rng.choice(["L0", "L1", "x"]), rng.choice(layers)),
        lambda: model._layers.setdefault("L2", rng.choice(layers)),
        lambda: vars(model)["_identity"].clear(),
    ]
    for step in range(400):
        rng.choice(roads)()
        for node in rng.sample(every, 3):
            layer = rng.choice(layers + [None])
            assert kit(model, node, cs, layer) == member_of(model, node, layer), step


@pytest.mark.parametrize("collection", ["_nodes", "_layers"])
def test_a_collection_replaced_by_another_kind_is_asked_for_membership(collection):
    model = f.Model()
    node = model.create_node("N", 0, 0, 0)
    layer = model.create_layer("L")
    cs = model.create_rectangular_cross_section("R", f.Material(1, "steel"), 0.2, 0.4)
    asked = []

    class Held(list if collection == "_nodes" else dict):
        def __contains__(self, item):
            asked.append(item)
            return False

    held = getattr(model, collection)
    vars(model)[collection] = Held(held)
    if collection == "_layers":
        model.create_beam(node, node, cs, layer=layer)  # the check asks the values, not the dict
        assert asked == []
    else:
        with pytest.raises(ValueError, match="Begin node"):
            model.create_beam(node, node, cs)
        assert asked == [node]
