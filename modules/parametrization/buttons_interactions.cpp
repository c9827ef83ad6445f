// Interactions with the app's views and the action buttons that carry them. Buttons are form nodes
// but not fields: they keep their own settings and only borrow the field base's visibility handler.
#include "field_family.hpp"

namespace kalvos::parametrization {

namespace {


// Held by the base's __init__ only; declare_button copies it from there to each concrete button,
// so the texts cannot drift apart.
constexpr const char* kActionButtonInitDoc =
    ":param ui_name: Name which is visible in the app's user interface.\n"
    ":param method: Name of the method, defined in the controller, that is run when the button is pressed.\n"
    ":param longpoll: Set to True when the process that the button starts cannot complete within the time-out "
    "limit.\n"
    ":param visible: Visibility of the button. A constraint (boolean operator, lookup, dynamic-array "
    "constraint or callback) can be used when the visibility depends on other input fields; a callback must "
    "accept arbitrary keyword arguments (func(params, **kwargs)).\n"
    ":param always_available: Deprecated; it has no effect.\n"
    ":param flex: Width of the button, a value between 0 and 100 (default: 33).\n"
    ":param description: Extra information shown to the user as a tooltip on hover (max. 200 characters).\n"
    ":param interaction: ::version(v13.2.0) Enables an interaction with a view through this button, for "
    "example a MapSelectInteraction.\n";

// Gives the class back because MapSelectInteraction is built on it. The base fixes the common part
// of the serialised form, and a subclass supplies `_type` and may add keys of its own.
py::object declare_interaction(py::module_& m) {
    kt::ClassBuilder b(kModule, "Interaction");
    b.method(
         "__init__", {kt::arg("self"), kt::arg("view").ann("str"), kt::arg("selection", py::none()).ann("Sequence[str]")},
         [](py::handle self, py::handle view, py::handle selection) {
             kt::set(self, "_view", view);
             kt::set(self, "_selection", selection);
         },
         kt::MethodOptions{"",
                           ":param view: Name of the view method of the controller whose view is interacted with.\n"
                           ":param selection: Only features or objects of these interaction groups (declared on the "
                           "view's result) can be interacted with. None allows every feature or object that has an "
                           "identifier assigned, regardless of groups.\n",
                           true})
        .property("_type", [](py::handle /*self*/) {}, nullptr,
                  kt::MethodOptions{"str", "Type of the interaction, required by the front end.", true})
        .method(
            "_serialize", {kt::arg("self")},
            [](py::handle self) {
                py::object selection = kt::get<"_selection">(self);
                py::dict out;
                // `_type` is looked up on the instance, so the value that a subclass declares is
                // the one written, although this method belongs to the base.
                kt::put<"type">(out, kt::get<"_type">(self));
                kt::put<"view">(out, kt::get<"_view">(self));
                // Tested for truth, not for None: an empty list is written as None too and so
                // means no restriction to groups, the same as leaving the argument out. A list
                // such as ['points'] is passed on as it is.
                kt::put<"include">(out, kt::truthy(selection) ? selection : py::none());
                return out;
            },
            kt::MethodOptions{"dict", "", true});
    py::object cls = b.build_abstract(kt::bases(require_object("ABC")));
    bind_name(m, "Interaction", cls);
    return cls;
}

void declare_map_select_interaction(py::module_& m, py::handle interaction) {
    kt::ClassBuilder b(kModule, "MapSelectInteraction");
    // A plain class attribute is enough to replace the base's property, and the base's
    // `_serialize` then finds "map_select" through the instance.
    b.attr("_type", py::str("map_select"))
        .method(
            "__init__",
            {kt::arg("self"), kt::arg("view").ann("str"), kt::kwonly("selection", py::none()).ann("Sequence[str]"),
             kt::kwonly("min_select", py::int_(1)).ann("int"), kt::kwonly("max_select", py::none()).ann("int")},
            [](py::handle self, py::handle view, py::handle selection, py::handle min_select, py::handle max_select) {
                // super() starts from the class that defines this method, looked up when the call
                // runs, and not from the type of `self`. For an instance of a further subclass,
                // the latter would lead back to this very method and recurse.
                kt::super_attr(created_classes().defining_class("MapSelectInteraction"), self, "__init__")(view,
                                                                                                     selection);
                // The lower bound is checked before it is used to judge the upper one, so an
                // accepted max_select is at least 1 as well. A min_select of 0 is refused and 1
                // passes.
                if (kt::rich_compare(min_select, py::int_(1), Py_LT))
                    kt::raise_value_error("min_select must be >= 1");
                kt::set(self, "_min_select", min_select);
                // None means no limit and must skip the comparison, as Python cannot order None
                // against an int. With min_select 2, a max_select of 1 is refused, while 2 is
                // accepted and asks for exactly two features.
                if (!max_select.is_none() && kt::rich_compare(max_select, min_select, Py_LT))
                    kt::raise_value_error("max_select must be >= min_select");
                kt::set(self, "_max_select", max_select);
            },
            kt::MethodOptions{"",
                              "::version(v13.2.0)\n\n"
                              "Interaction for the selection of one or more features in a map view.\n\n"
                              ":param view: Name of the map view method of the controller.\n"
                              ":param selection: Only features of these interaction groups can be selected; None "
                              "allows every feature that has an identifier assigned.\n"
                              ":param min_select: Minimum number of features the user must select (>= 1).\n"
                              ":param max_select: Maximum number of features the user may select; None for no "
                              "limit.\n\n"
                              "Example::\n\n"
                              "    button = ActionButton('Select', method='on_select', "
                              "interaction=MapSelectInteraction('my_map_view', selection=['points']))\n"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::object base_form =
                        kt::super_attr(created_classes().defining_class("MapSelectInteraction"), self, "_serialize")();
                    // The base's result is copied with dict() before keys are added, so the object
                    // that the base method returned is left unchanged.
                    py::dict out = py::reinterpret_steal<py::dict>(
                        kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), base_form.ptr())).release());
                    // Both keys are written even when there is no limit.
                    // MapSelectInteraction('my_map_view', selection=['points']) gives type
                    // "map_select", view "my_map_view", include ['points'], min_select 1 and
                    // max_select None.
                    kt::put<"min_select">(out, kt::get<"_min_select">(self));
                    kt::put<"max_select">(out, kt::get<"_max_select">(self));
                    return out;
                },
                kt::MethodOptions{"dict"});
    // Python requires the metaclass of a class to derive from those of its bases, so it is taken
    // from the base instead of being left to the default.
    py::object cls = b.build(metaclass_of(interaction), kt::bases(interaction));
    // The methods above find their class in this registry by name, so it must be bound under the
    // same name before the first instance is made.
    created_classes().bind(m, "MapSelectInteraction", cls);
}

