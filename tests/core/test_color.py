"""Color: channels, hex and integer colour codes, equality."""
import copy
import json

import pytest

from kalvos.core import Color


def test_channels_and_derived_forms():
    c = Color(255, 165, 0)
    assert (c.r, c.g, c.b) == (255, 165, 0)
    assert all(type(v) is int for v in (c.r, c.g, c.b))
    assert c.rgb == (255, 165, 0) and Color(*c.rgb) == c
    assert json.loads(json.dumps(c.rgb)) == [255, 165, 0]
    assert c.hex == "#ffa500" and Color(0, 1, 2).hex == "#000102"
    assert str(c) == repr(c) == "Color(r=255, g=165, b=0)"


def test_every_colour_is_truthy_black_included():
    assert Color(0, 0, 0) and Color.white()


@pytest.mark.parametrize("args, error, fragment", [
    ((1.5, 0, 0), TypeError, "'r' must be an integer, not float (1.5)"),
    ((0, "7", 0), TypeError, "'g' must be an integer, not str ('7')"),
    ((0, 0, None), TypeError, "'b' must be an integer, not NoneType (None)"),
    ((True, 0, 0), TypeError, "not bool (True)"),
    ((0, 256, 0), ValueError, "'g' must be between 0 and 255, not 256"),
    ((0, 0, -1), ValueError, "'b' must be between 0 and 255, not -1"),
    ((10**30, 0, 0), ValueError, "not 1000000000000000000000000000000"),
])
def test_refused_channels_name_the_value(args, error, fragment):
    with pytest.raises(error) as info:
        Color(*args)
    assert fragment in str(info.value)


def test_refused_channels_leave_a_colour_unchanged():
    c = Color(1, 2, 3)
    with pytest.raises(ValueError):
        Color.__init__(c, 9, 9, 300)
    assert c.rgb == (1, 2, 3)


def test_integer_like_channels_become_plain_ints():
    np = pytest.importorskip("numpy")
    c = Color(np.int64(3), np.uint8(4), 5)
    assert c.rgb == (3, 4, 5) and type(c.r) is int


def test_channels_cannot_be_rebound():
    c = Color(1, 2, 3)
    with pytest.raises(AttributeError):
        c.r = 9
    assert c.rgb == (1, 2, 3)


@pytest.mark.parametrize("text, rgb", [
    ("ffa500", (255, 165, 0)),
    ("#FFA500", (255, 165, 0)),
    ("00000a", (0, 0, 10)),
    ("#aBcDeF", (171, 205, 239)),
])
def test_from_hex(text, rgb):
    assert Color.from_hex(text).rgb == rgb


@pytest.mark.parametrize("text", ["", "#", "fff", "ffa5000", "##ffa500", "gg0000", " ffa500", "ffa50\n", "#ffa50"])
def test_from_hex_refuses_malformed_text(text):
    with pytest.raises(ValueError) as info:
        Color.from_hex(text)
    assert repr(text) in str(info.value)


def test_from_hex_refuses_non_text():
    with pytest.raises(TypeError, match="not int"):
        Color.from_hex(0xFFA500)


@pytest.mark.parametrize("code, rgb", [
    (0, (0, 0, 0)),
    (16777215, (255, 255, 255)),
    (42495, (255, 165, 0)),  # red in the low byte
    (0xFF0000, (0, 0, 255)),
])
def test_marevia_codes(code, rgb):
    c = Color.from_marevia(code)
    assert c.rgb == rgb and c.marevia == code


def test_marevia_round_trips_every_code():
    for code in range(0, 0x1000000, 4099):  # a stride that visits every byte value of each channel
        assert Color.from_marevia(code).marevia == code
    assert Color.from_marevia(0xFFFFFF).marevia == 0xFFFFFF


def test_marevia_is_read_only():
    c = Color(1, 2, 3)
    with pytest.raises(AttributeError):
        c.marevia = 5


@pytest.mark.parametrize("code, error", [(-1, ValueError), (0x1000000, ValueError), (1.0, TypeError),
                                         ("255", TypeError), (False, TypeError)])
def test_from_marevia_refuses_bad_codes(code, error):
    with pytest.raises(error) as info:
        Color.from_marevia(code)
    assert repr(code) in str(info.value)


def test_white_and_random_make_new_colours():
    assert Color.white() == Color(255, 255, 255) and Color.white() is not Color.white()
    drawn = {Color.random().rgb for _ in range(50)}
    assert len(drawn) > 1
    assert all(0 <= v <= 255 for rgb in drawn for v in rgb)


def test_equality_and_hash_by_value():
    assert Color(1, 2, 3) == Color(1, 2, 3) and Color(1, 2, 3) != Color(1, 2, 4)
    assert Color(1, 2, 3) != (1, 2, 3)
    assert len({Color(1, 2, 3), Color(1, 2, 3), Color.from_hex("010203")}) == 1


def test_subclass_factories_make_the_subclass():
    class Shade(Color):
        pass

    assert type(Shade.from_hex("010203")) is Shade and type(Shade.white()) is Shade
    assert Shade(1, 2, 3) == Color(1, 2, 3)


def test_copies_are_equal_values():
    c = Color(9, 8, 7)
    assert copy.deepcopy(c) == c and copy.copy(c).rgb == (9, 8, 7)
