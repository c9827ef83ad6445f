"""The word-file request body for a 20 MB template with a 2 MB image, against a loopback storage.

_create_fill_word_file_request_body (payload built, uploaded to temporary storage, result slot reserved)
against the same steps done with base64, json.dumps and a python3-requests upload, in the same run. The
storage runs in a child process, so only the caller's memory is measured. Targets: time ratio at most
1, and peak resident memory above the interpreter's under 4 times the template.

BENCH_SCALE (default 1) scales the template and the image, e.g. BENCH_SCALE=0.05 for a quick run.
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
from kalvos.external.word import WordFileImage, WordFileTag, _create_fill_word_file_request_body

SCALE = float(os.environ.get("BENCH_SCALE", "1"))
MIB = 1024 * 1024
TEMPLATE = int(20 * MIB * SCALE)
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
    ctypes.CDLL("libc.so.6").malloc_trim(0)  # no run reuses the pages that the previous one freed
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def timed(step, runs=3):
    best, peak = float("inf"), 0
    for _ in range(runs):
        gc.collect()
        reset_peak()
        base = status("VmRSS")
        start = time.perf_counter()
        result = step()
        best = min(best, time.perf_counter() - start)
        peak = max(peak, status("VmHWM") - base)
        del result
    return best, peak


def main():
    child = subprocess.Popen([sys.executable, "-c", STORAGE], stdout=subprocess.PIPE, text=True)
    try:
        url = child.stdout.readline().strip()
        os.environ["KALVOS_API_ENDPOINT"] = url
        _Context.job_token = "bench-token"
        template = io.BytesIO(os.urandom(TEMPLATE))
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
        base_s, base_peak = timed(baseline)
        kit_s, kit_peak = timed(kit)
    finally:
        child.kill()
        child.wait()
    ratio = kit_s / base_s
    print(f"word-file request body for a {TEMPLATE / MIB:.0f} MiB template and a {IMAGE / MIB:.0f} MiB image")
    print(f"  base64, json.dumps and requests      {base_s:7.3f} s   peak +{base_peak / MIB:.1f} MiB")
    print(f"  _create_fill_word_file_request_body  {kit_s:7.3f} s   peak +{kit_peak / MIB:.1f} MiB")
    print(f"  ratio {ratio:.2f} (target <= 1) {'ok' if ratio <= 1 else 'ABOVE TARGET'}")
    print(f"  peak {kit_peak / TEMPLATE:.2f} x the template (target < 4) "
          f"{'ok' if kit_peak < 4 * TEMPLATE else 'OVER THE LIMIT'}")


if __name__ == "__main__":
    main()
