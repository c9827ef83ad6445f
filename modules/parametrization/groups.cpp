// The groups of a form: _Group, Page, Tab and Section, their nesting rules and the walks that give
// a group's static and runtime descriptions (the steps reuse these walks).
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

// Filled by declare_groups and read by the walks here and, through group_ops, elsewhere. The class
// pointers are stored without taking a reference, so the classes have to be kept alive by another
// owner.
GroupOps g_group_ops;
// The kit's own nesting rules, registered.
PyObject* g_page_validation = nullptr;
// These rule pointers are only compared, to recognise which kit rule a group's lookup yields; the
// rule itself is then run as a plain C++ call.
PyObject* g_tab_validation = nullptr;
PyObject* g_section_validation = nullptr;
// Needed by nesting_check at call time, for isinstance tests. Page has its counterpart in
// g_group_ops because other walks use it as well.
PyObject* g_tab_cls = nullptr;
PyObject* g_section_cls = nullptr;

PyTypeObject* type_of(py::handle obj) { return Py_TYPE(obj.ptr()); }

// Uses the general item protocol and not the dict calls, because a description may come from an
// app's override and need not be an exact dict.
void set_key(py::handle mapping, const char* key, py::handle value) {
    kt::check(PyObject_SetItem(mapping.ptr(), kt::interned(key), value.ptr()));
}

// Exact lists are copied by index without an iterator. List subclasses and other iterables take
// the loop at the end, so their own `__iter__` is respected.
void extend(py::handle list, py::handle items) {
    if (PyList_CheckExact(items.ptr())) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i)
            kt::check(PyList_Append(list.ptr(), PyList_GET_ITEM(items.ptr(), i)));
        return;
    }
    for (py::handle x : items) kt::check(PyList_Append(list.ptr(), x.ptr()));
}

// Calls fn(entry key, child) for every public entry of the group's `_attrs`, in order.
template <typename F>
void for_each_child(py::handle self, F&& fn) {
    // Held in a local for the whole walk, which keeps the mapping alive while `fn` runs code that
    // may touch the group.
    py::object attrs = attrs_of(self);
    py::object it = kt::steal(PyObject_GetIter(attrs.ptr()));
    while (PyObject* key = PyIter_Next(it.ptr())) {
        py::object k = py::reinterpret_steal<py::object>(key);
        // Private entries are passed over before their value is looked up; `k` already owns the
        // key, so skipping leaks nothing.
        if (is_private_name(key)) continue;
        fn(k, kt::getitem(attrs, k));
    }
    // A null from PyIter_Next can also mean that the iteration failed; the error must be rethrown
    // here or the group would seem to have fewer children.
    if (PyErr_Occurred()) throw py::error_already_set();
}

// ---- nesting rules --------------------------------------------------------------------------------

enum class Container { Page, Tab, Section };

// Refuses by level: a page is barred from every container, a tab from tabs and sections, a section
// only from sections. A page may therefore hold tabs and sections, and a tab may hold sections.
// Anything else, such as a field, passes.
void nesting_check(py::handle self, py::handle name, Container kind) {
    const char* where = kind == Container::Page ? "Page/Step" : kind == Container::Tab ? "Tab" : "Section";
    for_each_child(self, [&](py::handle key, py::handle child) {
        const char* what = nullptr;
        // isinstance covers subclasses too, so an app's own kind of page is refused like Page
        // itself.
        if (kt::isinstance(child, g_group_ops.page_cls)) {
            what = "Page/Step";
        } else if (kind != Container::Page && kt::isinstance(child, g_tab_cls)) {
            what = "Tab";
        } else if (kind == Container::Section && kt::isinstance(child, g_section_cls)) {
            what = "Section";
        }
        // The path in the message joins the container's name and the child's key: a section
        // `inner` placed in the section `tab.outer` is reported as 'tab.outer.inner'.
        if (what)
            kt::raise_type_error(std::string("Not allowed to add a ") + what + " as attribute of a " + where + " ('" +
                                 kt::text_of(name) + "." + kt::text_of(key) + "')");
    });
}