// Holds all the behaviour that the concrete buttons share: the constructor stores the settings,
// the static description writes them out, and the generate step fills in what depends on the
// parameters. A subclass adds only its `_button_type`, its defaults and its documentation.
py::object declare_action_button_base(py::module_& m) {
    kt::ClassBuilder b(kModule, "_ActionButton");
    b.doc("Base class of a button that starts a job in the app's controller when the user presses it; the "
          "documentation of the subclasses shows how each is used.")
        .method(
            "__init__",
            {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("method").ann("str"),
             kt::arg("longpoll").ann("bool"), kt::arg("visible").ann("VisibleType"),
             kt::arg("always_available").ann("bool"), kt::arg("flex").ann("Optional[int]"),
             kt::arg("description").ann("Optional[str]"), kt::arg("interaction", py::none()).ann("Interaction")},
            [](py::handle self, py::handle ui_name, py::handle method, py::handle longpoll, py::handle visible,
               py::handle /*always_available*/, py::handle flex, py::handle description, py::handle interaction) {
                // Both checks come before the first setting is stored, so a button that is refused
                // is left without any.
                check_field_callback(visible, ui_name);
                check_max_length(description, "description", "button", ui_name, 200);
                kt::set(self, "_ui_name", ui_name);
                kt::set(self, "_description", description);
                kt::set(self, "_method", method);
                kt::set(self, "_longpoll", longpoll);
                kt::set(self, "_visible", visible);
                kt::set(self, "_flex", flex);
                kt::set(self, "_interaction", interaction);
            },
            kt::MethodOptions{"", kActionButtonInitDoc})
        .property("_button_type", [](py::handle /*self*/) {}, nullptr,
                  kt::MethodOptions{"str", "Button type definition, required by the front end.", true})
        ;
    // Describes the button from its settings alone, without parameter values. The entries that
    // need them get neutral values here and are overwritten by the generate step.
    add_static_description(b, Purity::impure(), [](py::handle self, py::handle name) {
            py::dict out;
            kt::put<"name">(out, name);
            // The name handed in serves as the path too, so both keys hold the same text.
            kt::put<"parametrization_path">(out, name);
            kt::put<"ui_name">(out, kt::get<"_ui_name">(self));
            kt::put<"description">(out, kt::get<"_description">(self));
            kt::put<"method">(out, kt::get<"_method">(self));
            kt::put<"longpoll">(out, kt::get<"_longpoll">(self));
            kt::put<"type">(out, kt::get<"_button_type">(self));
            // The constructor drops the deprecated argument, so this is false whatever the app
            // passed.
            kt::put<"alwaysAvailable">(out, py::bool_(false));
            kt::put<"flex">(out, kt::get<"_flex">(self));
            // None and the empty list hold the places of the two results of the visibility step.
            // As a dict keeps the position of a key that is set again, the order of the entries
            // stays the same once they are filled in.
            kt::put<"visible">(out, py::none());
            kt::put<"callback_exceptions">(out, py::list());
            py::object interaction = kt::get<"_interaction">(self);
            // Without an interaction the key is absent altogether, not present with None.
            if (kt::truthy(interaction)) kt::put<"interaction">(out, kt::get<"_serialize">(interaction)());
            return out;
        });
    add_generate(
        b, Takes::NoDynamicArrayName,
        [](const GenerateCall& c) -> py::object {
            // Starts from the node's description and then sets the two entries that depend on the
            // current parameters.
            py::object entry = describe_node(c.self, c.name);
            // a button is never inside a dynamic array: an app's handler gets no array name, as for groups
            Resolved visible = handle_visible_constraint(field_class(), kt::get<"_visible">(c.self), c.params,
                                                         py::handle(), c.ctx);
            // Visibility is the only setting resolved here, so the list holds one record at most
            // and is empty when there is none to report.
            py::list records;
            if (kt::truthy(visible.record)) records.append(visible.record);
            entry[py::str("visible")] = visible.value;
            entry[py::str("callback_exceptions")] = records;
            py::dict out;
            kt::put<"parametrization">(out, entry);
            // The records are reported twice: as they are inside the entry, and here beside it,
            // after label_records has been given the button's ui_name and name.
            kt::put<"callback_exceptions">(out, label_records(records, kt::get<"_ui_name">(c.self), c.name));
            return out;
        },
        "dict");
    py::object cls = b.build_abstract(kt::bases(require_object("ABC")));
    bind_name(m, "_ActionButton", cls);
    return cls;
}

