"""Plain-Python twins of the layout cleaning, written from the described walks, and generated inputs
on which the kit and a twin are run side by side: each builds two equal copies of an input, the kit's
operation changes one and the twin the other, and the outcomes (state and error) must be the same.

App code takes part through number types whose subtraction (so every thickness) and soil names whose
comparison tick a script of their own copy: at chosen ticks the script changes that copy's records,
levels, soils, list or frame. The two sides tick alike only when they read alike, so a read the kit
skips, repeats or moves shows as a difference.

Run as `python _cleaning_twins.py KIND FIRST_SEED COUNT`: prints the first difference, or "ok"."""
import math
import random
import sys
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
from munch import Munch

import kalvos.geo as geo
from kalvos.core import Color
from kalvos.geo import Soil, SoilLayer, SoilLayout


# -- the twins ---------------------------------------------------------------------------------------

def twin_merge(layout):
    layers = layout.layers
    i = 0
    while i < len(layers) - 1:
        upper, lower = layers[i], layers[i + 1]
        if upper.soil == lower.soil:
            twin_fuse(upper, lower)
            del layers[i + 1]
        else:
            i += 1


def twin_fuse(upper, lower):
    props = upper.properties
    if props is not None:
        other = lower.properties
        keys = list(props.keys())
        if set(keys) != set(other.keys()):
            raise AttributeError("Cannot merge layers: layers do not share all properties. First layer properties: \n"
                                 f"{list(props.keys())}, \n second layer properties: \n{list(other.keys())}")
        for key in keys:
            v1, v2 = props[key], other[key]
            if isinstance(v1, (bool, str)):
                if v1 != v2:
                    raise ValueError(f"Cannot merge layers: values for property '{key}' do not match ('{v1}' != '{v2}').")
                average = v1
            elif isinstance(v1, (int, float)):
                t1, t2 = upper.thickness, lower.thickness
                average = (t1 * v1 + t2 * v2) / (t1 + t2)
            else:
                raise NotImplementedError(f"Cannot merge layers: values of property '{key}' are of type '{type(v1)}', "
                                          "which is not supported.")
            props[key] = average
    upper.bottom_of_layer = lower.bottom_of_layer


def twin_update_bottom_depth(layout):
    layers = layout.layers
    for i in range(len(layers) - 1):
        if not math.isclose(layers[i].bottom_of_layer, layers[i + 1].top_of_layer, rel_tol=geo.ISCLOSE_RTOL,
                            abs_tol=geo.ISCLOSE_ATOL):
            layers[i].bottom_of_layer = layers[i + 1].top_of_layer


def twin_update_layers(layout):
    twin_merge(layout)
    twin_update_bottom_depth(layout)


def twin_filter_then_merge(layout, minimum):
    # The block replacement is the kit's own function on both sides; only the merge after it is the twin's.
    layout._merge_adjacent_same_soil_layers = lambda: twin_merge(layout)
    try:
        layout.filter_layers_on_thickness(minimum, True)
    finally:
        del layout._merge_adjacent_same_soil_layers


def twin_filter(layout, minimum, merge=False):
    # The block replacement is the module's function as bound at each call, the merge the layout's own.
    if minimum is None:
        raise TypeError("'min_layer_thickness' must be a real number, not NoneType")
    layers = layout.layers
    records, block = [], []
    for layer in layers:
        if block and abs(block[0].top_of_layer - block[-1].bottom_of_layer) >= minimum:
            records.append(geo._get_replacement_dict_from_soil_layer_block(block, layers, minimum, records))
            block = []
        if layer.thickness < minimum:
            block.append(layer)
        elif block:
            records.append(geo._get_replacement_dict_from_soil_layer_block(block, layers, minimum, records))
            block = []
    if block:
        records.append(geo._get_replacement_dict_from_soil_layer_block(block, layers, minimum, records))
    for record in reversed(records):
        del layers[record["start_index"]:record["end_index"]]
        layers.insert(record["start_index"], record["new_layer"])
    if merge is True:
        layout._merge_adjacent_same_soil_layers()
    return layout