// The kit's nesting rule that `self._specific_validation` finds, or nullptr for an app's.
PyObject* kit_validation(py::handle self) {
    PyObject* op = kt::own_operation(self, kt::interned<"_specific_validation">());
    // Any other operation counts as foreign, even one the toolkit recognises. group_generate_body
    // depends on this: the three rules only inspect children and raise or do nothing, so running
    // one a second time shows no further effect.
    return op == g_page_validation || op == g_tab_validation || op == g_section_validation ? op : nullptr;
}

// self._specific_validation(name)
void specific_validation(py::handle self, py::handle name) {
    // A recognised rule is run directly with its container kind; an override goes through the
    // normal method call, so an app's rules replace the kit's.
    PyObject* op = kit_validation(self);
    if (op == g_page_validation) return nesting_check(self, name, Container::Page);
    if (op == g_tab_validation) return nesting_check(self, name, Container::Tab);
    if (op == g_section_validation) return nesting_check(self, name, Container::Section);
    call_method(self, kt::interned<"_specific_validation">(), {name}, 1, nullptr);
}

// ---- static descriptions --------------------------------------------------------------------------

py::object page_static_body(py::handle self, py::handle name, bool describe_children) {
    // The base description comes first and the page's two keys are added to it. The flag is handed
    // down unchanged, since only the group's part describes children.
    py::object d = super_static(self, g_group_ops.page_cls, name, describe_children);
    set_key(d, "views", group_setting(self, kt::interned<"_views">()));
    set_key(d, "width", group_setting(self, kt::interned<"_width">()));
    return d;
}

bool is_kit_static(PyObject* fn) {
    // The null test matters: pointers not yet registered are null as well, and a failed lookup
    // would otherwise compare equal to one of them.
    return fn && (fn == g_group_ops.group_static || fn == g_group_ops.page_static || fn == step_ops().step_static);
}

// Callers must have tested `fn` with is_kit_static; the last line takes whatever is neither the
// group's nor the page's function to be the step's.
py::object run_static(PyObject* fn, py::handle self, py::handle name, bool describe_children) {
    if (fn == g_group_ops.group_static) return group_static_body(self, name, describe_children);
    if (fn == g_group_ops.page_static) return page_static_body(self, name, describe_children);
    return step_static_body(self, name, describe_children);
}

// Whether the static description of `self` runs only the kit's functions, all the way up its MRO.
// (super() in the kit's bodies reaches the next class's entry, which the toolkit's own-operation
// checks do not cover: the MRO entries after each kit class are compared here.)
bool static_chain_is_kit(py::handle self) {
    PyObject* key = kt::interned<"_generate_entity_type">();
    PyObject* fn = kt::own_operation(self, key);
    // An app's override at the start of the chain settles the answer at once.
    if (!is_kit_static(fn)) return false;
    // The group's function calls no super, so the chain ends here. Tab and Section, which register
    // no static description of their own, take this way out.
    if (fn == g_group_ops.group_static) return true;
    PyTypeObject* type = type_of(self);
    // Finds what super() would reach after Page. For class X(Page, Mixin) with Mixin derived from
    // _Group, the mixin comes between Page and _Group; if it defines the method, this is not the
    // group's function and the chain is not the kit's.
    PyObject* page_up = kt::find_after(type, g_group_ops.page_cls, key);
    if (fn == g_group_ops.page_static) return page_up == g_group_ops.group_static;
    // A step needs both links intact: the step's function leads to the page's, and the page's to
    // the group's.
    return kt::find_after(type, step_ops().step_cls, key) == g_group_ops.page_static && page_up == g_group_ops.group_static;
}

