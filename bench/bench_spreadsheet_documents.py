"""The document services' hot paths for a 20 MB template, each against its Python baseline in the same run.

1. Excel._job_content (the workbook in base64 inside the job members, with "version") against the same
   dictionary built in Python with base64.b64encode.
2. _create_fill_word_file_request_body with a 2 MB image (payload built, uploaded to temporary storage,
   result slot reserved) against the same steps done with base64, json.dumps and a python3-requests
   upload. The loopback storage runs in a child process, so only the caller's memory is measured.

Targets: time ratio at most 1 for each, and peak resident memory above the interpreter's under 4 times
the template. BENCH_SCALE (default 1) scales every size, e.g. BENCH_SCALE=0.05 for a quick run.

Each baseline is what a user would write without the kit: the job dictionary built with base64.b64encode
and the cells' own serialize (1); base64, json.dumps and a requests.Session for the payload, its upload
and the result slot (2). They are the fair peers because they are the standard library's and requests'
way to the same documents and requests, with no checks; both sides give the same result (checked before
any timing). Each comparison runs both sides once a round, in alternating order, over 5 rounds or more
(bench/_timing.py); the times and ratios printed are medians, the peaks the highest of the rounds.
"""
import base64
import ctypes
import gc
import io
import json
import os
import subprocess
import sys
import time

import requests

from kalvos.core import _Context
from kalvos.external.excel import Excel, Macro
from kalvos.external.spreadsheet import DirectInputCell, DirectOutputCell, NamedInputCell, NamedOutputCell
from kalvos.external.word import WordFileImage, WordFileTag, _create_fill_word_file_request_body

from _timing import compare, report

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
MIB = 1024 * 1024
SIZE = int(20 * MIB * SCALE)
IMAGE = int(2 * MIB * SCALE)

# The platform's storage answers: reservations, and uploads read to their end and dropped.
STORAGE = r'''
import json, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def drain(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""): pass
                    return
                while size:
                    size -= len(self.rfile.read(min(size, 1 << 20)))
                self.rfile.readline()
        left = int(self.headers.get("Content-Length") or 0)
        while left:
            left -= len(self.rfile.read(min(left, 1 << 20)))
    def do_POST(self):
        self.drain()
        if self.path.startswith("/storage/temporary_file/"):
            body = json.dumps({"temporary_upload_url": URL + "upload/",
                               "temporary_upload_kwargs": {"data": {"key": "k"}},
                               "temporary_download_url": URL + "download/k"}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
        else:
            body = b""
            self.send_response(204)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
URL = f"http://127.0.0.1:{server.server_address[1]}/"
print(URL, flush=True)
server.serve_forever()
'''


def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def reset_peak():
    # Freed memory goes back to the system first, so that a run cannot reuse the previous run's pages.
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def measure(step):
    """One run's time and its peak memory above the resident size before it."""
    gc.collect()
    reset_peak()
    base = status("VmRSS")
    start = time.perf_counter()
    result = step()
    seconds = time.perf_counter() - start
    peak = status("VmHWM") - base
    del result
    return seconds, peak


def shown(title, baseline_name, kit_name, result, size):
    """Median time and highest peak of each, the median time ratio kit / baseline and the kit's peak over
    the template."""
    times, peaks = result.figure(0), result.figure(1)
    print(title)
    print(f"  {baseline_name:37s}{times.base:7.3f} s   peak +{peaks.base_highest / MIB:.1f} MiB")
    print(f"  {kit_name:37s}{times.kit:7.3f} s   peak +{peaks.kit_highest / MIB:.1f} MiB")
    report("  time ratio", times.ratio, 1, rounds=result.rounds)
    report("  peak over the template", peaks.kit_highest / size, 4, bound="under", unit="x", rounds=result.rounds,
           taken="highest")


def excel_job():
    template = io.BytesIO(os.urandom(SIZE))
    named_in = [NamedInputCell(f"in_{i}", i) for i in range(20)]
    direct_in = [DirectInputCell("Sheet1", "B", i, float(i)) for i in range(1, 21)]
    named_out = [NamedOutputCell(f"out_{i}") for i in range(20)]
    direct_out = [DirectOutputCell("Sheet1", "D", i) for i in range(1, 21)]
    macros = [Macro("Recalculate"), Macro("Export")]
    excel = Excel(template, named_in, direct_in, macros, named_out, direct_out)

    def baseline():
        content = {
            "template": base64.b64encode(template.getvalue()).decode("utf-8"),
            "input": {"named_cells": [c.serialize(False) for c in named_in],
                      "direct_cells": [c.serialize(False) for c in direct_in]},
            "macros": [m.serialize() for m in macros],
            "output": {"named_cells": [c.serialize() for c in named_out],
                       "direct_cells": [c.serialize() for c in direct_out]},
            "command_execution_timeout_seconds": 10,
            "extension": ".xlsm",
        }
        return {**content, "version": 1}

    assert baseline() == excel._job_content
    result = compare(lambda: excel._job_content, baseline, rounds=7, measure=measure)
    shown(f"Excel job document for a {SIZE / MIB:.0f} MiB workbook", "dictionary with base64.b64encode",
          "Excel._job_content", result, SIZE)


def word_request_body():
    child = subprocess.Popen([sys.executable, "-c", STORAGE], stdout=subprocess.PIPE, text=True)
    try:
        url = child.stdout.readline().strip()
        os.environ["KALVOS_API_ENDPOINT"] = url
        _Context.job_token = "bench-token"
        template = io.BytesIO(os.urandom(SIZE))
        components = [WordFileImage(io.BytesIO(os.urandom(IMAGE)), "figure.main", width=300),
                      WordFileTag("title", "Foundation report"), WordFileTag("rows", list(range(100)))]
        session = requests.Session()
        headers = {"Authorization": "Bearer bench-token"}

        def baseline():
            tags = {}
            for c in components:
                tags.update(c._serialize())
            payload = json.dumps({"file_content": base64.b64encode(template.getvalue()).decode(), "tags": tags}).encode()
            slot = session.post(url + "storage/temporary_file/", json={"file_name": ""}, headers=headers, timeout=10).json()
            up = session.post(slot["temporary_upload_url"], data=slot["temporary_upload_kwargs"]["data"],
                              files={"file": payload}, timeout=10)
            up.raise_for_status()
            result = session.post(url + "storage/temporary_file/", json={"file_name": ""}, headers=headers, timeout=10).json()
            return {"download_url": slot["temporary_download_url"], "result_upload_url": result["temporary_upload_url"],
                    "result_upload_kwargs": result["temporary_upload_kwargs"]["data"],
                    "result_download_url": result["temporary_download_url"]}

        def kit():
            return _create_fill_word_file_request_body(template, components)

        assert kit() == baseline()
        result = compare(kit, baseline, measure=measure)
    finally:
        child.kill()
        child.wait()
    shown(f"word-file request body for a {SIZE / MIB:.0f} MiB template and a {IMAGE / MIB:.0f} MiB image",
          "base64, json.dumps and requests", "_create_fill_word_file_request_body", result, SIZE)


if __name__ == "__main__":
    excel_job()
    word_request_body()
