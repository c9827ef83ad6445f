"""A message of the kit that puts an app's text in names it as given, whichever module makes it and
whichever road it takes to Python: a stray byte read with surrogateescape, text beyond ASCII and a NUL
are characters of the text like any other. (A message that shows a value's repr keeps repr's escapes.)"""
import base64
import io

import pytest

from kalvos import parametrization as pz
from kalvos.external import excel as xl
from kalvos.external import pilecap as p
from kalvos.external.forsa import forsa as f
from kalvos.external.remote_runner import _StreamedDict
from kalvos.external.spreadsheet import NamedInputCell

TEXTS = ["a\ud800", "x\udc80y", "caf\u00e9 \u20ac \U0001f600", "n\x00ul"]


def twice(make):
    make()
    make()


def pile_model():
    options = p.BearingPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True,
                                               trajectory_begin_end_interval=(-10, -20, 0.5),
                                               net_bearing_capacity=500, cpt_test_level=-1.0)
    return p.BearingPilesModel(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, options, -1.5, None,
                               create_default_materials=False)


def excel_without_cells():
    excel = xl.Excel(io.BytesIO(b"book"))
    excel._result_content = {"result_v2": {"filled_template": base64.b64encode(b"book").decode(), "named_cells": []}}
    excel._process_result(use_old_worker_interface=False)
    return excel


# (call naming the text, the error, its message)
MESSAGES = {
    "forsa-duplicate-layer": (lambda t: twice(lambda m=f.Model(): m.create_layer(t)), ValueError,
                              "Layer '{}' already exists in current model."),
    "pilecap-duplicate-material": (
        lambda t: twice(lambda m=pile_model(): m.create_material(t, p.SoilType.SAND, 18, 20, 30)), p.ModelError,
        "Material with name '{}' already exists"),
    "parametrization-variant": (lambda t: pz.NumberField("n", variant=t), ValueError,
                                "NumberField '{}' is not a valid variant."),
    "parametrization-label": (lambda t: pz.Image(t, caption="c" * 201), ValueError,
                              "The 'caption' in field 'Image ('{}')' exceeds the maximum number of characters (201 / 200)"),
    "remote-runner-marker": (lambda t: next(_StreamedDict._stream_between_strings(io.StringIO("abc"), t)), ValueError,
                             "Could not find {} in file."),
    "excel-cell": (lambda t: excel_without_cells().get_named_cell_result(t), RuntimeError,
                   "[Excel] Cell with name {} could not be found in output"),
}


@pytest.mark.parametrize("text", TEXTS, ids=["high-surrogate", "stray-byte", "beyond-ascii", "nul"])
@pytest.mark.parametrize("case", MESSAGES)
def test_a_message_names_the_apps_text_as_given(case, text):
    call, error, message = MESSAGES[case]
    with pytest.raises(error) as info:
        call(text)
    assert str(info.value) == message.format(text)


@pytest.mark.parametrize("text", TEXTS, ids=["high-surrogate", "stray-byte", "beyond-ascii", "nul"])
def test_a_made_label_and_repr_name_the_apps_text_as_given(text):
    assert pz.Text(text)._ui_name == f"Text ('{text}')"
    assert pz.ChildEntityManager(text)._ui_name == f"ChildEntityManager ('{text}')"
    shown = type("Shown", (), {"__repr__": lambda self: text})()
    assert repr(NamedInputCell("n", shown)) == f"NamedInputCell(name='n', value={text})"
