"""get_dynamo_result against its plain-Python twin (_node_reference.py) over generated and mutated
documents (_xml_documents.py): every encoding the standard reader takes or refuses, entities,
external references, namespaces, nesting, CDATA and comments. The outcome compared is the value or
the error with its message, code and position."""
import random

import pytest

from kalvos.external.dynamo import get_dynamo_result

from _dynamo_support import outcome, reference_result
from _xml_documents import document, mutate, outside_document

IDS = ["aaaa1111", "bbbb2222", "7"]


def body(rng, decor):
    """Nodes with guids (dashed or not, some through references) and output0 children, nested in
    groups and in one another, some in a namespace."""
    def guid():
        g = rng.choice(IDS)
        if rng.random() < 0.4:
            g = "-".join(g[i:i + 4] for i in range(0, len(g), 4))
        return decor.name_value([g])

    def element(depth):
        r = rng.random()
        if depth > 3 or r < 0.3:
            name = rng.choice(["output0", "output0", "output1", "d:output0"])
            value = f' value="{decor.value()}"' if rng.random() < 0.85 else ""
            return f"<{name}{value}/>"
        inner = "".join(element(depth + 1) + decor.text() for _ in range(rng.randrange(4)))
        if r < 0.85:
            if rng.random() < 0.7:
                inner = f'<output0 value="{decor.value()}"/>' + inner
            name = "d:Node" if rng.random() < 0.05 else "Node"
            attr = f' guid="{guid()}"' if rng.random() < 0.98 else ""
            return f"<{name}{attr}>{decor.text()}{inner}</{name}>"
        return f"<Group n='{depth}'>{inner}</Group>"

    root = rng.choice(["Dynamo", "Dynamo", 'Dynamo xmlns="urn:d"', "Node"])
    children = "".join(element(0) + decor.text() for _ in range(rng.randrange(1, 6)))
    return f'<{root} xmlns:d="urn:d">{decor.text()}{children}</{root.split()[0]}>'


@pytest.mark.parametrize("seed", range(4))
def test_generated_and_mutated_documents_read_as_their_twin_reads_them(seed, tmp_path):
    rng = random.Random(20261229 + seed)
    outside = outside_document(str(tmp_path))
    for _ in range(150):
        data = document(rng, "Dynamo", lambda decor: body(rng, decor), outside)
        for bent in (data, mutate(rng, data, outside)):
            for id_ in IDS + ["cccc3333"]:
                assert outcome(get_dynamo_result, bent, id_) == outcome(reference_result, bent, id_), (bent, id_)
