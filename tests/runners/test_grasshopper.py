"""Grasshopper data trees from an app's input values, and the analysis that sends them."""
import base64
import json

import pytest

from kalvos.core import File
from kalvos.external import grasshopper as gh
from kalvos.external.grasshopper import GrasshopperAnalysis

from _runners_support import uploaded_document

DOCUMENTED = {"my_int": 1, "my_bool": True, "my_string": "test", "my_list": [1, 2, 3],
              "my_dict": {"{0;0;0}": [1], "{0;1;1}": [1, 2, 3]}}


def records(*items):
    return [{"data": item} for item in items]


class Tag(str):
    """Text with a text form of its own."""

    def __str__(self):
        return "tag"


@pytest.mark.parametrize("params, trees", [
    (DOCUMENTED, [("my_int", {"{0}": records("1")}), ("my_bool", {"{0}": records(True)}),
                  ("my_string", {"{0}": records("test")}), ("my_list", {"{0}": records(1, 2, 3)}),
                  ("my_dict", {"0;0;0": records("1"), "0;1;1": records("1", "2", "3")})]),
    ({"p": {"{2}": [{"data": 1.5, "other": 0}]}}, [("p", {"2": records(1.5)})]),
    ({"p": {"{0}": [True, 1]}}, [("p", {"0": records("True", "1")})]),
    ({"p": {"{0;1;1}": [1], "0;1;1": [2], "{9}": [3]}}, [("p", {"0;1;1": records("2"), "9": records("3")})]),
    ({"p": {"no digits": "ab"}}, [("p", {"": records("a", "b")})]),
    ({"p": [[1, 2], [3]], "q": None, "r": (1, 2), "s": 2.5}, [
        ("p", {"{0}": records([1, 2], [3])}), ("q", {"{0}": records("None")}), ("r", {"{0}": records("(1, 2)")}),
        ("s", {"{0}": records("2.5")})]),
    ({"p": {}}, [("p", {})]),
    ({}, []),
    ({"p": Tag("x"), "q": {"{0}": [Tag("y")]}}, [("p", {"{0}": records("tag")}), ("q", {"0": records("tag")})]),
], ids=["documented", "records", "first-element-decides", "same-key-replaces-in-place", "no-digits",
        "other-values", "empty-branches", "empty", "text-forms"])
def test_trees_of_input_values(params, trees):
    got = [(t.data["ParamName"], t.data["InnerTree"]) for t in gh._convert_dict_to_gh_trees(params)]
    assert got == trees
    assert all(list(t.data) == ["ParamName", "InnerTree"] for t in gh._convert_dict_to_gh_trees(params))


@pytest.mark.parametrize("text, path", [("{0;1;1}", [0, 1, 1]), ("{12;3}", [12, 3]), ("-1", [1]), ("007", [7]),
                                        ("x", []), ("{\u0663;\u0967}", [3, 1])])
def test_branch_paths(text, path):
    assert gh._index_of_branch(text) == path


@pytest.mark.parametrize("params, error", [
    ([1], AttributeError), ({"p": {"{0}": []}}, IndexError), ({"p": {"{0}": 5}}, TypeError),
    ({"p": {1: [1]}}, TypeError), ({"p": {"{0}": [{"x": 1}]}}, KeyError), ({"p": {"{0}": [{"data": 1}, 2]}}, TypeError),
    ({"p": {3: []}}, TypeError), ({"p": {b"{0}": [{"x": 1}]}}, TypeError),
], ids=["not-a-dict", "empty-branch", "number-branch", "int-path", "record-without-data", "later-non-record",
        "int-path-before-empty-branch", "bytes-path-before-record-without-data"])
def test_unconvertible_values_fail_in_the_constructor(params, error):
    with pytest.raises(error):
        GrasshopperAnalysis(script=File.from_data(b""), input_parameters=params)


def test_a_tree_is_filled_through_its_append_once_the_branch_is_read(monkeypatch):
    seen = []

    class Tree:  # an app's own tree class, bound in the module
        def __init__(self, name):
            self.data = {"ParamName": name, "InnerTree": {}}

        def __getattr__(self, attr):
            seen.append(attr)
            raise AttributeError(attr)

    monkeypatch.setattr(gh, "_DataTree", Tree)
    assert [t.data for t in gh._convert_dict_to_gh_trees({"p": {}})] == [{"ParamName": "p", "InnerTree": {}}]
    with pytest.raises(IndexError):
        gh._convert_dict_to_gh_trees({"p": {"{0}": []}})
    assert seen == []


def test_append_replaces_a_branch_in_its_place():
    tree = gh._DataTree("p")
    tree.append([3], [1])
    tree.append([], [2])
    tree.append([3], [4])
    assert tree.data == {"ParamName": "p", "InnerTree": {"3": records(4), "": records(2)}}



def test_append_reads_path_and_items_before_the_tree():
    class Late(gh._DataTree):
        def __init__(self):  # an app's own, which makes no `data`
            pass

    tree = Late()
    with pytest.raises(TypeError):  # items that are no iterable fail first
        tree.append([0], 5)

    def items():
        yield 1
        tree.data = {"ParamName": "late", "InnerTree": {}}
        yield 2

    tree.append([0], items())
    assert tree.data["InnerTree"] == {"0": records(1, 2)}
    with pytest.raises(AttributeError):
        Late().append([0], "ab")

def test_the_job_document_and_the_output(job):
    paths = job.worker_job("grasshopper", result={"output": {"values": [1]}})
    analysis = GrasshopperAnalysis(script=File.from_data(b"gh script"), input_parameters=DOCUMENTED)
    analysis.execute(timeout=30)
    document = json.loads(uploaded_document(job, paths))
    assert list(document) == ["algo", "pointer", "values", "version", "execution_timeout"]
    assert base64.b64decode(document["algo"]) == b"gh script" and document["pointer"] is None
    assert document["values"] == [t.data for t in gh._convert_dict_to_gh_trees(DOCUMENTED)]
    assert analysis.get_output() is analysis.get_output() == {"values": [1]}


@pytest.mark.parametrize("params", [None, {}, 0])
def test_no_input_values(params):
    analysis = GrasshopperAnalysis(script=File.from_data(b""), input_parameters=params)
    assert analysis._job_content == {"algo": "", "pointer": None, "values": [], "version": 1}


def test_arguments_are_keyword_only_and_the_script_is_read_through_its_file():
    with pytest.raises(TypeError):
        GrasshopperAnalysis(File.from_data(b""))
    import io
    with pytest.raises(AttributeError):
        GrasshopperAnalysis(script=io.BytesIO(b"x"))._job_content
