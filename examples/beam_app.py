"""An example app: a simply supported beam.

The parametrization declares the form the platform's editor shows; the controller computes the
midspan moment and asks the platform's template service for a report, which it then downloads.
"""
from kalvos.core import File, _post_on_addon_endpoint
from kalvos.errors import UserError
from kalvos.parametrization import (ColorField, NumberField, OutputField, Parametrization, Section, Tab,
                                    Text)


def max_span(params, **kwargs):
    # Slender beams are refused by the form itself: the span limit follows the chosen depth.
    return round(params.geometry.depth * 25, 2)


def load_visible(params, **kwargs):
    if not params.geometry.depth:
        raise UserError("Choose a depth first")
    return True


def midspan_moment(params, **kwargs):
    return round(params.loads.main.q * params.geometry.span ** 2 / 8, 2)


class BeamParametrization(Parametrization):
    geometry = Tab("Geometry")
    geometry.depth = NumberField("Depth", default=0.5, suffix="m", min=0.1, max=2, step=0.05)
    geometry.span = NumberField("Span", default=6, suffix="m", min=1, max=max_span)
    geometry.note = Text("Spans are measured centre to centre of the supports.")

    loads = Tab("Loads")
    loads.main = Section("Main loads")
    loads.main.q = NumberField("Distributed load", default=5, suffix="kN/m", visible=load_visible)
    loads.main.moment = OutputField("Midspan moment", value=midspan_moment, suffix="kNm")
    loads.main.colour = ColorField("Colour in views")


class BeamController:
    parametrization = BeamParametrization

    def report(self, params):
        """Asks the template service for a report of the beam and downloads it."""
        answer = _post_on_addon_endpoint("fillreport/v1/jobs/", {
            "span": params.geometry.span,
            "moment": midspan_moment(params),
        }, timeout=60)
        return File.from_url(answer["report_url"])
