"""A pure-Python transcription of the soil layout cleaning as described: the
baseline of the geo benchmarks. `list.index` per block, `del` per fusion."""
import math

from kalvos.core import ISCLOSE_ATOL, ISCLOSE_RTOL


def update_bottom_depth(layout):
    layers = layout.layers
    for i in range(len(layers) - 1):
        if not math.isclose(layers[i].bottom_of_layer, layers[i + 1].top_of_layer, rel_tol=ISCLOSE_RTOL,
                            abs_tol=ISCLOSE_ATOL):
            layers[i].bottom_of_layer = layers[i + 1].top_of_layer


def merge_adjacent(layout):
    layers = layout.layers
    i = 0
    while i < len(layers) - 1:
        upper, lower = layers[i], layers[i + 1]
        if upper.soil != lower.soil:
            i += 1
            continue
        if upper.properties is not None:
            if set(upper.properties.keys()) != set(lower.properties.keys()):
                raise AttributeError(
                    "Cannot merge layers: layers do not share all properties. First layer properties: \n"
                    f"{list(upper.properties.keys())}, \n second layer properties: \n{list(lower.properties.keys())}")
            for key in upper.properties:
                v1, v2 = upper.properties[key], lower.properties[key]
                if isinstance(v1, (bool, str)):
                    if v1 != v2:
                        raise ValueError(f"Cannot merge layers: values for property '{key}' do not match "
                                         f"('{v1}' != '{v2}').")
                    average = v1
                elif isinstance(v1, (int, float)):
                    t1, t2 = upper.thickness, lower.thickness
                    average = (t1 * v1 + t2 * v2) / (t1 + t2)
                else:
                    raise NotImplementedError(f"Cannot merge layers: values of property '{key}' are of type "
                                              f"'{type(v1)}', which is not supported.")
                upper.properties[key] = average
        upper.bottom_of_layer = lower.bottom_of_layer
        del layers[i + 1]


def update_layers(layout):
    merge_adjacent(layout)
    update_bottom_depth(layout)


def replacement(block, layers, min_layer_thickness, replacements_so_far, SoilLayer, SoilLayout):
    record = {"start_index": layers.index(block[0]), "end_index": layers.index(block[-1]) + 1, "new_layer": None}
    extent = abs(block[0].top_of_layer - block[-1].bottom_of_layer)
    if extent >= min_layer_thickness:
        unique = SoilLayout(block).filter_unique_soils()
        totals = {soil.name: 0.0 for soil in unique}
        for layer in block:
            totals[layer.soil.name] += layer.thickness
        dominant_name, best = None, None
        for soil in unique:
            if dominant_name is None or totals[soil.name] > best:
                dominant_name, best = soil.name, totals[soil.name]
        dominant = [s for s in unique if s.name == dominant_name][0]
        thickest, properties = None, None
        for layer in block:
            if layer.soil == dominant and (thickest is None or layer.thickness > thickest):
                thickest, properties = layer.thickness, layer.properties
        record["new_layer"] = SoilLayer(dominant, block[0].top_of_layer, block[-1].bottom_of_layer, properties)
    elif record["start_index"] == 0:
        below = layers[record["end_index"]]
        record["new_layer"] = SoilLayer(below.soil, block[0].top_of_layer, below.bottom_of_layer, below.properties)
        record["end_index"] += 1
    elif replacements_so_far and replacements_so_far[-1]["end_index"] == record["start_index"]:
        previous = replacements_so_far[-1]
        grown = previous["new_layer"]
        record["start_index"] = previous["start_index"]
        record["new_layer"] = SoilLayer(grown.soil, grown.top_of_layer, block[-1].bottom_of_layer, grown.properties)
        del replacements_so_far[-1]
    else:
        above = layers[record["start_index"] - 1]
        record["new_layer"] = SoilLayer(above.soil, above.top_of_layer, block[-1].bottom_of_layer, above.properties)
        record["start_index"] = max(record["start_index"] - 1, 0)
    return record


def filter_layers_on_thickness(layout, min_layer_thickness, merge=False, *, SoilLayer, SoilLayout):
    layers = layout.layers
    records, block = [], []

    def close():
        records.append(replacement(block, layers, min_layer_thickness, records, SoilLayer, SoilLayout))

    for layer in layers:
        if block and abs(block[0].top_of_layer - block[-1].bottom_of_layer) >= min_layer_thickness:
            close()
            block = []
        if layer.thickness < min_layer_thickness:
            block.append(layer)
        elif block:
            close()
            block = []
    if block:
        close()
    for record in reversed(records):
        del layers[record["start_index"]:record["end_index"]]
        layers.insert(record["start_index"], record["new_layer"])
    if merge is True:
        merge_adjacent(layout)
    return layout