def twin_update_soil_properties(layout, df):
    for layer in layout.layers:
        rows = df[df["name"] == layer.soil.name]
        if rows.empty:
            continue
        layer.update_soil_properties(rows.iloc[0].drop("name").to_dict())


# -- app code that takes part -------------------------------------------------------------------------

class Script:
    """The app code of one copy: at each tick, with the plan's odds, one of the copy's actions."""

    def __init__(self, seed, odds):
        self.rnd = random.Random(seed)
        self.odds = odds
        self.actions = []
        self.busy = False

    def tick(self):
        if self.busy or not self.actions or self.rnd.random() >= self.odds:
            return
        self.busy = True
        try:
            self.rnd.choice(self.actions)(self.rnd)
            [(i, str(i)) for i in range(50)]  # takes up what the action freed
        finally:
            self.busy = False


class Level(float):
    """A level whose subtraction (every thickness) is app code."""

    script = None

    def __sub__(self, other):
        if self.script is not None:
            self.script.tick()
        return Level(float(self) - float(other))

    def __rsub__(self, other):
        if self.script is not None:
            self.script.tick()
        return Level(float(other) - float(self))


class Plain(float):
    pass


class Name(str):
    """A soil name whose comparison is app code; it compares as its text does."""

    script = None

    def __eq__(self, other):
        if self.script is not None:
            self.script.tick()
        return str(self) == other

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = str.__hash__


class Minimum(float):
    """A minimum whose comparisons (every thin-layer and extent test) are app code."""

    script = None

    def _tick(self):
        if self.script is not None:
            self.script.tick()

    def __gt__(self, other):
        self._tick()
        return float(self) > other

    def __le__(self, other):
        self._tick()
        return float(self) <= other

    __hash__ = float.__hash__


class Compared(SoilLayer):
    """A layer whose equality is app code: the list's own search for a position runs it."""

    script = None

    def __eq__(self, other):
        if self.script is not None:
            self.script.tick()
        return self is other

    __hash__ = SoilLayer.__hash__


class Loose(str):
    """A name cell that equals every text spelled alike whatever its case."""

    def __eq__(self, other):
        return isinstance(other, str) and str.lower(self) == str.lower(other)

    def __hash__(self):
        return 0


class Watched(SoilLayer):
    """Reads go through Python: the kit takes these layers step by step."""

    def __getattribute__(self, name):
        return object.__getattribute__(self, name)


class Meddling(SoilLayer):
    """A layer whose soil update is app code, ticking its copy's script after the update."""

    script = None

    def update_soil_properties(self, properties):
        super().update_soil_properties(properties)
        if self.script is not None:
            self.script.tick()


# -- outcomes -------------------------------------------------------------------------------------------

def described(value):
    if isinstance(value, float) and math.isnan(value):
        return (type(value).__name__, "nan")
    return (type(value).__name__, repr(value))


def record_state(props):
    if props is None:
        return None
    return (type(props).__name__, [(described(k), described(v)) for k, v in props.items()])


def layout_state(layout, soils):
    def soil_id(soil):
        return next((i for i, s in enumerate(soils) if s is soil), repr(soil))

    return [(soil_id(l.soil), described(l.top_of_layer), described(l.bottom_of_layer), record_state(l.properties))
            for l in layout.layers] + [("soil", i, described(s.name), record_state(s.properties))
                                       for i, s in enumerate(soils)]


def outcome(run):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            run()
            return None
        except Exception as e:  # noqa: BLE001 - compared between the two sides
            return (type(e).__name__, str(e))


# -- generated layouts ----------------------------------------------------------------------------------

LEVEL_KINDS = ["int", "float", "mixed", "plain-subclass", "level", "decimal", "fraction"]


