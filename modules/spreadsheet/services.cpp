// The spreadsheet services of the platform: template filling ("fillspreadsheet/v2/jobs/") and
// calculation ("evaluatespreadsheet/v3/jobs/"), both over the temporary-storage road, and the result
// holder they return.
#include "spreadsheet_module.hpp"

namespace kalvos::spreadsheet {

namespace {

namespace doc = kalvos::documents;
using kt::arg;
using kt::kwonly;

// Shared by SpreadsheetResult.get_value and SpreadsheetCalculation.result, so both report a
// missing evaluation in the same words.
constexpr const char* kRunEvaluateFirst = "Run evaluate spreadsheet first before trying to get results.";
constexpr const char* kCellsType = "List[Union[DirectInputCell, NamedInputCell, InputCellRange]]";

// Looks the exception class up when raising. Being marked noreturn, it can end a branch without a
// return after it.
[[noreturn]] void raise_spreadsheet_error(const std::string& message) {
    doc::raise_with(global("SpreadsheetError"), message);
}

// A File whose content lies at a URL is kept as its own copy.
py::object kept_file(py::handle file) {
    py::object file_cls = global("File");
    py::object url = kt::get<"URL">(kt::get<"SourceType">(file_cls));
    py::object source = kt::get<"source_type">(file);
    // Only a File whose source type is URL is copied; other Files come back as the same object,
    // shared with the caller. The argument must be a File, as its source_type is read without a
    // test.
    if (kt::rich_equals(source, url)) return kt::get<"copy">(file)();
    return py::reinterpret_borrow<py::object>(file);
}

// The one way to the platform for both services. The mapping goes from the name of an error to the
// Python exception class for it, and each service passes its own.
py::object post(const char* path, py::handle body, py::dict mapping) {
    return global("_post_on_addon_endpoint")(path, body, py::arg("timeout") = 60, py::arg("error_mapping") = mapping);
}

// Either part of a result may be absent and is then None. A template render gives a file only; an
// evaluation gives values, and a file as well when the filled workbook was asked for.
void bind_result(py::module_& m) {
    kt::ClassBuilder b(kModule, "SpreadsheetResult");
    b.doc("The result of the spreadsheet services: values, a filled workbook, or both. Made by the kit, not by apps.")
        .method("__init__",
                {arg("self"), kwonly("values", py::none()).ann("dict"), kwonly("file", py::none()).ann("File")},
                [](py::handle self, py::handle values, py::handle file) {
                    kt::set(self, "_values", values);
                    // Guards kept_file, which reads source_type from its argument and would fail
                    // on the default None.
                    bool copy = kt::truthy(file);
                    kt::set(self, "_file", copy ? kept_file(file) : py::reinterpret_borrow<py::object>(file));
                },
                {"None"})
        .property("values",
                  [](py::handle self) {
                      py::object values = kt::get<"_values">(self);
                      // An absent part raises ValueError here and in the file property, while
                      // get_value raises SpreadsheetError for the same missing values.
                      if (values.is_none()) kt::raise_value_error("This result does not contain values");
                      return values;
                  },
                  nullptr, {"dict"})
        .property("file",
                  [](py::handle self) {
                      py::object file = kt::get<"_file">(self);
                      // file_content reads through this property, so it raises the same error when
                      // there is no file.
                      if (file.is_none()) kt::raise_value_error("This result does not have a file");
                      return file;
                  },
                  nullptr, {"File"})
        .property("file_content", [](py::handle self) { return kt::get<"getvalue_binary">(kt::get<"file">(self))(); },
                  nullptr, {"bytes"})
        .method("get_value", {arg("self"), arg("name").ann("str")},
                [](py::handle self, py::handle name) -> py::object {
                    py::object values = kt::get<"_values">(self);
                    if (values.is_none()) raise_spreadsheet_error(kRunEvaluateFirst);
                    try {
                        return kt::getitem(values, name);
                    } catch (py::error_already_set& e) {
                        // Only a missing key becomes "Unknown cell"; other Python errors go on
                        // unchanged. The KeyError is handed to raise_from together with the new
                        // error.
                        if (!e.matches(PyExc_KeyError)) throw;
                        doc::raise_from(global("SpreadsheetError"), "Unknown cell: " + kt::text_of(name),
                                        kt::exception_object(e));
                    }
                },
                {"Any"});
    m.attr("SpreadsheetResult") = b.build_plain();
}

// The file to upload, by its type: a File's binary stream, or a BytesIO itself.
py::object upload_spreadsheet(py::handle api, py::handle file) {
    // Used for calculations, which accept either type. Something else raises NotImplementedError
    // here, at upload time, because the constructor does not refuse it.
    if (kt::isinstance(file, global("File"))) return doc::upload_file(api, file);
    if (kt::isinstance(file, global("BytesIO"))) return doc::upload_stream(api, file);
    kt::raise_not_implemented();
}

// Checks and collects the inputs before anything is uploaded, so a duplicate name or a bad input
// costs no traffic. The result is the complete request body, which evaluate also reads for the
// download address.
py::object calculation_body(py::handle self, py::handle inputs, py::handle include_filled_file) {
    py::dict values;
    py::object seen = kt::steal(PySet_New(nullptr));
    py::object it = kt::steal(PyObject_GetIter(inputs.ptr()));
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object input = py::reinterpret_steal<py::object>(next);
        py::object name = kt::get<"name">(input);
        // Without this test a second input with the same name would silently replace the first in
        // the dict: "load" with 3 and then "load" with 4 would send only the 4.
        if (kt::check(PySet_Contains(seen.ptr(), name.ptr())))
            raise_spreadsheet_error("There are two equal named cell input names for name: " + kt::text_of(name));
        kt::check(PySet_Add(seen.ptr(), name.ptr()));
        // The value goes in as it is, not in its text form. The body ends up with plain pairs such
        // as {"load": 3}, unlike the nested entries that the fill service gets.
        kt::check(PyDict_SetItem(values.ptr(), name.ptr(), kt::get<"value">(input).ptr()));
    }
    // A null from PyIter_Next can also mean that the iterator raised. This stops a partly read
    // list from being sent as if it were complete.
    if (PyErr_Occurred()) throw py::error_already_set();