// self._generate_entity_type(name) through the concrete class; the children's descriptions may be
// left out when they are known to be pure and are replaced anyway.
py::object self_static(py::handle self, py::handle name, bool describe_children) {
    // Only this branch can honour `describe_children`. The method call below passes just the name,
    // so an app's override decides for itself what it describes.
    if (static_chain_is_kit(self))
        return run_static(kt::own_operation(self, kt::interned<"_generate_entity_type">()), self, name, describe_children);
    return call_method(self, kt::interned<"_generate_entity_type">(), {name}, 1, nullptr);
}

// child._generate(path, ...), and whether the child may be left out of a second static description.
py::object generate_child(py::handle child, py::handle path, py::handle params, const GenContext& ctx, bool* pure) {
    // A child group walked directly takes a level of the recursion count: the form's nesting is the
    // app's, so a deep one ends in RecursionError as the method calls would.
    const kt::RecursionGuard level(" while calling a Python object");
    // Finds out whether the child still uses a kit walk. Groups and steps are then entered
    // directly, which is how `pure` gets passed down; all else goes through generate_node.
    PyObject* fn = kt::own_operation(child, kt::interned<"_generate">());
    if (fn && fn == g_group_ops.group_generate) return group_generate_body(child, path, params, ctx, pure);
    if (fn && fn == step_ops().step_generate) return step_generate_body(child, path, params, ctx, pure);
    // The child's purity is asked after it has been generated, and only while `pure` still holds:
    // one impure sibling settles the result for the whole group.
    py::object out = generate_node(child, path, params, ctx);
    *pure = *pure && generated_purely(child);
    return out;
}

// ---- constructors ---------------------------------------------------------------------------------

void group_init(py::handle self, py::handle title, py::handle description, py::handle visible) {
    // Goes on from _Group in the MRO of `self`. Page, Tab and Section call group_init directly
    // rather than their parent's constructor, and still continue at the right class.
    kt::super_attr(g_group_ops.group_cls, self, "__init__")();
    if (!description.is_none()) {
        // Measured with Python's len, so for a text the limit counts characters, not bytes. 200 is
        // accepted; 201 raises with "(201 / 200)" at the end of the message.
        const Py_ssize_t len = kt::len(description);
        if (len > 200)
            kt::raise_value_error("The 'description' in " + kt::text_of(kt::get<"_type">(self)) + " '" +
                                  kt::text_of(title) + "' exceeds the maximum number of characters (" +
                                  std::to_string(len) + " / 200)");
    }
    // All checks come before the first attribute is set, so a refused description or visibility
    // leaves none of the three settings behind.
    check_field_callback(visible, title);
    kt::set(self, "_title", title);
    kt::set(self, "_description", description);
    kt::set(self, "_visible", visible);
}

// Brings every accepted form to a list: None gives [], "my_view" gives ["my_view"] and ("a", "b")
// gives ["a", "b"].
py::object views_list(py::handle views) {
    if (views.is_none()) return py::list();
    // Text has to be caught before the iterator test, because a str is iterable itself and "abc"
    // would turn into three views of one letter.
    if (PyUnicode_CheckExact(views.ptr())) {
        py::list one;
        one.append(views);
        return one;
    }
    // A trial to separate a value that is not iterable, which gets the readable message, from a
    // failure inside a custom `__iter__`, which is passed on.
    PyObject* trial = PyObject_GetIter(views.ptr());
    if (!trial) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        // Cleared first, because making the text of the type runs Python code that must not start
        // with an exception pending.
        PyErr_Clear();
        raise_type_error_from_none("Page/Step input 'views' should be of type 'str' or 'Sequence[str]', got " +
                                   kt::text_of(reinterpret_cast<PyObject*>(Py_TYPE(views.ptr()))));
    }
    Py_DECREF(trial);
    // Makes a new list even when a list was given, so later changes to the caller's list do not
    // alter the page.
    return kt::steal(PySequence_List(views.ptr()));
}

constexpr const char* kPageDoc =
    R"(Groups inputs (fields) with outputs (views). A page may name no view, one view method or several;
a view named by several pages is shown on each of them.