def level_maker(kind, rnd, script):
    def make(x):
        k = kind if kind != "mixed" else rnd.choice(["int", "float"])
        if k == "int":
            return int(round(x))
        if k == "float":
            return float(x)
        if k == "plain-subclass":
            return Plain(x)
        if k == "level":
            level = Level(x)
            level.script = script
            return level
        if k == "decimal":
            return Decimal(int(round(x * 4))) / 4
        return Fraction(int(round(x * 4)), 4)

    return make


def value_of(rnd, kind, name):
    if kind == "f":
        return rnd.choice([rnd.uniform(-5, 5), 0.1, 1e300, -0.0])
    if kind == "i":
        return rnd.choice([rnd.randint(-9, 9), 2 ** 60, True])
    if kind == "t":
        return name
    if kind == "b":
        return rnd.random() < 0.9
    return rnd.choice([Fraction(1, 3), Decimal("0.5"), Plain(0.25), np.float64(0.5), [1], None, 1 + 2j])


def merge_case(seed, hooks):
    """A description of a column; build() makes one copy of it with its own script."""
    rnd = random.Random(seed)
    n = rnd.randint(2, 9)
    level_kind = rnd.choice(LEVEL_KINDS) if not hooks else rnd.choice(["level", "level", "mixed-level"])
    keys = rnd.sample(["f", "i", "t", "b", "o", "g"], rnd.randint(0, 4))
    plan = []
    top = 0.0
    for j in range(n):
        name = rnd.choice("AAB")
        thickness = rnd.choice([1, 2, 2.5, 0, 4])
        gap = rnd.choice([0, 0, 0, 0.5])
        record = None if rnd.random() < 0.08 else {}
        if record is not None:
            for k in keys:
                if rnd.random() < 0.95:
                    kind = k if k in "fitb" else ("o" if rnd.random() < 0.3 else rnd.choice("fitb"))
                    record[k] = value_of(rnd, kind, name)
        plan.append((name, top, top - thickness, record, rnd.random() < 0.1, rnd.random() < 0.1))
        top = top - thickness - gap
    layer_cls = rnd.choice([SoilLayer, SoilLayer, Watched])
    return plan, level_kind, layer_cls, seed, hooks


def build_merge(case):
    plan, level_kind, layer_cls, seed, hooks = case
    script = Script(seed * 7 + 1, 0.3 if hooks else 0)
    rnd = random.Random(seed)
    soils = {n: Soil(n, Color(0, 0, 0)) for n in "AB"}
    kind = level_kind if level_kind != "mixed-level" else "mixed"
    make = level_maker(kind, rnd, script)
    if level_kind == "mixed-level":
        base = make
        make = lambda x: (level_maker("level", rnd, script)(x) if rnd.random() < 0.5 else base(x))  # noqa: E731
    layers = []
    for j, (name, top, bottom, record, shares_previous_record, repeats) in enumerate(plan):
        if repeats and layers:
            layers.append(layers[-1])
            continue
        soil = soils[name] if rnd.random() < 0.7 else Soil(name, Color(1, 1, 1))
        layer = layer_cls(soil, make(top), make(bottom), record)
        if record is None:
            layer.properties = None
        elif shares_previous_record and layers and layers[-1].properties is not None:
            layer.properties = layers[-1].properties
        layers.append(layer)
    layout = SoilLayout(layers)
    all_soils = list(soils.values()) + [l.soil for l in layers if l.soil not in soils.values()]

    def set_value(r):
        layer = r.choice(layout.layers)
        if layer.properties is not None and layer.properties:
            layer.properties[r.choice(list(layer.properties))] = r.choice([100.0, 7, "x", Fraction(1, 2)])

    def clear_record(r):
        layer = r.choice(layout.layers)
        if layer.properties is not None:
            layer.properties.clear()

    def delete_key(r):
        layer = r.choice(layout.layers)
        if layer.properties:
            del layer.properties[r.choice(list(layer.properties))]

    def move_level(r):
        layer = r.choice(layout.layers)
        setattr(layer, r.choice(["top_of_layer", "bottom_of_layer"]), float(r.randint(-20, 0)))

    def replace_record(r):
        r.choice(layout.layers).properties = r.choice([None, {}, {"f": 1.0}])

    def change_soil(r):
        r.choice(layout.layers).soil = r.choice(all_soils)

    def drop_last(r):
        if len(layout.layers) > 2:
            layout.layers.pop()

    script.actions = [set_value, clear_record, delete_key, move_level, replace_record, change_soil, drop_last]
    return layout, all_soils


