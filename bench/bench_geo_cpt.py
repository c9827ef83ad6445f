"""Parse and classify over the loopback: a 2 MB GEF text through GEFFile.parse (10,000 readings of 6
columns come back), then GEFData.classify (5,000 layers come back), against the same two exchanges
made with base64, json and requests and the layout built by a pure-Python from_dict (target: median
ratio <= 0.5).

The baseline is what a user without the kit writes against the same service: the file encoded with
base64, the bodies made and read with json over one requests session (kept alive, as the kit's
connection is), the columns asked for kept, and the layout built by the pure-Python transcription of
from_dict. It does the same exchanges and builds the same objects, with the libraries a user would pick,
so it is the fair floor. Both sides' records (headers and the kept columns) and layouts (serialized) are
checked equal before timing; the sides then alternate over at least 5 rounds (the shared loop in
_timing.py) and the median of the rounds' ratios is printed.

The test platform runs in its own process with both answers encoded once beforehand, so that what is
measured is the client.

Run: PYTHONPATH=build/python python3 bench/bench_geo_cpt.py
"""
import base64
import json
import os
import subprocess
import sys

import requests

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_geo_layout import PySoilLayout  # noqa: E402
from _timing import as_json, compare, report  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READINGS = 10_000
LAYERS = 5_000
TARGET = 0.5
HEADERS = ("name", "ground_level_wrt_reference", "height_system")
COLUMNS = ["elevation", "qc", "Rf", "fs", "u2", "corrected_depth"]

SERVER = r"""
import socketserver, sys
sys.path.insert(0, sys.argv[1])
socketserver.StreamRequestHandler.disable_nagle_algorithm = True
from testplatform import TestPlatform
readings, layers = int(sys.argv[2]), int(sys.argv[3])
columns = ["elevation", "qc", "Rf", "fs", "u2", "corrected_depth", "inclination"]
parsed = {"headers": {"name": "CPT-1", "ground_level_wrt_reference": 0.0, "height_system": "NAP"},
          "measurement_data": {c: [round(-20.0 * i - k, 3) for i in range(readings)] for k, c in enumerate(columns)}}
classified = {"soil_layers": [
    {"soil": {"name": f"Robertson zone {i % 9 + 1}", "color": [i % 256, 10, 20], "properties": {"gamma": 18.0}},
     "top_of_layer": -40 * i, "bottom_of_layer": -40 * (i + 1), "properties": {"qc": 1.5, "rf": 0.02, "zone": i % 9}}
    for i in range(layers)]}
platform = TestPlatform()
platform.addon("parsecptfile/v2/jobs/", parsed)
platform.addon("classifycpt/v2/jobs/", classified)
platform.requests = type("NoRecord", (list,), {"append": lambda self, item: None})()  # bodies of MBs: keep none
print(platform.url, flush=True)
sys.stdin.read()
"""


def gef_text(size=2 * 1024 * 1024):
    lines = ["#GEFID= 1, 1, 0", "#COLUMN= 6", "#PROJECTNAME= Benchmark \u00e9", "#EOH="]
    i = 0
    while sum(len(l) + 1 for l in lines) < size:
        lines.append(f"{i * 0.02:.3f};{1.0 + i % 7:.3f};{0.01 * (i % 5):.4f};{0.1:.3f};{0.0:.3f};{i * 0.02:.3f};")
        i += 1
    return "\n".join(lines) + "\n"


def kit_road(url, text):
    os.environ["KALVOS_API_ENDPOINT"] = url
    from kalvos.core import _Context
    from kalvos.geo import GEFFile, TableMethod
    _Context.job_token = "bench"
    method = TableMethod([{"name": "Clay"}], -1.0)

    def run():
        record = GEFFile(text).parse(additional_columns=["fs", "u2", "corrected_depth"])
        return record, record.classify(method)
    return run


def kit_view(result):
    record, layout = result
    data = record.serialize()
    return as_json({"headers": {k: data["headers"][k] for k in HEADERS},
                    "measurement_data": {c: list(data["measurement_data"][c]) for c in COLUMNS},
                    "layout": layout.serialize()})


def requests_road(url, text):
    session = requests.Session()
    headers = {"Authorization": "Bearer bench", "Content-Type": "application/json"}
    method_params = {"qualification_table": [{"name": "Clay"}], "ground_water_level": -1.0}

    def run():
        body = {"file_content": base64.b64encode(text.encode("utf-8")).decode("ascii")}
        answer = json.loads(session.post(url + "parsecptfile/v2/jobs/", data=json.dumps(body), headers=headers,
                                         timeout=60).text)
        wanted = set(COLUMNS)
        record = {"headers": answer["headers"],
                  "measurement_data": {k: v for k, v in answer["measurement_data"].items() if k in wanted}}
        body = {"cpt_data": record, "classification_method": "table", "method_params": method_params}
        answer = json.loads(session.post(url + "classifycpt/v2/jobs/", data=json.dumps(body), headers=headers,
                                         timeout=60).text)
        return record, PySoilLayout.from_dict({"layers": answer["soil_layers"]})
    return run


def baseline_view(result):
    record, layout = result
    return as_json({"headers": {k: record["headers"][k] for k in HEADERS},
                    "measurement_data": {c: record["measurement_data"][c] for c in COLUMNS},
                    "layout": layout.serialize()})


def measured(url, text):
    """Checks both roads give the same record and layout (which also warms the connections), then times them."""
    kit, baseline = kit_road(url, text), requests_road(url, text)
    mine, theirs = kit_view(kit()), baseline_view(baseline())
    assert len(mine["layout"]["layers"]) == LAYERS and len(mine["measurement_data"]["qc"]) == READINGS
    assert mine == theirs, "the kit's record or layout differs from the baseline's"
    return compare(kit, baseline)


def main():
    server = subprocess.Popen([sys.executable, "-c", SERVER, os.path.join(ROOT, "tests"), str(READINGS), str(LAYERS)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        url = server.stdout.readline().strip()
        text = gef_text()
        runs = measured(url, text)
    finally:
        server.stdin.close()
        server.wait(10)
    print(f"parse + classify, {len(text) / 1e6:.1f} MB GEF text, {READINGS} readings, {LAYERS} layers: "
          f"kit {runs.kit * 1e3:.1f} ms, base64 + json + requests + Python from_dict {runs.base * 1e3:.1f} ms")
    report("parse + classify, kit time / base64 + json + requests + Python from_dict", runs.ratio, TARGET,
           rounds=runs.rounds)


if __name__ == "__main__":
    main()