// What sets one button class apart from another. `longpoll` is only the default of the constructor
// argument, which an app can override for each button.
struct ButtonKind {
    const char* name;
    const char* button_type;
    bool longpoll;
    const char* doc;
};

// The loop in declare_interactions_and_buttons makes one class per row, in this order.
// DownloadButton is the one kind whose `longpoll` is off by default.
constexpr ButtonKind kButtons[] = {
    {"DownloadButton", "download-button", false,
     "Button to download a result to a file. The controller method that it names returns a DownloadResult "
     "built from the file content and a file name.\n\n"
     "Example::\n\n"
     "    class Parametrization(KalvosParametrization):\n"
     "        download = DownloadButton('Download file', method='get_download_result', longpoll=True)\n\n"
     "    class Controller:\n"
     "        def get_download_result(self, params, **kwargs):\n"
     "            return DownloadResult(file_content, 'file.txt')\n"},
    {"ActionButton", "analyse-button", true,
     "Button to perform a (heavy) calculation without returning a result. The controller method that it "
     "names returns nothing.\n\n"
     "Example::\n\n"
     "    class Parametrization(KalvosParametrization):\n"
     "        analysis = ActionButton('Analysis', method='calculation', longpoll=True)\n\n"
     "    class Controller:\n"
     "        def calculation(self, params, **kwargs):\n"
     "            ...\n"},
    {"OptimizationButton", "optimise-button", true,
     "Button to perform an optimisation routine. The controller method that it names returns an "
     "OptimizationResult built from the results.\n\n"
     "Example::\n\n"
     "    class Parametrization(KalvosParametrization):\n"
     "        optimize = OptimizationButton('Optimization', method='get_optimal_result', longpoll=True)\n\n"
     "    class Controller:\n"
     "        def get_optimal_result(self, params, **kwargs):\n"
     "            return OptimizationResult(results)\n"},
    {"SetParamsButton", "set-params-button", true,
     "Button to perform an analysis and override the current input fields. The controller method that it "
     "names returns a SetParamsResult built from the updated parameter set.\n\n"
     "Example::\n\n"
     "    class Parametrization(KalvosParametrization):\n"
     "        set_params = SetParamsButton('Set params', method='set_param_a', longpoll=True)\n\n"
     "    class Controller:\n"
     "        def set_param_a(self, params, **kwargs):\n"
     "            return SetParamsResult(new_params)\n"},
};

