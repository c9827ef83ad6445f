"""Cross-section check input generation, measured in the same run.

A model of 5,000 members, each with bars, a stirrup and three extremes: generate_xml_input with the
template service replaced in-process by a stub returning a fixed reply, against Python doing the same
encoding of the same plain document (json.dumps, gzip.compress(level=9), base64.b64encode).
Target: at most 2 (the kit also writes and reads the document once more for the value conversion).
"""
import base64
import gzip
import json
import time

from kalvos.external.xsecta import objects as o
from kalvos.external.xsecta import xsecta
from kalvos.external.xsecta.xsecta import Model, RectSection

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


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    xsecta._post_on_addon_endpoint = lambda path, body, timeout=None: REPLY
    model = build()
    plain = model._serialize()

    def python_side():
        text = json.dumps(plain)
        base64.b64encode(gzip.compress(text.encode("utf-8"), compresslevel=9))

    kit = best(model.generate_xml_input)
    baseline = best(python_side)
    size = len(json.dumps(plain))
    print(f"document {size / 1e6:.1f} MB; generate_xml_input {kit:.3f} s, Python encoding {baseline:.3f} s")
    print(f"ratio {kit / baseline:.2f} (target: at most 2)")


if __name__ == "__main__":
    main()