    py::object file = kt::get<"_file">(self);
    // Only a BytesIO is checked as a stream; a File takes its own upload route in
    // upload_spreadsheet.
    if (kt::isinstance(file, global("BytesIO"))) doc::check_binary_stream(file, "The spreadsheet buffer");
    // The uploader is passed as a callback that receives the API object. The dict that comes back
    // is the base of the request, and the inputs are added to it afterwards.
    py::dict body = doc::travel(module_globals(), [&](py::handle api) { return upload_spreadsheet(api, file); }, "result_upload_fields");
    kt::put<"input">(body, values);
    kt::put<"include_filled_file">(body, include_filled_file);
    return body;
}

// Builds the body, which includes the upload, posts it, then wraps the answer. The body is made
// through the method on self, so a subclass that overrides _create_request_body is respected.
py::object evaluate(py::handle self, py::handle include_filled_file) {
    py::object body = kt::get<"_create_request_body">(self)(kt::get<"_inputs">(self), include_filled_file);
    py::dict mapping;
    kt::put<"SpreadsheetEvaluatorError">(mapping, global("SpreadsheetError"));
    py::object answer = post("evaluatespreadsheet/v3/jobs/", body, mapping);
    // The values come from the answer itself, whereas the filled workbook is fetched through the
    // address in the request body.
    py::object values = kt::getitem(answer, "output");
    py::object result_cls = global("SpreadsheetResult");
    py::object result;
    if (kt::truthy(include_filled_file)) {
        // The new File points at a URL. The SpreadsheetResult constructor passes it through
        // kept_file, which copies it if its source type is URL.
        py::object filled = kt::get<"from_url">(global("File"))(kt::getitem(body, "result_download_url"));
        result = result_cls(py::arg("values") = values, py::arg("file") = filled);
    } else {
        result = result_cls(py::arg("values") = values);
    }
    // Stored only after everything has succeeded. If a later evaluation fails, the result property
    // still gives the earlier result.
    kt::set(self, "_result", result);
    return kt::get<"_result">(self);
}

void bind_calculation(py::module_& m) {
    kt::ClassBuilder b(kModule, "SpreadsheetCalculation");
    b.doc("A spreadsheet used as a calculation: the platform enters the named inputs into the sheet's input tab, "
          "lets it calculate and answers with its result parameters. The spreadsheet must not contain macros.\n\n"
          "evaluate calls the platform: mock it in automated unit and integration tests.")
        .method("__init__",
                {arg("self"), arg("file").ann("Union[BytesIO, File]"),
                 arg("inputs").ann("List[SpreadsheetCalculationInput]")},
                [](py::handle self, py::handle file, py::handle inputs) {
                    // A File goes through kept_file; anything else is stored unchanged. An
                    // unsupported type is therefore noticed only when the file property or the
                    // upload meets it.
                    bool is_file = kt::isinstance(file, global("File"));
                    kt::set(self, "_file", is_file ? kept_file(file) : py::reinterpret_borrow<py::object>(file));
                    // evaluate reads this attribute each time it runs and does not depend on the
                    // constructor for checks: duplicate names are found only then.
                    kt::set(self, "_inputs", inputs);
                    kt::set(self, "_result", py::none());
                },
                {"None"})
        .class_method("from_path",
                      {arg("cls"), arg("file_path").ann("Union[str, bytes, os.PathLike]"),
                       arg("inputs").ann("List[SpreadsheetCalculationInput]")},
                      [](py::handle cls, py::handle file_path, py::handle inputs) {
                          py::object file = kt::get<"from_path">(global("File"))(file_path);
                          // Calls cls and not a fixed class, so a subclass gets an instance of
                          // itself. Its constructor must accept the keywords file and inputs.
                          return py::reinterpret_borrow<py::object>(cls)(py::arg("file") = file,
                                                                         py::arg("inputs") = inputs);
                      },
                      {"SpreadsheetCalculation"})
        .property("file",
                  [](py::handle self) -> py::object {
                      py::object file = kt::get<"_file">(self);
                      py::object file_cls = global("File");
                      if (kt::isinstance(file, file_cls)) return file;
                      // For a buffer, each access makes a new File from the full content. getvalue
                      // ignores the read position, so a partly read BytesIO still gives
                      // everything.
                      if (kt::isinstance(file, global("BytesIO")))
                          return kt::get<"from_data">(file_cls)(kt::get<"getvalue">(file)());
                      kt::raise_not_implemented();
                  },
                  nullptr, {"File"})
        .method("evaluate", {arg("self"), arg("include_filled_file", py::bool_(false)).ann("bool")}, evaluate,
                {"SpreadsheetResult", "Evaluates the spreadsheet with the inputs through the platform."})
        .property("result",
                  [](py::handle self) {
                      py::object result = kt::get<"_result">(self);
                      // None means that no evaluation has succeeded yet; this property does not
                      // start one.
                      if (result.is_none()) raise_spreadsheet_error(kRunEvaluateFirst);
                      return result;
                  },
                  nullptr, {"SpreadsheetResult"})
        .method("_create_request_body",
                {arg("self"), arg("inputs").ann("List[SpreadsheetCalculationInput]"),
                 arg("include_filled_file").ann("bool")},
                calculation_body, {"dict"});
    m.attr("SpreadsheetCalculation") = b.build_plain();
}

void bind_template(py::module_& m) {
    kt::ClassBuilder b(kModule, "SpreadsheetTemplate");
    b.doc(".. note:: Prefer render_spreadsheet.\n\nA workbook template and the input cells to fill it with; render "
          "fills it through the platform.")
        .method("__init__", {arg("self"), arg("file").ann("BytesIO"), arg("input_cells").ann(kCellsType)},
                [](py::handle self, py::handle file, py::handle input_cells) {
                    // The stream is kept as given and not tested here; fill_body checks it when
                    // render runs.
                    kt::set(self, "_file", file);
                    kt::set(self, "_input_cells", input_cells);
                    kt::set(self, "_result", py::none());
                },
                {"None"})
        .class_method("from_path",
                      {arg("cls"), arg("file_path").ann("Union[str, bytes, os.PathLike]"),
                       arg("input_cells").ann(kCellsType)},
                      [](py::handle cls, py::handle file_path, py::handle input_cells) {
                          // The template is read into a buffer, since this class works on a binary
                          // stream, while SpreadsheetCalculation.from_path makes a File.
                          py::object buffer = doc::read_into_buffer(module_globals(), file_path);
                          return py::reinterpret_borrow<py::object>(cls)(py::arg("file") = buffer,
                                                                         py::arg("input_cells") = input_cells);
                      },
                      {"SpreadsheetTemplate", ":param file_path: path of the template, extension included."})
        .method("render", {arg("self")},
                [](py::handle self) {
                    // Does its work through the module function render_spreadsheet, so cell errors
                    // such as duplicates appear here and not in the constructor.
                    py::object filled = global("render_spreadsheet")(kt::get<"_file">(self), kt::get<"_input_cells">(self));
                    // Only the file is passed, so the values property of this result raises
                    // ValueError.
                    kt::set(self, "_result", global("SpreadsheetResult")(py::arg("file") = filled));
                    return kt::get<"_result">(self);
                },
                {"SpreadsheetResult"})
        .property("result",
                  [](py::handle self) {
                      py::object result = kt::get<"_result">(self);
                      if (result.is_none()) raise_spreadsheet_error("Render template first before trying to get results");
                      return result;
                  },
                  nullptr, {"SpreadsheetResult"});
    m.attr("SpreadsheetTemplate") = b.build_plain();
}

// Sorts the cells into three groups by class, since the service takes direct cells, named cells
// and ranges under separate keys. All cells are checked before the template is uploaded, and an
// empty list of cells gives three empty groups.
py::object fill_body(py::handle templ, py::handle cells) {
    py::list direct;
    py::object addresses = kt::steal(PySet_New(nullptr));
    py::dict named;
    py::list ranges;
    py::object direct_cls = global("DirectInputCell"), named_cls = global("NamedInputCell"),
               range_cls = global("InputCellRange");
    py::object it = kt::steal(PyObject_GetIter(cells.ptr()));
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object cell = py::reinterpret_steal<py::object>(next);
        if (kt::isinstance(cell, direct_cls)) {
            // (sheet, row, column): the order of the message, not of the constructor.
            py::object address = py::make_tuple(kt::get<"sheet_name">(cell), kt::get<"row">(cell), kt::get<"column">(cell));
            py::object entry = kt::get<"serialize">(cell)();
            // Two direct cells at ("Sheet1", 2, "A") raise here. Only direct addresses are
            // compared with one another; the area of a range is not part of this test.
            if (kt::check(PySet_Contains(addresses.ptr(), address.ptr())))
                raise_spreadsheet_error("There are two equal direct cell addresses for address: " + kt::text_of(address));
            kt::check(PySet_Add(addresses.ptr(), address.ptr()));
            direct.append(entry);
        } else if (kt::isinstance(cell, named_cls)) {
            // A SpreadsheetCalculationInput is accepted here too, because it is a subclass of
            // NamedInputCell.
            py::object entry = kt::get<"serialize_for_fill_spreadsheet">(cell)();
            py::object name = kt::get<"name">(cell);
            // The test must come before update, which would overwrite the earlier entry of the
            // same name without a word.
            if (kt::contains(named, name))
                raise_spreadsheet_error("There are two equal named cells for name: " + kt::text_of(name));
            // Merges the one-entry dict, so cells "a" with 1 and "b" with 2 give {"a": {"value":
            // 1}, "b": {"value": 2}}.
            kt::get<"update">(named)(entry);
        } else if (kt::isinstance(cell, range_cls)) {
            ranges.append(kt::get<"serialize">(cell)());
        } else {
            // Output cells end here as well, since they derive from none of the three input
            // classes.
            kt::raise_value_error("Undefined cell type");
        }
    }
    // Tells an iterator that failed from one that ended, before an incomplete set of cells can be
    // sent.
    if (PyErr_Occurred()) throw py::error_already_set();