py::object declare_button(py::module_& m, py::handle base, size_t index) {
    // Refers to a row of the constant table, which outlives the module's classes, so the
    // constructor below can keep the bare `name` pointer.
    const ButtonKind& kind = kButtons[index];
    kt::ClassBuilder b(kModule, kind.name);
    b.doc(kind.doc).attr("_button_type", py::str(kind.button_type));
    // The default comes from the row: ActionButton('Analysis', method='calculation') has longpoll
    // True, and a DownloadButton made the same way has False. From `visible` on the arguments are
    // keyword-only here, although the base takes them by position.
    const std::vector<kt::Param> params{
        kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("method").ann("str"),
        kt::arg("longpoll", py::bool_(kind.longpoll)).ann("bool"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
        kt::kwonly("always_available", py::bool_(false)).ann("bool"), kt::kwonly("flex", py::none()).ann("int"),
        kt::kwonly("description", py::none()).ann("str"), kt::kwonly("interaction", py::none()).ann("Interaction")};
    py::object init = b.function(
        "__init__", params,
        [name = kind.name](py::handle self, py::handle ui_name, py::handle method, py::handle longpoll, py::handle visible,
                py::handle always_available, py::handle flex, py::handle description, py::handle interaction) {
            // Passed by position, so this order must match the parameter list of the base's
            // __init__.
            kt::super_attr(created_classes().defining_class(name), self, "__init__")(
                ui_name, method, longpoll, visible, always_available, flex, description, interaction);
        });
    // `always_available` stays in the signature, so apps that still pass it keep working. The
    // class gets the function returned here as its __init__, not `init` itself, and the
    // documentation is therefore set on that one.
    py::object stored = removed_argument(init, params, "always_available");
    b.attr("__init__", stored);
    stored.attr("__doc__") = kt::get<"__init__">(base).attr("__doc__");
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, kind.name, cls);
    return cls;
}

}  // namespace

// The order matters: each base class must exist before the classes built on it, and a button class
// before its second name is bound.
void declare_interactions_and_buttons(py::module_& m) {
    py::object interaction = declare_interaction(m);
    declare_map_select_interaction(m, interaction);
    py::object base = declare_action_button_base(m);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        py::object cls = declare_button(m, base, i);
        // The second name is bound to the same class object, so isinstance() gives the same answer
        // through either name. The std::string makes this a comparison of texts; two bare pointers
        // would be compared by address.
        if (std::string(kButtons[i].name) == "ActionButton") bind_name(m, "AnalyseButton", cls);
        if (std::string(kButtons[i].name) == "OptimizationButton") bind_name(m, "OptimiseButton", cls);
    }
}

}  // namespace kalvos::parametrization
