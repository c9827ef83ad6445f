"""Cross-section check input generation against the standard library, measured in the same run.

A model of 5,000 members, each with bars, a stirrup and three extremes. The kit: generate_xml_input,
with the template service replaced in-process by a stub that keeps the request body and returns a fixed
reply. The baseline: what Python code sends for the same model with the standard library,
base64.b64encode(gzip.compress(json.dumps(document).encode(), compresslevel=9)), where `document` is the
model's plain document (model._serialize()), made once before the timing.

The baseline is the fair one, and generous: it is the standard library's way to the very bytes the kit
sends (checked equal before timing, with the baseline compressed at the kit's time stamp), and it is
handed the plain document for free, while the kit's time includes turning the model's objects into
their document. The two sides alternate over the rounds (bench/_timing.py); the figure is the median of
the rounds' ratios (kit time / baseline time). Target: at most 1.
"""
import base64
import gzip
import json
import struct

from kalvos.external.xsecta import objects as o
from kalvos.external.xsecta import xsecta
from kalvos.external.xsecta.xsecta import Model, RectSection

from _timing import compare, report

MEMBERS = 5000
REPLY = {"input_file": base64.b64encode(gzip.compress(b"<input/>")).decode()}


def build():
    model = Model()
    concrete = model.create_concrete_material(o.ConcreteMaterial.C30_37)
    steel = model.create_reinforcement_material(o.ReinforcementMaterial.B_500B)
    section = RectSection(0.3, 0.6)
    for i in range(MEMBERS):
        member = model.create_beam(section, concrete)
        member.create_bar_layer(origin=(-0.1, -0.25), diameter=0.02, material=steel, number_of_bars=3, delta_y=0.2)
        member.create_bar((0.0, 0.25), 0.012, steel)
        member.create_stirrup([(-0.12, -0.27), (0.12, -0.27), (0.12, 0.27), (-0.12, 0.27)], 0.008, steel, 0.2,
                              shear_check=True)
        for k in range(3):
            forces = o.ResultOfInternalForces(N=-100.0 * k, My=50.0 + i, Qz=10.0)
            member.create_extreme(fundamental=o.LoadingULS(forces), characteristic=o.LoadingSLS(forces))
    return model


def main():
    sent = []
    xsecta._post_on_addon_endpoint = lambda path, body, timeout=None: (sent.append(body["input"]), REPLY)[1]
    model = build()
    document = model._serialize()

    def standard_library(mtime=None):
        return base64.b64encode(gzip.compress(json.dumps(document).encode(), compresslevel=9, mtime=mtime)).decode()

    model.generate_xml_input()
    (stamp,) = struct.unpack("<I", base64.b64decode(sent[-1])[4:8])
    assert sent[-1] == standard_library(mtime=stamp), "the kit and the standard library send different bytes"
    sent.clear()

    result = compare(lambda: (model.generate_xml_input(), sent.clear()), standard_library)
    size = len(json.dumps(document))
    print(f"document {size / 1e6:.1f} MB; generate_xml_input median {result.kit:.3f} s, "
          f"json + gzip + b64encode median {result.base:.3f} s")
    report("generate_xml_input time / json + gzip + b64encode", result.ratio, 1, rounds=result.rounds)


if __name__ == "__main__":
    main()
