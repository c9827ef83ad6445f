// The optimisation result: a table of candidate designs with their analysis values, and an image.
#include "result_module.hpp"

namespace kalvos::result {

using kt::arg;

namespace {

constexpr const char* kElementInitDoc =
    ":param params: a complete parameter set of the parametrization.\n"
    ":param analysis_result: the analysis values that belong to it.\n"
    "\n"
    "See OptimizationResult for an example.";

constexpr const char* kElementSerializeDoc = "Pass `output_headers` only when there are any.";

constexpr const char* kResultInitDoc =
    "Example: two elements whose parameter sets hold \"a\" and \"b\" at \"tab.section.field1\" and whose\n"
    "analysis results hold 10 and 100 under \"result1\":\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    results = [\n"
    "        OptimizationResultElement({\"tab\": {\"section\": {\"field1\": \"a\"}}}, {\"result1\": 10}),\n"
    "        OptimizationResultElement({\"tab\": {\"section\": {\"field1\": \"b\"}}}, {\"result1\": 100}),\n"
    "    ]\n"
    "    OptimizationResult(results, [\"tab.section.field1\"], output_headers={\"result1\": \"Result 1\"})\n"
    "\n"
    "is shown as a table with a row number, the field's label from the parametrization and the output:\n"
    "\n"
    "    ===  =======  ========\n"
    "     #  Field 1  Result 1\n"
    "    ===  =======  ========\n"
    "     1  a        10\n"
    "     2  b        100\n"
    "    ===  =======  ========\n"
    "\n"
    ":param results: the rows; the user interface keeps their order.\n"
    ":param result_column_names_input: dotted paths of the input parameters shown in the table; their labels\n"
    "    come from the parametrization.\n"
    ":param output_headers: the analysis values shown in the table: each key is a key of the rows' analysis\n"
    "    results, each value the label that the user sees.\n"
    ":param image: an image (JPG, PNG or SVG) shown next to the results.\n";

// `value` when it tests true, else a new empty container made by `empty`.
template <class Empty>
py::object or_new(py::handle value, Empty empty) {
    // None and an empty container both give a fresh container, so filling an empty dict after
    // passing it in does not reach the stored one. A non-empty argument comes back as the same
    // object, and later changes to it by the caller do show.
    return kt::truthy(value) ? py::reinterpret_borrow<py::object>(value) : py::object(empty());
}

py::object make_element() {
    kt::ClassBuilder b(kModule, "OptimizationResultElement");
    b.method("__init__",
             {arg("self"), arg("params").ann("Union[dict, Munch]"), arg("analysis_result", py::none()).ann("dict")},
             [](py::handle self, py::handle params, py::handle analysis_result) {
                 kt::set(self, "_parameter_set", params);
                 kt::set(self, "_analysis_result", or_new(analysis_result, [] { return py::dict(); }));
             },
             {"None", kElementInitDoc})
        .method("_serialize", {arg("self"), arg("output_headers").ann("Optional[dict]")},
                [](py::handle self, py::handle output_headers) {
                    py::dict row;
                    kt::put<"design">(row, global("_serialize_params")(kt::get<"_parameter_set">(self)));
                    py::object analysis = kt::get<"_analysis_result">(self);
                    // The whole analysis mapping goes into the row, including values without a
                    // header; the headers only pick what goes into output_display_data.
                    kt::put<"analysis">(row, analysis);
                    // An empty mapping is not None here: it still yields output_display_data, as
                    // an empty list, whereas None leaves the key out.
                    if (!output_headers.is_none()) {
                        py::list display;
                        py::object empty = py::str("");
                        // Values follow the key order of the headers, which is also the order of
                        // the labels in serialize_result, so position i in both is the same
                        // column. With headers {"result1": "Result 1"} and analysis {"result1":
                        // 10} the list is ["10"]; a row without result1 gets an empty text instead
                        // of an error, which keeps its columns aligned.
                        for (py::handle key : output_headers) {
                            py::object value = kt::get<"get">(analysis)(key, empty);
                            display.append(kt::str(value));
                        }
                        kt::put<"output_display_data">(row, display);
                    }
                    return row;
                },
                {"dict", kElementSerializeDoc});
    return b.build_plain();
}

// Gives one entry under "optimization" with four parts. In the two-row example of kResultInitDoc,
// input_columns is ["tab.section.field1"], optimization holds two rows, output_headers is ["Result
// 1"] and both view lists are empty because no image was passed.
py::object serialize_result(py::handle self) {
    // Both view lists are complete before any row is serialised.
    py::object views = kt::get<"_view_results">(self);
    py::list definitions, data;
    // Definitions and data are parallel lists: entry i of one describes entry i of the other, so
    // both loops must walk the views in the same order.
    for (py::handle view : views) {
        py::dict definition;
        kt::put<"label">(definition, py::str(""));
        kt::put<"type">(definition, kt::get<"_view_type_name">(view));
        definitions.append(definition);
    }
    for (py::handle view : views) data.append(kt::get<"_serialize">(view)());

    py::list rows;
    // The attribute is spelled in the form Python gives to self.__results inside class
    // OptimizationResult, and the constructor writes the same spelling. Rows are iterated anew on
    // each call, so a one-shot iterator would give no rows the second time.
    for (py::handle element : kt::get<"_OptimizationResult__results">(self))
        rows.append(kt::get<"_serialize">(element)(kt::get<"_output_headers">(self)));
    // Only the labels are sent here, since the rows have already used the keys.
    py::object labels = kt::steal(PySequence_List(kt::get<"values">(kt::get<"_output_headers">(self))().ptr()));

    py::dict view_part;
    kt::put<"definitions">(view_part, definitions);
    kt::put<"data">(view_part, data);
    py::dict payload;
    kt::put<"input_columns">(payload, kt::get<"result_column_names_input">(self));
    kt::put<"optimization">(payload, rows);
    kt::put<"output_headers">(payload, labels);
    kt::put<"views">(payload, view_part);
    return keyed_by_type(self, payload);
}

py::object make_result(py::handle ButtonResult) {
    kt::ClassBuilder b(kModule, "OptimizationResult");
    b.attr("_type", py::str("optimization"))
        .method("__init__",
                {arg("self"), arg("results").ann("list[OptimizationResultElement]"),
                 arg("result_column_names_input", py::none()).ann("list[str]"),
                 arg("output_headers", py::none()).ann("dict"), arg("image", py::none()).ann("ImageResult")},
                [](py::handle self, py::handle results, py::handle result_column_names_input,
                   py::handle output_headers, py::handle image) {
                    kt::set(self, "result_column_names_input",
                            or_new(result_column_names_input, [] { return py::list(); }));
                    kt::set(self, "result_column_names_result", py::list());
                    kt::set(self, "_output_headers", or_new(output_headers, [] { return py::dict(); }));
                    kt::set(self, "_OptimizationResult__results", results);
                    // Holds the image or nothing, so serialize_result can loop without a test for
                    // None. The image needs _view_type_name and _serialize, which are read during
                    // serialisation, not here.
                    py::list views;
                    if (kt::truthy(image)) views.append(image);
                    kt::set(self, "_view_results", views);
                },
                {"None", kResultInitDoc})
        .method("_serialize", {arg("self")}, serialize_result, {"dict[str, Any]"});
    // Returns the same data object unchanged and ignores api and workspace_id; no
    // OptimizationResult is rebuilt.
    add_deserialize(b, [](py::handle data, py::handle, py::handle) { return py::reinterpret_borrow<py::object>(data); });
    return build_on(b, ButtonResult);
}

}  // namespace

// Needs _ButtonResult among the module globals, so declare_params_results must have run. Both
// spellings are bound to one class object, which keeps isinstance checks valid for either name.
void declare_optimization(py::module_& m) {
    py::object Element = make_element();
    m.attr("OptimizationResultElement") = Element;
    m.attr("OptimisationResultElement") = Element;
    py::object Result = make_result(global("_ButtonResult"));
    m.attr("OptimizationResult") = Result;
    m.attr("OptimisationResult") = Result;
}

}  // namespace kalvos::result