def compare_merge(seed, operation, hooks):
    case = merge_case(seed, hooks)
    kit, kit_soils = build_merge(case)
    twin, twin_soils = build_merge(case)
    if operation == "merge":
        kit_run, twin_run = kit._merge_adjacent_same_soil_layers, lambda: twin_merge(twin)
    elif operation == "update_layers":
        kit_run, twin_run = kit.update_layers, lambda: twin_update_layers(twin)
    else:
        kit_run, twin_run = (lambda: kit.filter_layers_on_thickness(1.5, True)), (lambda: twin_filter_then_merge(twin, 1.5))
    kit_error, twin_error = outcome(kit_run), outcome(twin_run)
    got = (kit_error, layout_state(kit, kit_soils))
    want = (twin_error, layout_state(twin, twin_soils))
    return None if got == want else (case, got, want)


class Depth:
    """A level that is no float: its conversion (each closeness test) is app code."""

    def __init__(self, value, script):
        self.value, self.script = value, script

    def __float__(self):
        self.script.tick()
        return float(self.value)

    def __repr__(self):
        return f"Depth({self.value!r})"


def compare_bottoms(seed):
    def build():
        rnd = random.Random(seed)
        script = Script(seed * 3 + 2, 0.3)
        layers, top = [], 0.0
        for _ in range(rnd.randint(2, 8)):
            bottom = top - rnd.choice([1, 2, 0.5])
            layers.append(SoilLayer(Soil("A", Color(0, 0, 0)), Depth(top, script) if rnd.random() < 0.5 else top,
                                    Depth(bottom, script) if rnd.random() < 0.5 else bottom))
            top = bottom - rnd.choice([0, 0, 0.25, 1e-12])
        layout = SoilLayout(layers)

        def move_level(r):
            layer = r.choice(layout.layers)
            setattr(layer, r.choice(["top_of_layer", "bottom_of_layer"]), float(r.randint(-20, 0)))

        def drop_last(r):
            if len(layout.layers) > 1:
                layout.layers.pop()

        def tolerance(r):
            geo.ISCLOSE_ATOL = r.choice([0.5, 2.0, -1.0])

        script.actions = [move_level, drop_last, tolerance]
        return layout

    def run(operation, layout):
        saved = geo.ISCLOSE_ATOL
        try:
            return outcome(lambda: operation(layout))
        finally:
            geo.ISCLOSE_ATOL = saved

    kit, twin = build(), build()
    got = (run(SoilLayout._update_bottom_depth, kit), layout_state(kit, []))
    want = (run(twin_update_bottom_depth, twin), layout_state(twin, []))
    return None if repr(got) == repr(want) else ((seed,), got, want)


def filter_case(seed):
    rnd = random.Random(seed)
    plan, top = [], 0.0
    for _ in range(rnd.randint(1, 10)):
        thickness = rnd.choice([20, 30, 40, 60, 150, 300])
        gap = rnd.choice([0, 0, 0, 50])
        plan.append((rnd.choice("ABC"), top, top - thickness, rnd.choice(["int", "float", "level"]),
                     rnd.choice([SoilLayer] * 6 + [Compared, Watched])))
        top -= thickness + gap
    hooks = rnd.sample(["minimum", "function"], rnd.randint(0, 2))
    return plan, rnd.choice([100, 100.0, 45]), hooks, rnd.random() < 0.3, seed


