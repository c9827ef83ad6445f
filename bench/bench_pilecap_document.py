"""A pile model of 50 profiles of 3,000 measurement rows (five values each), 20 pile types and 200 piles,
turned into the document that generate_input_file uploads: _generate_input() plus its JSON text in the
upload stream, against json.dumps alone of the same plain document, built once beforehand.

The platform is left out: API() gives a client that only takes the stream, and the template service and
the download answer at once. Target: a ratio of at most 1.5.

The baseline is a floor: json.dumps alone of the same plain document (dicts, lists and numbers), which is
the part of the work any Python that uploads this document does, without making the model's document from
its objects. It is fair as the least a user's own code would pay for the upload's text, so the ratio says
what building the document costs on top. The uploaded text is checked to read back as that document
before any timing. Each round times both once, in alternating order, over 5 rounds or more
(bench/_timing.py); the times and the ratio printed are medians.
"""
import json

from kalvos.external import pilecap as p

from _timing import compare, report

PROFILES, ROWS, PILE_TYPES, PILES = 50, 3000, 20, 200


def build():
    options = p.BearingPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)
    model = p.BearingPilesModel(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, options, -1.0)
    layers = [p.ProfileLayer(-k * 2.0, "BSand, clean, moderate") for k in range(10)]
    for i in range(PROFILES):
        rows = [(-j * 0.02, 1.0 + (j % 97) * 0.13, 0.01 * (j % 13), 987000000.0, 1.5 + (j % 7) * 0.1)
                for j in range(ROWS)]
        model.create_profile(f"CPT {i}", layers, i * 10.0, 5.0, rows, -1.0, -20.0, 1.0, -2.0, -6.0, 0.1)
    for i in range(PILE_TYPES):
        model.create_pile_type(f"Type {i}", p.RoundPile(0.3 + i * 0.01), p.PileType.BORED_DRILLING,
                               p.PileSlipLayer.NONE)
    for i in range(PILES):
        model.create_pile(f"P{i}", i * 1.5, 0.0, -0.5, 5.0, 1000.0, 800.0)
    return model


class Client:
    uploaded = 0
    text = None  # set to b"" to keep the next upload's text

    def _upload_temporary_file(self, stream):
        Client.uploaded = len(stream.getbuffer())
        if Client.text is not None:
            Client.text = bytes(stream.getbuffer())
        return "http://storage/input"

    def _generate_temporary_file_urls(self):
        return "http://storage/upload", {}, "http://storage/output"


class Downloaded:
    @classmethod
    def from_url(cls, url):
        return cls()

    def getvalue_binary(self):
        return b"input file"


def main():
    model = build()
    p.API, p.File = Client, Downloaded
    p._post_on_addon_endpoint = lambda path, body, timeout: {}
    plain = json.loads(json.dumps(model._generate_input()))

    Client.text = b""
    model.generate_input_file()
    assert json.loads(Client.text) == plain
    Client.text = None
    result = compare(model.generate_input_file, lambda: json.dumps(plain))
    print(f"document of {Client.uploaded / 1e6:.1f} MB: generate_input_file {result.kit * 1000:.1f} ms, "
          f"json.dumps alone {result.base * 1000:.1f} ms")
    report("generate_input_file time / json.dumps alone", result.ratio, 1.5, rounds=result.rounds)


if __name__ == "__main__":
    main()