:param title: Title shown in the interface.
:param views: The view method (for example "my_view") or methods shown on this page.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param visible: ::version(v14.7.0) A boolean, or a constraint or callback evaluated against the current
    values, when visibility depends on other input fields.
:param width: ::version(v14.7.0) Width of the input side while this page is shown, a percentage of the
    editor's complete width between 20 and 80; takes precedence over the width of the Parametrization.)";

constexpr const char* kTabSectionInitDoc =
    R"(:param title: Title shown in the interface.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param visible: ::version(v14.7.0) A boolean, or a constraint or callback evaluated against the current
    values, when visibility depends on other input fields.)";

constexpr const char* kGroupInitDoc =
    R"(:param title: Title shown in the interface.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param visible: A boolean, or a constraint or callback evaluated against the current values, when
    visibility depends on other input fields.)";


constexpr const char* kGroupVisible = "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]";

// The nesting rule of a container class, registered for the walks' direct calls.
PyObject* add_nesting_rule(kt::ClassBuilder& b, Container kind, const char* doc) {
    kt::Body body;
    // Each case gets a lambda with its container kind written in. The returned function is what
    // kit_validation compares against, so callers must keep it in the matching global.
    switch (kind) {
        case Container::Page:
            body = [](py::handle self, py::handle name) { nesting_check(self, name, Container::Page); };
            break;
        case Container::Tab:
            body = [](py::handle self, py::handle name) { nesting_check(self, name, Container::Tab); };
            break;
        case Container::Section:
            body = [](py::handle self, py::handle name) { nesting_check(self, name, Container::Section); };
            break;
    }
    return add_own_method(b, "_specific_validation", {kt::arg("self"), kt::arg("name").ann("str")}, std::move(body),
                          kt::MethodOptions{"None", doc});
}

}  // namespace

// Returns the live structure and not a copy, so a reference taken early still sees the pointers
// that declare_groups fills in later.
const GroupOps& group_ops() { return g_group_ops; }

py::object group_static_body(py::handle self, py::handle name, bool describe_children) {
    py::list content;
    // The nesting rule runs first, so a forbidden child raises before any child is described, and
    // it runs even when the children are left out.
    specific_validation(self, name);
    // When this is false, `content` stays an empty list; that is only right for a caller that
    // replaces it, as group_generate_body does.
    if (describe_children)
        for_each_child(self, [&](py::handle key, py::handle child) {
            content.append(describe_node(child, child_path(name, key)));
        });
    py::dict d;
    kt::put<"title">(d, group_setting(self, kt::interned<"_title">()));
    kt::put<"type">(d, kt::get<"_type">(self));
    kt::put<"name">(d, name);
    kt::put<"description">(d, group_setting(self, kt::interned<"_description">()));
    kt::put<"parametrization_path">(d, name);
    kt::put<"content">(d, content);
    // A placeholder: visibility depends on values, which a static description lacks.
    // group_generate_body overwrites it with the evaluated result.
    kt::put<"visible">(d, py::none());
    return d;
}

py::object super_static(py::handle self, PyObject* cls, py::handle name, bool describe_children) {
    // Does what super() does, finding the next definition after `cls` in the MRO, but calls a kit
    // function directly so that the flag survives. Any other function is reached by a real super
    // call, which takes the name only and so describes the children.
    PyObject* next = kt::find_after(type_of(self), cls, kt::interned<"_generate_entity_type">());
    if (is_kit_static(next)) return run_static(next, self, name, describe_children);
    return kt::super_attr(cls, self, "_generate_entity_type")(name);
}