def build_filter(case):
    """One copy of a filter case; its script inserts, deletes and moves layers, moves levels and replaces
    the module function while the filter runs."""
    plan, minimum, hooks, merge, seed = case
    script = Script(seed * 11 + 5, 0.3)
    soils = {n: Soil(n, Color(0, 0, 0)) for n in "ABC"}
    kit_function = geo._get_replacement_dict_from_soil_layer_block

    def number(kind, x):
        if kind == "level":
            level = Level(x)
            level.script = script
            return level
        return int(x) if kind == "int" else float(x)

    layers = []
    for name, top, bottom, kind, cls in plan:
        layer = cls(soils[name], number(kind, top), number(kind, bottom), {"p": len(layers)})
        layer.script = script
        layers.append(layer)
    layout = SoilLayout(layers)
    if "minimum" in hooks:
        minimum = Minimum(minimum)
        minimum.script = script

    def replace(block, layers, minimum, records):
        script.tick()
        record = kit_function(block, layers, minimum, records)
        script.tick()
        return record

    def insert_layer(r):
        if len(layout.layers) < 14:
            at = r.randrange(len(layout.layers) + 1)
            level = float(r.randint(-900, 0))
            layout.layers.insert(at, SoilLayer(soils[r.choice("ABC")], level, level - r.choice([20, 300]), {"p": 99}))

    def delete_layer(r):
        if layout.layers:
            del layout.layers[r.randrange(len(layout.layers))]

    def move_layer(r):
        if len(layout.layers) > 1:
            layout.layers.insert(r.randrange(len(layout.layers)), layout.layers.pop())

    def move_level(r):
        if layout.layers:
            setattr(r.choice(layout.layers), r.choice(["top_of_layer", "bottom_of_layer"]), float(r.randint(-900, 0)))

    def swap_function(r):
        geo._get_replacement_dict_from_soil_layer_block = r.choice([kit_function, replace])

    script.actions = [insert_layer, delete_layer, move_layer, move_level, swap_function]
    return layout, list(soils.values()), minimum, merge, replace if "function" in hooks else kit_function


def compare_filter(seed):
    case = filter_case(seed)
    kit_function = geo._get_replacement_dict_from_soil_layer_block
    outcomes = []
    for run in (lambda layout, minimum, merge: layout.filter_layers_on_thickness(minimum, merge), twin_filter):
        layout, soils, minimum, merge, function = build_filter(case)
        geo._get_replacement_dict_from_soil_layer_block = function
        try:
            error = outcome(lambda: run(layout, minimum, merge))
        finally:
            geo._get_replacement_dict_from_soil_layer_block = kit_function
        outcomes.append((error, layout_state(layout, soils)))
    got, want = outcomes
    return None if repr(got) == repr(want) else (case, got, want)


# -- generated frames --------------------------------------------------------------------------------------

def soils_case(seed, hooks):
    rnd = random.Random(seed)
    names = ["Sand", "Clay", "Peat", "sand"]
    rows = rnd.randint(0, 5)
    cells = [rnd.choice(names + [None, np.nan, 3, "Silt"]) for _ in range(rows)]
    loose = rnd.random() < 0.2
    columns = {"g": [rnd.choice([1.5, np.nan, 2.0]) for _ in range(rows)],
               "i": [rnd.randint(0, 9) for _ in range(rows)]}
    if rnd.random() < 0.4:
        columns["o"] = [rnd.choice(["s", None, Plain(0.5), 1, [1]]) for _ in range(rows)]
    layout = [(rnd.choice(["Sand", "Clay", "Peat", "Silt"]), rnd.random() < 0.5, rnd.random() < (0.5 if hooks else 0),
               rnd.random() < (0.3 if hooks else 0.1)) for _ in range(rnd.randint(0, 8))]
    shape = rnd.choice(["plain"] * 8 + ["two-name-columns", "no-name-column", "string-dtype"])
    return cells, loose, columns, layout, shape, seed, hooks