    doc::check_binary_stream(templ, "The template");
    // The template is uploaded as a stream without the type choice of upload_spreadsheet, so it
    // need not be a BytesIO.
    py::dict body = doc::travel(module_globals(), [&](py::handle api) { return doc::upload_stream(api, templ); }, "result_upload_fields");
    kt::put<"named_cells">(body, named);
    kt::put<"direct_cells">(body, direct);
    kt::put<"cell_ranges">(body, ranges);
    return body;
}

void bind_fill_functions(py::module_& m) {
    m.attr("render_spreadsheet") = doc::module_function(
        kModule, "render_spreadsheet", {arg("template").ann("BinaryIO"), arg("cells").ann(kCellsType)},
        [](py::handle templ, py::handle cells) {
            // Three steps in fixed order: build the body and upload, post the job, then make a
            // File from the download address. The posted answer is not used; failures show as
            // exceptions from the post. Both helpers are found by global name at call time, so
            // they may be set on the module after this function.
            py::object body = global("_create_fill_spreadsheet_request_body")(templ, cells);
            global("_call_fill_spreadsheet_addon")(body);
            return kt::get<"from_url">(global("File"))(kt::getitem(body, "result_download_url"));
        },
        "File",
        "Fill spreadsheet with values/text. This can be done both with direct cells (e.g. A2), or named cells.\n\n"
        ":param template: the workbook template as an open binary file object.\n"
        ":param cells: the direct cells, named cells and cell ranges to write.\n"
        ":return: File object containing the rendered spreadsheet");
    m.attr("_create_fill_spreadsheet_request_body") = doc::module_function(
        kModule, "_create_fill_spreadsheet_request_body", {arg("template").ann("BinaryIO"), arg("cells").ann(kCellsType)},
        fill_body, "dict");
    // All three error names lead to SpreadsheetError, so callers of render_spreadsheet have one
    // exception class to catch for them.
    m.attr("_call_fill_spreadsheet_addon") = doc::module_function(
        kModule, "_call_fill_spreadsheet_addon", {arg("body").ann("dict")},
        [](py::handle body) {
            py::object error = global("SpreadsheetError");
            py::dict mapping;
            kt::put<"TypeError">(mapping, error);
            kt::put<"InvalidInputError">(mapping, error);
            kt::put<"SpreadsheetTemplaterError">(mapping, error);
            return post("fillspreadsheet/v2/jobs/", body, mapping);
        });
}

}  // namespace

// The order of these calls is free as to lookups: the classes have no base among each other, and
// their bodies find one another by global name only when they run.
void bind_services(py::module_& m) {
    bind_result(m);
    bind_calculation(m);
    bind_template(m);
    bind_fill_functions(m);
}

}  // namespace kalvos::spreadsheet
