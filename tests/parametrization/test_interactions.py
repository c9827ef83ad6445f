import pytest

import kalvos.parametrization as p


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, {"type": "map_select", "view": "map_view", "include": None, "min_select": 1, "max_select": None}),
        ({"selection": []}, {"type": "map_select", "view": "map_view", "include": None, "min_select": 1,
                             "max_select": None}),
        ({"selection": ["points", "lines"], "min_select": 2, "max_select": 2},
         {"type": "map_select", "view": "map_view", "include": ["points", "lines"], "min_select": 2,
          "max_select": 2}),
    ],
)
def test_serialized_form(kwargs, expected):
    out = p.MapSelectInteraction("map_view", **kwargs)._serialize()
    assert out == expected
    assert list(out) == list(expected)


def test_selection_is_passed_through_as_given():
    selection = ["points"]
    assert p.MapSelectInteraction("v", selection=selection)._serialize()["include"] is selection


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"min_select": 0}, ValueError, "min_select must be >= 1"),
        ({"min_select": 3, "max_select": 2}, ValueError, "max_select must be >= min_select"),
        ({"min_select": None}, TypeError, None),
    ],
)
def test_selection_limits_are_checked(kwargs, error, message):
    with pytest.raises(error) as info:
        p.MapSelectInteraction("v", **kwargs)
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("kwargs, limits", [
    ({"min_select": 1}, (1, None)),
    ({"min_select": 4, "max_select": None}, (4, None)),
    ({"min_select": 3, "max_select": 3}, (3, 3)),
])
def test_selection_limits_accepted(kwargs, limits):
    interaction = p.MapSelectInteraction("v", **kwargs)
    assert (interaction._min_select, interaction._max_select) == limits
    out = interaction._serialize()
    assert (out["min_select"], out["max_select"]) == limits


def test_declarations():
    with pytest.raises(TypeError):
        p.Interaction("v")
    with pytest.raises(TypeError):
        p.MapSelectInteraction("v", ["points"])
    assert p.MapSelectInteraction._type == "map_select"
    assert isinstance(p.Interaction.__dict__["_type"], property)
    assert p.MapSelectInteraction.__init__.__kwdefaults__ == {"selection": None, "min_select": 1, "max_select": None}


def test_app_interaction_extends_the_base():
    class Pick(p.Interaction):
        _type = "pick"

        def __init__(self, view, selection=None):
            super().__init__(view, selection)

        def _serialize(self):
            return {**super()._serialize(), "extra": 1}

    assert Pick("v", ["g"])._serialize() == {"type": "pick", "view": "v", "include": ["g"], "extra": 1}
    button = p.ActionButton("Run", "go", interaction=Pick("v"))
    assert button._generate_entity_type("b")["interaction"] == {"type": "pick", "view": "v", "include": None,
                                                                "extra": 1}
