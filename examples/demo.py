"""Runs the example app against the local test platform and prints what happened."""
import json
import logging
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "tests")]

from munch import munchify  # noqa: E402
from testplatform import Reply, TestPlatform  # noqa: E402


def show(title, value):
    print(f"\n== {title}")
    print(json.dumps(value, indent=2) if not isinstance(value, str) else value)


class OneLine(logging.Formatter):
    """The kit logs a caught app-callback error with its traceback; the demo shows its last line, in
    its place among the printed results."""

    def format(self, record):
        exc = record.exc_info[1] if record.exc_info else None
        what = f"{type(exc).__name__}: {exc}" if exc is not None else record.getMessage()
        return f"(logged by {record.name}: {what})"


def show_log_lines():
    handler = logging.StreamHandler(sys.stdout)
    handler.setFormatter(OneLine())
    logging.getLogger("kalvos").addHandler(handler)


def summary(node):
    """The description trimmed to what an editor user sees: path, type and resolved settings."""
    keys = ("parametrization_path", "type", "ui_name", "options", "visible", "value", "callback_exceptions")
    out = {k: node[k] for k in keys if k in node and node[k] not in (None, [], {})}
    if "content" in node:
        out["content"] = [summary(child) for child in node["content"]]
    return out


def main():
    show_log_lines()
    platform = TestPlatform()
    os.environ["KALVOS_API_ENDPOINT"] = platform.url
    from kalvos.core import _Context
    _Context.job_token = "demo-job-token"  # what the platform's app runtime sets for a running job
    from beam_app import BeamController, BeamParametrization

    form = BeamParametrization()
    static = form._generate_entity_type()
    show("static form: the tabs and their fields", [summary(tab) for tab in static])

    params = munchify({"geometry": {"depth": 0.3, "span": 6, "note": None},
                       "loads": {"main": {"q": 12.5, "moment": None, "colour": None}}})
    runtime = form._generate(params, 1, "Beam 1", 7)
    show("form for depth 0.3 m: the span limit follows the depth, the moment is computed",
         [summary(tab) for tab in runtime["parametrization"]])

    params.geometry.depth = 0
    print("\n== form for depth 0: the failing visibility callback becomes an entry, not a crash")
    runtime = form._generate(params, 1, "Beam 1", 7)
    print(json.dumps(runtime["callback_exceptions"], indent=2))

    params.geometry.depth = 0.3
    report_bytes = b"%PDF-1.7 beam report"
    platform.route("GET", "/files/report.pdf", Reply(body=report_bytes, headers={"Content-Type": "application/pdf"}))
    platform.addon("fillreport/v1/jobs/", {"report_url": platform.url + "files/report.pdf"})
    report = BeamController().report(params)
    content = report.getvalue_binary()
    show("report downloaded from the template service's answer", f"{len(content)} bytes: {content[:20]!r}")

    show("requests the test platform recorded",
         [f"{r.method} {r.path} {r.body.decode()[:60] if r.body else ''}".rstrip()
          + ("  (with the job token)" if r.header("Authorization") else "") for r in platform.requests])
    platform.close()


if __name__ == "__main__":
    main()