// Generates the children first, then makes the group's own static description and puts the
// generated content into it, and last evaluates visibility. App code can run in each stage, so
// this order is observable. `pure` may be null when the caller does not need the answer.
py::object group_generate_body(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                               bool* pure) {
    py::list content;
    py::list entries;
    bool children_pure = true;
    for_each_child(self, [&](py::handle key, py::handle child) {
        py::object generated = generate_child(child, child_path(name, key), params, ctx, &children_pure);
        content.append(kt::getitem(generated, py::handle(kt::interned<"parametrization">())));
        // Exceptions of nested groups are already flat lists, so extending keeps a single level
        // however deep the form is.
        extend(entries, kt::getitem(generated, py::handle(kt::interned<"callback_exceptions">())));
    });
    // Both parts are needed: the description must use kit functions all the way up, and the
    // nesting rule must be one of the kit's.
    const bool kit_static = static_chain_is_kit(self) && kit_validation(self);
    // The static description would describe the children once more only for that content to be
    // replaced. This is skipped when nobody could notice: with pure children and a kit group the
    // flag is false; one impure child or an app's override makes it true and keeps the second run.
    py::object description = self_static(self, name, !(children_pure && kit_static));
    set_key(description, "content", content);
    // resolved through the Field class, as the module names it when the walk runs
    Resolved vis = handle_visible_constraint(field_class(), group_setting(self, kt::interned<"_visible">()), params,
                                             py::handle(), ctx);
    // A truthy record marks a failed visibility evaluation. It then goes to two places: raw into
    // the group's own `callback_exceptions`, and as an entry with title and name into the list for
    // the whole form.
    const bool failed = kt::truthy(vis.record);
    py::list records;
    if (failed) records.append(vis.record);
    set_key(description, "callback_exceptions", records);
    set_key(description, "visible", vis.value);
    // Appended after the children's entries, so a group's own failure follows those of its
    // content.
    if (failed)
        entries.append(exception_entry(group_setting(self, kt::interned<"_title">()), name,
                                       kt::getitem(vis.record, py::handle(kt::interned<"message">()))));
    // Reports to the parent whether this group too may be left out of a second static description.
    // A failed visibility does not count against it, since static descriptions do not evaluate
    // visibility.
    if (pure) *pure = *pure && children_pure && kit_static;
    return runtime_description(description, entries);
}

void check_width(py::handle width, const char* who) {
    if (width.is_none()) return;
    // The exact check keeps bools out: True is an int subclass and gets the type message, not the
    // range one.
    if (!PyLong_CheckExact(width.ptr()))
        kt::raise_type_error(std::string(who) + " input argument 'width' should be of type 'int'.");
    int overflow = 0;
    // For an int too large for a long, such as 10**30, this sets `overflow` and returns -1 without
    // raising, so the value is reported as out of range and not as an OverflowError.
    const long v = PyLong_AsLongAndOverflow(width.ptr(), &overflow);
    // -1 alone is ambiguous: a real width of -1 has no error pending and goes on to the range
    // test, which refuses it.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    // Both ends are allowed: 20 and 80 pass, 19 and 81 raise.
    if (overflow || v < 20 || v > 80)
        kt::raise_value_error(std::string(who) + " input argument 'width' should be between 20 and 80.");
}

// With several wrong arguments the first in this order is reported: description, visibility,
// width, then views.
void page_init(py::handle self, py::handle title, py::handle views, py::handle description, py::handle visible,
               py::handle width) {
    group_init(self, title, description, visible);
    check_width(width, "Page/Step");
    kt::set(self, "_width", width);
    kt::set(self, "_views", views_list(views));
}