def build_soils(case):
    cells, loose, columns, plan, shape, seed, hooks = case
    script = Script(seed * 5 + 3, 0.35 if hooks else 0)
    names = [Loose(c) if loose and isinstance(c, str) and c == "sand" else c for c in cells]
    data = {"name": pd.Series(names, dtype=object)}
    data.update({k: pd.Series(v, dtype=object if k == "o" else None) for k, v in columns.items()})
    df = pd.DataFrame(data)
    if shape == "two-name-columns":
        df = pd.concat([df, df[["name"]]], axis=1)
    elif shape == "no-name-column":
        df = df.drop(columns="name")
    elif shape == "string-dtype":
        df["name"] = df["name"].astype("string")
    soils, layers = {}, []
    for name, shared, app_name, meddling in plan:
        text = Name(name) if app_name else name
        if app_name:
            text.script = script
        soil = soils.setdefault(name, Soil(text, Color(0, 0, 0), {"old": 1})) if shared else Soil(text, Color(0, 0, 0))
        cls = Meddling if meddling else SoilLayer
        layer = cls(soil, 0, -1)
        if meddling:
            layer.script = script
        layers.append(layer)
    layout = SoilLayout(layers)
    all_soils = []
    for layer in layers:
        if not any(layer.soil is s for s in all_soils):
            all_soils.append(layer.soil)

    def touch_soil(r):
        if all_soils:
            r.choice(all_soils).properties["touched"] = r.randint(0, 9)

    def change_frame(r):
        if len(df) and "g" in df.columns:
            df.iloc[r.randrange(len(df)), list(df.columns).index("g")] = float(r.randint(10, 20))

    def rename_cell(r):
        if len(df) and "name" in df.columns and isinstance(df["name"], pd.Series) and df["name"].dtype == object:
            df.iloc[r.randrange(len(df)), list(df.columns).index("name")] = r.choice(["Sand", "Clay", "Other"])

    def rename_soil(r):
        if all_soils:
            r.choice(all_soils).name = r.choice(["Sand", "Clay", "Other"])

    script.actions = [touch_soil, change_frame, rename_cell, rename_soil]
    return layout, df, all_soils


def compare_soils(seed, hooks):
    case = soils_case(seed, hooks)
    kit, kit_df, kit_soils = build_soils(case)
    twin, twin_df, twin_soils = build_soils(case)
    kit_error = outcome(lambda: kit.update_soil_properties(kit_df))
    twin_error = outcome(lambda: twin_update_soil_properties(twin, twin_df))
    got = (kit_error, layout_state(kit, kit_soils), kit_df.to_dict("split"))
    want = (twin_error, layout_state(twin, twin_soils), twin_df.to_dict("split"))
    return None if repr(got) == repr(want) else (case, got, want)


KINDS = {
    "merge": lambda seed: compare_merge(seed, "merge", False),
    "update_layers": lambda seed: compare_merge(seed, "update_layers", False),
    "filter": lambda seed: compare_merge(seed, "filter", False),
    "merge-app-code": lambda seed: compare_merge(seed, "merge", True),
    "update_layers-app-code": lambda seed: compare_merge(seed, "update_layers", True),
    "bottoms-app-code": compare_bottoms,
    "filter-app-code": compare_filter,
    "soils": lambda seed: compare_soils(seed, False),
    "soils-app-code": lambda seed: compare_soils(seed, True),
}


def main(kind, first, count):
    warnings.simplefilter("ignore")  # pandas' notes on the odd frames made here
    for seed in range(first, first + count):
        difference = KINDS[kind](seed)
        if difference is not None:
            case, got, want = difference
            print(f"seed {seed}: {case}\n  kit:  {got}\n  twin: {want}")
            return
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
