// The calculation settings and the model: the owner of every collection and the model document.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Both names are looked up at call time, so _Calculation must be in the module globals by the time
// a calculation is recorded or a model is serialised, not when this file's classes are declared.
py::object auto_correct() {
    return value_of(kt::get(kt::get<"UserInteraction">(global<"_Calculation">()), "AUTO_CORRECT"));
}

// The calculation settings are a thin wrapper around one _InstructionList: creating an analysis
// adds a function call to it, and _serialize hands back that list's own "Functions" and
// "Properties" dict unchanged.
void declare_calculation(py::module_& m) {
    kt::ClassBuilder b(kModule, "_CalculationInterface");
    b.method("__init__", {kt::arg("self")},
             [](py::handle self) { kt::set(self, "instructions", global<"_InstructionList">()()); }, {"None"})
        .method("create_linear_analysis", {kt::arg("self")},
                [](py::handle self) {
                    // The instruction list keeps the parameter dict itself, not a copy, so a new
                    // dict is made for each call. A shared one would let a later change alter
                    // calls already recorded.
                    py::dict p;
                    kt::put<"UserInteraction">(p, auto_correct());
                    record(kt::get<"instructions">(self), "LinearAnalysis", p);
                },
                {"None"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) { return kt::get<"serialize">(kt::get<"instructions">(self))(); }, {"dict"});
    bind(m, "_CalculationInterface", b.build_plain());
}

// One row drives three places: init_model creates the attribute `field` from class `cls`,
// serialize_model writes it under `key`, and declare_model_class exposes it as `property`. A new
// collection therefore needs one row here, with null for the parts it does not take part in.
struct Field {
    const char* field;
    const char* cls;
    const char* property;  // null: no property
    const char* doc;
    const char* key;       // key in the model document; null: not in it
    // The collection made from its class and the model's collections made before it; null: cls().
    py::object (*make)(py::handle cls, py::handle model) = nullptr;
};

// In the order the constructor creates them.
constexpr Field kFields[] = {
    {"_references", "ReferenceInterface", "references",
     "Interface for creating reference points, vectors, axes, planes and angles.", "References"},
    {"_materials", "MaterialInterface", "materials", "Interface for creating materials.", "Materials"},
    {"_nodes", "NodeInterface", "nodes", "Interface for creating nodes.", "Nodes"},
    {"_cross_sections", "CrossSectionInterface", "cross_sections", "Interface for creating cross-sections.",
     "CrossSections"},
    {"_lines", "LineInterface", "lines", "Interface for creating lines, beams, etc.", "Lines"},
    {"_domains", "DomainInterface", "domains", "Interface for creating domains.", "Domains"},
    {"_node_supports", "NodeSupportInterface", "node_supports", "Interface for creating node supports.",
     "NodesSupports", [](py::handle cls, py::handle model) { return cls(kt::get<"_lines">(model)); }},
    {"_line_supports", "LineSupportInterface", "line_supports", "Interface for creating line supports.",
     "LineSupports"},
    {"_load_cases", "LoadCaseInterface", "load_cases", "Interface for creating load cases.", "LoadCases"},
    {"_loads", "LoadInterface", "loads", "Interface for creating loads.", "Loads"},
    {"_load_combinations", "LoadCombinationInterface", "load_combinations",
     "Interface for creating load combinations.", "LoadCombinations"},
    {"_calculations", "_CalculationInterface", nullptr, nullptr, nullptr},
    {"_sections", "SectionInterface", "sections", "Interface for creating sections, on which results can be obtained.",
     nullptr},
    {"_results", "ResultInterface", "results",
     "Interface for requesting results from the worker (only requested results will be returned).", nullptr,
     [](py::handle cls, py::handle model) {
         // The argument order must match ResultInterface.__init__: nodes, node supports, lines,
         // sections. All four attributes are read from the model under construction, so this row
         // has to stay below theirs.
         return cls(kt::get<"_nodes">(model), kt::get<"_node_supports">(model), kt::get<"_lines">(model),
                    kt::get<"_sections">(model));
     }},
};

// Walks kFields from top to bottom and sets each collection on the model at once, because later
// rows read earlier ones: _node_supports takes _lines, and _results takes four collections. Moving
// such a row above one it reads would make the attribute lookup fail.
py::object init_model(py::handle self) {
    for (const Field& f : kFields) {
        // Classes are found by name when a model is constructed, so the rows may name classes
        // bound by other declare functions, provided those have run before the first Model is
        // made.
        py::object cls = module_globals().get(f.cls);
        kt::set(self, f.field, f.make ? f.make(cls, self) : cls());
    }
    return py::none();
}

// Builds a new dict on each call: first the rows with a key, in table order, then "Calculation".
// Sections and results have no key and so stay out of it; their requests are serialised by
// ResultInterface._serialize.
py::object serialize_model(py::handle self) {
    py::dict document;
    for (const Field& f : kFields)
        if (f.key) kt::put(document, f.key, kt::get<"_serialize">(kt::get(self, f.field))());
    // The one linear analysis goes into this document only: serialising leaves the model as it was.
    py::object recorded = kt::get<"_serialize">(kt::get<"_calculations">(self))();
    // Calling dict on the recorded settings gives a shallow copy, so replacing "Functions" below
    // changes this copy and not the dict that _serialize returned.
    py::object calculation = kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), recorded.ptr()));
    // The function list is copied as well, since the copied dict still points to the same list.
    // Serialising twice thus gives two documents that each gain one extra LinearAnalysis, rather
    // than a second document with two extra.
    py::object functions = kt::steal(PySequence_List(kt::getitem(calculation, kt::interned<"Functions">()).ptr()));
    py::dict p;
    kt::put<"UserInteraction">(p, auto_correct());
    // The pair has the same (name, parameters) shape that add_function stores, and it goes after
    // whatever calls were already recorded.
    kt::check(PyList_Append(functions.ptr(), py::make_tuple(py::str("LinearAnalysis"), p).ptr()));
    kt::put<"Functions">(calculation, functions);
    kt::put<"Calculation">(document, calculation);
    return document;
}

void declare_model_class(py::module_& m) {
    kt::ClassBuilder b(kModule, "Model");
    b.method("__init__", {kt::arg("self")}, init_model,
             {"None",
              "Trusso model, built as a script of the program: every collection records one call per\n"
              "creation. Reach the collections through the properties of the model."});
    for (const Field& f : kFields) {
        // The _calculations row has no property name, so it gets no public accessor, although
        // init_model still creates it and serialize_model still reads it.
        if (!f.property) continue;
        // The getter outlives this loop, so it captures the pointer by value. The pointer refers
        // to a string literal in the constant table, which lasts as long as the module's code.
        const char* field = f.field;
        b.property(f.property, [field](py::handle self) { return kt::get(self, field); }, nullptr,
                   {f.cls, f.doc});
    }
    b.method("_serialize", {kt::arg("self")}, serialize_model, {"dict"});
    bind(m, "Model", b.build_plain());
}

}  // namespace

void declare_model(py::module_& m) {
    declare_calculation(m);
    declare_model_class(m);
}

}  // namespace kalvos::trusso