// _Group has to come first because the other three derive from it through g_group_ops.group_cls.
// The walks and nesting rules need all the pointers, so no form can be described before this has
// finished.
void declare_groups(py::module_& m) {
    using kt::arg;
    using kt::kwonly;
    py::object none = py::none();
    py::object yes = py::bool_(true);

    // _Group
    {
        kt::ClassBuilder b(kModule, "_Group");
        b.method("__init__",
                 {arg("self"), arg("title").ann("str"), arg("description", none).ann("str"),
                  arg("visible", yes).ann(kGroupVisible)},
                 [](py::handle self, py::handle title, py::handle description, py::handle visible) {
                     group_init(self, title, description, visible);
                 },
                 kt::MethodOptions{"", kGroupInitDoc});
        b.property("_type", [](py::handle /*self*/) { kt::raise_not_implemented(); }, nullptr,
                   kt::MethodOptions{"str", "The group kind.", true});
        b.method("_specific_validation", {arg("self"), arg("name").ann("str")},
                 [](py::handle /*self*/, py::handle /*name*/) { kt::raise_not_implemented(); },
                 kt::MethodOptions{"None", "The subclass's nesting rules for the group attached under `name`.", true});
        // The returned pointer is how the walks recognise an untouched kit method. A call from
        // Python comes through this lambda and includes the children.
        g_group_ops.group_static = add_static_description(
            b, Purity::impure(),
            [](py::handle self, py::handle name) { return group_static_body(self, name, true); }, "dict",
            "The static description of the group and its content.");
        // Called from Python, nobody asks for purity, hence the null; within a walk generate_child
        // calls the body directly and passes its own flag.
        g_group_ops.group_generate = add_generate(
            b, Takes::NoDynamicArrayName,
            [](const GenerateCall& c) { return group_generate_body(c.self, c.name, c.params, c.ctx, nullptr); },
            kGenerateReturns, "The description of the group and its content under the given values.");
        py::object cls = b.build_plain(kt::bases(require_object("_AttrGroup")));
        g_group_ops.group_cls = cls.ptr();
        bind_name(m, "_Group", cls);
    }

    // Page
    {
        kt::ClassBuilder b(kModule, "Page");
        b.doc(kPageDoc);
        b.attr("_type", py::str("page"));
        b.method("__init__",
                 {arg("self"), arg("title").ann("str"), kwonly("views", none).ann("Union[str, Sequence[str]]"),
                  kwonly("description", none).ann("str"), kwonly("visible", yes).ann(kGroupVisible),
                  kwonly("width", none).ann("int")},
                 [](py::handle self, py::handle title, py::handle views, py::handle description, py::handle visible,
                    py::handle width) { page_init(self, title, views, description, visible, width); });
        g_page_validation = add_nesting_rule(b, Container::Page, "The page's nesting rules.");
        // Page registers a static description of its own but no `_generate`: the group's walk
        // serves it and picks up views and width through self_static.
        g_group_ops.page_static = add_static_description(
            b, Purity::impure(),
            [](py::handle self, py::handle name) { return page_static_body(self, name, true); }, "dict",
            "The static description of the page (the group's description with the page's views and width).");
        py::object cls = b.build_plain(kt::bases(py::handle(g_group_ops.group_cls)));
        g_group_ops.page_cls = cls.ptr();
        bind_name(m, "Page", cls);
    }

    // Tab and Section
    auto simple_group = [&](const char* name, const char* type, Container kind, const char* rules_doc,
                            PyObject*& rule) {
        kt::ClassBuilder b(kModule, name);
        b.attr("_type", py::str(type));
        b.method("__init__",
                 {arg("self"), arg("title").ann("str"), kwonly("description", none).ann("str"),
                  kwonly("visible", yes).ann(kGroupVisible)},
                 [](py::handle self, py::handle title, py::handle description, py::handle visible) {
                     group_init(self, title, description, visible);
                 },
                 kt::MethodOptions{"", kTabSectionInitDoc});
        // Written through the reference into the caller's global, so each class fills its own rule
        // pointer.
        rule = add_nesting_rule(b, kind, rules_doc);
        py::object cls = b.build_plain(kt::bases(py::handle(g_group_ops.group_cls)));
        bind_name(m, name, cls);
        // A borrowed pointer: the local owner ends with this return, and the class lives on
        // through the name bound just before.
        return cls.ptr();
    };
    // Tab and Section do not depend on each other's order here, as the rules read both class
    // pointers only when a form is checked.
    g_tab_cls = simple_group("Tab", "tab", Container::Tab, "The tab's nesting rules.", g_tab_validation);
    g_section_cls =
        simple_group("Section", "section", Container::Section, "The section's nesting rules.", g_section_validation);
}

}  // namespace kalvos::parametrization
