// The form root and its groups: Parametrization, _Group, Page, Step, Tab, Section, with the walks
// that produce the static and the runtime form description.
#include "field_support.hpp"
#include "form_internal.hpp"
#include "node_helpers.hpp"

namespace kalvos::parametrization {

namespace {

// The kit's own functions in the classes' namespaces; a walk takes a direct path only while the
// class of the node still resolves to these.
struct Ops {
    // The class pointers are borrowed from classes that bind_name keeps alive, while the function
    // pointers below hold a reference of their own taken by own(). They stay null until
    // declare_form_and_groups has built the class concerned.
    PyObject* group_cls = nullptr;
    PyObject* page_cls = nullptr;
    PyObject* step_cls = nullptr;
    PyObject* tab_cls = nullptr;
    PyObject* section_cls = nullptr;
    // Tab and Section have no entry of their own here, since they inherit _Group's description
    // functions. For the same reason there is no entry for a Page `_generate`.
    PyObject* group_static = nullptr;
    PyObject* page_static = nullptr;
    PyObject* step_static = nullptr;
    PyObject* group_generate = nullptr;
    PyObject* step_generate = nullptr;
    PyObject* page_validation = nullptr;
    PyObject* tab_validation = nullptr;
    PyObject* section_validation = nullptr;
    PyObject* step_enabled_handler = nullptr;
    PyObject* step_get_enabled = nullptr;
    PyObject* validate_field_name = nullptr;
} g;

// Gives a new reference that the callers keep in function-local statics for the life of the
// process. Interned names make attribute lookups by these strings cheap.
PyObject* interned(const char* s) { return PyUnicode_InternFromString(s); }

PyObject* own(py::handle cls, const char* name);

PyTypeObject* type_of(py::handle obj) { return Py_TYPE(obj.ptr()); }

// An ordinary setattr, so a class's own `__setattr__` takes part. On a group the setting then
// lands in `_attrs`, which must exist by that time.
void set_attr(py::handle obj, PyObject* name, py::handle value) {
    if (PyObject_SetAttr(obj.ptr(), name, value.ptr()) < 0) throw py::error_already_set();
}

py::object get_attr(py::handle obj, PyObject* name) {
    PyObject* v = PyObject_GetAttr(obj.ptr(), name);
    if (!v) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

py::object item(py::handle mapping, py::handle key) {
    PyObject* v = PyObject_GetItem(mapping.ptr(), key.ptr());
    if (!v) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(v);
}

void set_key(py::handle mapping, py::handle key, py::handle value) {
    if (PyObject_SetItem(mapping.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

void del_key(py::handle mapping, py::handle key) {
    if (PyObject_DelItem(mapping.ptr(), key.ptr()) < 0) throw py::error_already_set();
}

// PyObject_IsTrue has three results: -1 means that the object's own truth test raised, and that
// must not be read as true.
bool truthy(py::handle v) {
    const int r = PyObject_IsTrue(v.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// Appends in order. An exact list is walked by index, with its length taken once; anything else
// goes through the iterator protocol. PyList_Append takes its own reference, so the borrowed items
// need no handling.
void extend(py::handle list, py::handle items) {
    if (PyList_CheckExact(items.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
        for (Py_ssize_t i = 0; i < n; ++i)
            if (PyList_Append(list.ptr(), PyList_GET_ITEM(items.ptr(), i)) < 0) throw py::error_already_set();
        return;
    }
    for (py::handle x : items)
        if (PyList_Append(list.ptr(), x.ptr()) < 0) throw py::error_already_set();
}

// Calls fn(entry key, child) for every public entry of the group's `_attrs`, in order.
template <typename F>
void for_each_child(py::handle self, F&& fn) {
    // The local reference keeps the mapping alive for the whole walk, even if a callback replaces
    // the attribute on the group.
    py::object attrs = attrs_of(self);
    py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(attrs.ptr()));
    if (!it) throw py::error_already_set();
    while (PyObject* key = PyIter_Next(it.ptr())) {
        py::object k = py::reinterpret_steal<py::object>(key);
        // Private entries are the group's own settings, such as its title, stored beside its
        // fields in the same mapping. Skipping them here keeps them out of the descriptions, the
        // runtime walk and the nesting checks alike.
        if (is_private_name(key)) continue;
        fn(k, item(attrs, k));
    }
    // PyIter_Next returns null both at the end and on an error, so the pending error decides.
    // Without this test, a mapping changed during the walk would look like a shorter one.
    if (PyErr_Occurred()) throw py::error_already_set();
}

// ---- static descriptions --------------------------------------------------------------------------

// self._specific_validation(name)
void specific_validation(py::handle self, py::handle name);

// The group base's static description; the children are described only when asked.
py::object group_static_body(py::handle self, py::handle name, bool describe_children) {
    const Texts& t = texts();
    py::list content;
    // The nesting rules come first, so a forbidden child raises before any child is described.
    // They also run when the children are left out.
    specific_validation(self, name);
    if (describe_children)
        for_each_child(self, [&](py::handle key, py::handle child) { content.append(describe_node(child, child_path(name, key))); });
    py::dict d;
    set_item(d, t.title, group_setting(self, t.a_title.ptr()));
    set_item(d, t.type, get_attr(self, t.a_type.ptr()));
    set_item(d, t.name, name);
    set_item(d, t.description, group_setting(self, t.a_description.ptr()));
    // The "name" entry and the path are the same value: `name` is already the whole path that the
    // parent built with child_path().
    set_item(d, t.parametrization_path, name);
    // Empty when the children were not asked for; group_generate_body then puts the generated
    // content in its place.
    set_item(d, t.content, content);
    // A placeholder in the static form. The runtime walk sets the evaluated value, and a step
    // removes the key.
    set_item(d, t.visible, Py_None);
    return d;
}

// super(<cls>, self)._generate_entity_type(name), direct while the next class up is the kit's.
py::object super_static(py::handle self, PyObject* cls, py::handle name, bool describe_children);

py::object page_static_body(py::handle self, py::handle name, bool describe_children) {
    const Texts& t = texts();
    // The group's dictionary is extended in place. It may come from an override in a class between
    // Page and _Group, so the keys are set with the general item protocol and not as on a known
    // dict.
    py::object d = super_static(self, g.page_cls, name, describe_children);
    set_key(d, t.views, group_setting(self, t.a_views.ptr()));
    set_key(d, t.width, group_setting(self, t.a_width.ptr()));
    return d;
}

py::object step_static_body(py::handle self, py::handle name, bool describe_children) {
    const Texts& t = texts();
    py::object d = super_static(self, g.step_cls, name, describe_children);
    set_key(d, t.previous_label, group_setting(self, t.a_previous_label.ptr()));
    set_key(d, t.next_label, group_setting(self, t.a_next_label.ptr()));
    // The frontend learns whether there is a callback, not which one: None gives False, a function
    // gives True.
    set_key(d, t.has_on_next, py::bool_(is_callable(group_setting(self, t.a_on_next.ptr()))));
    set_key(d, t.enabled, Py_None);
    // A step has "enabled" where the other groups have "visible". The deletion requires the key: a
    // base description that lacks it makes this raise KeyError.
    del_key(d, t.visible);
    return d;
}

// `fn` must have passed is_kit_static(). Whatever is neither the group's nor the page's function
// is taken for the step's without a further test.
py::object run_static(PyObject* fn, py::handle self, py::handle name, bool describe_children) {
    if (fn == g.group_static) return group_static_body(self, name, describe_children);
    if (fn == g.page_static) return page_static_body(self, name, describe_children);
    return step_static_body(self, name, describe_children);
}

// The null test is needed because a failed lookup also gives null, which would equal an entry that
// is not filled yet.
bool is_kit_static(PyObject* fn) { return fn && (fn == g.group_static || fn == g.page_static || fn == g.step_static); }

py::object super_static(py::handle self, PyObject* cls, py::handle name, bool describe_children) {
    const Texts& t = texts();
    // `cls` is the class whose body is running, not the type of `self`. For a plain Step the
    // search after Step finds Page's function, and the search after Page finds _Group's, just as
    // nested super() calls would.
    PyObject* next = kt::find_after(type_of(self), cls, t.generate_entity_type.ptr());
    if (is_kit_static(next)) return run_static(next, self, name, describe_children);
    // An override takes the name alone, so the request to leave out the children is lost here.
    // That is harmless, as self_static passes such a request on only after static_chain_is_kit()
    // has ruled out overrides.
    return kt::super_attr(cls, self, "_generate_entity_type")(name);
}

// Whether the static description of `self` runs only the kit's functions, all the way up its MRO.
bool static_chain_is_kit(py::handle self) {
    const Texts& t = texts();
    PyTypeObject* type = type_of(self);
    PyObject* fn = kt::find_in_mro(type, t.generate_entity_type.ptr());
    // An attribute on the instance can hide the class's function, so finding the right function in
    // the MRO is not enough.
    if (!is_kit_static(fn) || !kt::not_shadowed(self, t.generate_entity_type.ptr())) return false;
    // _Group's body makes no super call, so there is no further link to test. Tab and Section
    // normally end here.
    if (fn == g.group_static) return true;
    PyObject* page_up = kt::find_after(type, g.page_cls, t.generate_entity_type.ptr());
    if (fn == g.page_static) return page_up == g.group_static;
    // A step needs both links intact. If a mixin with its own `_generate_entity_type` sits between
    // Step and Page, the first search finds the mixin's function and the answer is false.
    return kt::find_after(type, g.step_cls, t.generate_entity_type.ptr()) == g.page_static && page_up == g.group_static;
}

// Tells whether the nesting rules are one of the three native sets. _Group's own placeholder is
// not among them, so a class derived straight from _Group counts as customised.
bool validation_is_kit(py::handle self) {
    const Texts& t = texts();
    PyObject* fn = kt::find_in_mro(type_of(self), t.specific_validation.ptr());
    return fn && (fn == g.page_validation || fn == g.tab_validation || fn == g.section_validation) &&
           kt::not_shadowed(self, t.specific_validation.ptr());
}

// self._generate_entity_type(name) through the concrete class; the children's descriptions may be
// left out when they are known to be pure and are replaced anyway.
py::object self_static(py::handle self, py::handle name, bool describe_children) {
    // With any override in the chain, the method is called as Python would call it and the
    // children are described regardless of the flag.
    if (static_chain_is_kit(self))
        return run_static(kt::find_in_mro(type_of(self), texts().generate_entity_type.ptr()), self, name, describe_children);
    return call_method(self, texts().generate_entity_type.ptr(), {name}, 1, nullptr);
}

// ---- nesting rules --------------------------------------------------------------------------------

enum class Container { Page, Tab, Section };

// Only direct children are looked at; a nested group checks its own when it is described. Page
// refuses pages and steps, Tab refuses tabs as well, and Section refuses sections on top of both.
// A tab `t` in a section `s` gives "Not allowed to add a Tab as attribute of a Section ('s.t')".
void nesting_check(py::handle self, py::handle name, Container kind) {
    const char* where = kind == Container::Page ? "Page/Step" : kind == Container::Tab ? "Tab" : "Section";
    for_each_child(self, [&](py::handle key, py::handle child) {
        const char* what = nullptr;
        // Step derives from Page, so this one test covers both, which is why the message says
        // "Page/Step".
        if (PyObject_IsInstance(child.ptr(), g.page_cls) == 1) {
            what = "Page/Step";
        } else if (kind != Container::Page && PyObject_IsInstance(child.ptr(), g.tab_cls) == 1) {
            what = "Tab";
        } else if (kind == Container::Section && PyObject_IsInstance(child.ptr(), g.section_cls) == 1) {
            what = "Section";
        }
        // An instance test that fails returns -1, which the comparisons with 1 treat as "no
        // match". The error it left behind has to be raised before the next child is examined.
        if (PyErr_Occurred()) throw py::error_already_set();
        if (what)
            kt::raise_type_error(std::string("Not allowed to add a ") + what + " as attribute of a " + where + " ('" +
                                 text_of(name) + "." + text_of(key) + "')");
    });
}

void specific_validation(py::handle self, py::handle name) {
    const Texts& t = texts();
    // Runs the matching native rules without a Python call when the node still resolves to them,
    // and otherwise calls the override or _Group's placeholder, which raises NotImplementedError.
    // The result is ignored; a violation is reported by raising.
    PyObject* fn = kt::find_in_mro(type_of(self), t.specific_validation.ptr());
    if (fn && kt::not_shadowed(self, t.specific_validation.ptr())) {
        if (fn == g.page_validation) return nesting_check(self, name, Container::Page);
        if (fn == g.tab_validation) return nesting_check(self, name, Container::Tab);
        if (fn == g.section_validation) return nesting_check(self, name, Container::Section);
    }
    call_method(self, t.specific_validation.ptr(), {name}, 1, nullptr);
}

// ---- runtime descriptions -------------------------------------------------------------------------

py::object group_generate_body(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                               bool* pure);
py::object step_generate_body(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                              bool* pure);

// child._generate(path, ...), and whether the child may be left out of a second static description.
py::object generate_child(py::handle child, py::handle path, py::handle params, const GenContext& ctx, bool* pure) {
    // `pure` must not be null here. It is an accumulator shared by all children of one group: a
    // child can turn it to false, and no later child turns it back.
    const Texts& t = texts();
    PyObject* fn = kt::find_in_mro(type_of(child), t.generate.ptr());
    // Nested groups are walked natively so that their purity comes back through the pointer, which
    // a call through Python could not deliver.
    if (fn && (fn == g.group_generate || fn == g.step_generate) && kt::not_shadowed(child, t.generate.ptr())) {
        if (fn == g.group_generate) return group_generate_body(child, path, params, ctx, pure);
        return step_generate_body(child, path, params, ctx, pure);
    }
    py::object out = generate_node(child, path, params, ctx);
    *pure = *pure && generated_purely(child);
    return out;
}

py::object group_generate_body(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                               bool* pure) {
    const Texts& t = texts();
    py::list content;
    py::list entries;
    // Kept apart from `*pure`, so that an impure child in one tab does not make its sibling tabs
    // describe their children again.
    bool children_pure = true;
    for_each_child(self, [&](py::handle key, py::handle child) {
        // The children go first, in declared order, so their callbacks run before this group's
        // nesting rules and before its visibility is evaluated.
        py::object generated = generate_child(child, child_path(name, key), params, ctx, &children_pure);
        content.append(item(generated, t.parametrization));
        // Entries of nested groups were already gathered at their own level, so one flat list
        // travels up to the root.
        extend(entries, item(generated, t.callback_exceptions));
    });
    const bool kit_static = static_chain_is_kit(self) && validation_is_kit(self);
    // The static content is replaced on the next line, so describing the children again would be
    // wasted work. For a field in a section in a tab, the section would describe it once more and
    // the tab, through the section, yet again. With pure children and no overrides both are
    // skipped; otherwise they run, so that the effects of overrides are kept.
    py::object description = self_static(self, name, !(children_pure && kit_static));
    set_key(description, t.content, content);
    static PyObject* const field_name = PyUnicode_InternFromString("Field");
    // An app's replacement of the visibility handler on Field therefore also applies to groups,
    // which do not derive from Field.
    py::handle field = module_global(field_name);  // resolved through the Field class, as the module names it
    // The empty handle says that there is no dynamic array name to pass on.
    Resolved vis = handle_visible_constraint(field, group_setting(self, t.a_visible.ptr()), params,
                                             py::handle(), ctx);
    // The record is None after success. After a failure it is a filled dictionary and `vis.value`
    // is None.
    const bool failed = truthy(vis.record);
    py::list records;
    if (failed) records.append(vis.record);
    set_key(description, t.callback_exceptions, records);
    set_key(description, t.visible, vis.value);
    // The same failure appears twice: as the bare record in the group's own description, and here
    // with title and path for the form-wide list. It follows the entries of the group's children.
    if (failed) entries.append(exception_entry(group_setting(self, t.a_title.ptr()), name, item(vis.record, t.message)));
    // Tells the parent whether it may leave this group out in turn. The pointer is null when the
    // group's `_generate` was called from Python, where there is no parent walk to inform.
    if (pure) *pure = *pure && children_pure && kit_static;
    return runtime_description(description, entries);
}

// Step._handle_step_enabled_constraint / _get_step_enabled
py::object step_enabled_value(py::handle operand, py::handle params, const GenContext& ctx) {
    // The usual case, including the default True, needs no call and gives no warning.
    if (PyBool_Check(operand.ptr())) return py::reinterpret_borrow<py::object>(operand);
    auto not_boolean = [&] {
        return "Operand '" + text_of(operand) +
               "' that is used to set step enabled property does not evaluate to a boolean, please check your logic. "
               "Step will be enabled.";
    };
    py::object value;
    try {
        // A function gets the keyword form used for app callbacks; every other operand is expected
        // to evaluate itself against `params`.
        if (is_callable(operand)) {
            value = call_app_callback(operand, params, ctx);
        } else {
            value = call_method(operand, texts().evaluate.ptr(), {params}, 1, nullptr);
        }
    } catch (py::error_already_set& e) {
        // Taken as a sign of a badly built constraint, so it becomes a warning and the step stays
        // enabled. A TypeError raised inside the app's own callback cannot be told apart and is
        // handled the same way.
        if (e.matches(PyExc_TypeError)) {
            kt::warn(not_boolean());
        } else if (e.matches(param_not_found_error())) {
            kt::warn("Operand 'Lookup(" + text_of(e.value().attr("_key")) +
                     ")' that is used to set set step enabled property points to a target which cannot be found in "
                     "the parametrization, please check your logic. Step will be enabled.");
        } else {
            // Other errors, UserError among them, go to the handler, which turns them into a
            // record.
            throw;
        }
        value = py::bool_(true);
    }
    // Truthy results are not converted: a callback that returns 1 or None draws the warning and
    // the step is enabled.
    if (!PyBool_Check(value.ptr())) {
        kt::warn(not_boolean());
        return py::bool_(true);
    }
    return value;
}

Resolved step_enabled_handler_body(py::handle cls, py::handle constraint, py::handle params, const GenContext& ctx) {
    const Texts& t = texts();
    static PyObject* const name = interned("_get_step_enabled");
    try {
        py::object enabled;
        // The PyType_Check comes first because the MRO search needs a real type, and `cls` may
        // come straight from a Python call. The native evaluation is used while the class still
        // resolves to Step's `_get_step_enabled`.
        if (PyType_Check(cls.ptr()) && kt::find_in_mro(reinterpret_cast<PyTypeObject*>(cls.ptr()), name) == g.step_get_enabled) {
            enabled = step_enabled_value(constraint, params, ctx);
        } else {
            // The 2 splits the arguments: constraint and params are positional, and the three
            // context values are passed under the names in `kw_context`.
            enabled = call_attr(cls, name, {constraint, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2,
                                t.kw_context.ptr());
        }
        return {enabled, py::none()};
    } catch (py::error_already_set& e) {
        // KeyboardInterrupt and SystemExit do not derive from Exception and must stop the walk
        // instead of ending up in a form record.
        if (!e.matches(PyExc_Exception)) throw;
        py::object exc = kt::exception_object(e);
        py::object record = constraint_record("enabled", exc);
        log_caught(exc);
        // None and not True: after an error the enabled state is unknown, unlike the cases with a
        // warning above, where the step is enabled.
        return {py::none(), record};
    }
}

// Step._handle_step_enabled_constraint(...), through the Step class itself.
Resolved step_enabled(py::handle constraint, py::handle params, const GenContext& ctx) {
    const Texts& t = texts();
    static PyObject* const name = interned("_handle_step_enabled_constraint");
    // The lookup is made on Step and not on the node's class. Replacing the handler on Step itself
    // takes effect, while an override in a subclass of Step is not consulted by this walk.
    if (kt::find_in_mro(reinterpret_cast<PyTypeObject*>(g.step_cls), name) == g.step_enabled_handler)
        return step_enabled_handler_body(g.step_cls, constraint, params, ctx);
    return unpack_pair(call_attr(g.step_cls, name, {constraint, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id},
                                 2, t.kw_context.ptr()));
}

py::object step_generate_body(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                              bool* pure) {
    const Texts& t = texts();
    py::object result;
    // Page defines no `_generate`, so the next function after Step is normally _Group's. Another
    // result means that a class in between has its own.
    PyObject* up = kt::find_after(type_of(self), g.step_cls, t.generate.ptr());
    if (up == g.group_generate) {
        result = group_generate_body(self, name, params, ctx, pure);
    } else {
        // What an override does cannot be judged from here, so the parent has to describe this
        // step in full.
        if (pure) *pure = false;
        result = kt::super_attr(g.step_cls, self, "_generate")(name, params, py::arg("entity_id") = ctx.entity_id,
                                                               py::arg("entity_name") = ctx.entity_name,
                                                               py::arg("workspace_id") = ctx.workspace_id);
    }
    // This is the dictionary inside `result`, not a copy, so the edits below show in the returned
    // value.
    py::object description = item(result, t.parametrization);
    // The group walk has just set both keys. A step is built with visible=True and reports its
    // state through "enabled" instead, so they are dropped again.
    del_key(description, t.visible);
    del_key(description, t.callback_exceptions);
    Resolved en = step_enabled(group_setting(self, t.a_enabled.ptr()), params, ctx);
    set_key(description, t.enabled, en.value);
    if (truthy(en.record)) {
        py::object entries = item(result, t.callback_exceptions);
        py::object entry = exception_entry(group_setting(self, t.a_title.ptr()), name, item(en.record, t.message));
        // The native walk supplies a list. An override may have returned another container, which
        // then needs an `append` method of its own.
        if (PyList_Check(entries.ptr())) {
            if (PyList_Append(entries.ptr(), entry.ptr()) < 0) throw py::error_already_set();
        } else {
            entries.attr("append")(entry);
        }
    }
    return result;
}

// ---- constructors ---------------------------------------------------------------------------------

void group_init(py::handle self, py::handle title, py::handle description, py::handle visible) {
    const Texts& t = texts();
    static PyObject* const init = interned("__init__");
    static PyObject* const container_init = own(require_object("_AttrGroup"), "__init__");
    // While nothing sits between _Group and _AttrGroup in the MRO, the container's constructor is
    // replaced by its effect, a fresh empty store. With a mixin in between, the regular super call
    // runs so that the mixin's constructor is not skipped.
    if (kt::find_after(type_of(self), g.group_cls, init) == container_init) {
        static PyObject* const ordered = PyUnicode_InternFromString("OrderedDict");
        py::object store = module_global(ordered)();
        // The generic setter goes around the class's own `__setattr__`, which would try to put the
        // value into the very store that is being created. This has to happen before any setting
        // is assigned.
        if (PyObject_GenericSetAttr(self.ptr(), t.attrs.ptr(), store.ptr()) < 0) throw py::error_already_set();
    } else {
        kt::super_attr(g.group_cls, self, "__init__")();
    }
    if (!description.is_none()) {
        const Py_ssize_t len = PyObject_Length(description.ptr());
        if (len < 0) throw py::error_already_set();
        // 200 characters pass and 201 raise. The group kind in the message comes from `_type`, for
        // example "page".
        if (len > 200)
            kt::raise_value_error("The 'description' in " + text_of(get_attr(self, t.a_type.ptr())) + " '" +
                                  text_of(title) + "' exceeds the maximum number of characters (" +
                                  std::to_string(len) + " / 200)");
    }
    // Booleans and constraint objects pass; a callable without **kwargs is refused now rather than
    // at the first evaluation. Both checks come before the title and the other settings are
    // stored.
    check_field_callback(visible, title);
    set_attr(self, t.a_title.ptr(), title);
    set_attr(self, t.a_description.ptr(), description);
    set_attr(self, t.a_visible.ptr(), visible);
}

void check_width(py::handle width, const char* who) {
    if (width.is_none()) return;
    // The exact check keeps booleans out, which would otherwise count as the integers 0 and 1.
    if (!PyLong_CheckExact(width.ptr()))
        kt::raise_type_error(std::string(who) + " input argument 'width' should be of type 'int'.");
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(width.ptr(), &overflow);
    // Both limits are allowed: 20 and 80 pass, 19 and 81 raise. A number too large for a long sets
    // `overflow` and gets the same message instead of an OverflowError.
    if (overflow || v < 20 || v > 80)
        kt::raise_value_error(std::string(who) + " input argument 'width' should be between 20 and 80.");
}

// Brings the accepted forms to one list: None gives [], "my_view" gives ["my_view"], and ("a",
// "b") gives ["a", "b"].
py::object views_list(py::handle views) {
    if (views.is_none()) return py::list();
    // Tested before the general case because a string is itself iterable: "ab" would become ["a",
    // "b"].
    if (PyUnicode_CheckExact(views.ptr())) {
        py::list one;
        one.append(views);
        return one;
    }
    // A trial that finds out whether `views` can be iterated, so that a wrong type gets a message
    // naming the argument. Errors other than TypeError come from the object's own code and are
    // passed on.
    PyObject* trial = PyObject_GetIter(views.ptr());
    if (!trial) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        // As `raise TypeError(...) from None`.
        std::string text = "Page/Step input 'views' should be of type 'str' or 'Sequence[str]', got " +
                           text_of(reinterpret_cast<PyObject*>(Py_TYPE(views.ptr())));
        PyObject* exc = PyObject_CallOneArg(PyExc_TypeError, py::str(text).ptr());
        if (!exc) throw py::error_already_set();
        // Setting the cause, even to null, also suppresses the context, so the traceback does not
        // show the iteration error.
        PyException_SetCause(exc, nullptr);
        PyErr_SetObject(PyExc_TypeError, exc);
        Py_DECREF(exc);
        throw py::error_already_set();
    }
    Py_DECREF(trial);
    // The result is a new list, independent of the sequence that the caller passed in.
    PyObject* list = PySequence_List(views.ptr());
    if (!list) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(list);
}

void page_init(py::handle self, py::handle title, py::handle views, py::handle description, py::handle visible,
               py::handle width) {
    const Texts& t = texts();
    // Comes first because it creates the store that the settings below go into, and it checks the
    // title's companions before the page's own arguments.
    group_init(self, title, description, visible);
    check_width(width, "Page/Step");
    set_attr(self, t.a_width.ptr(), width);
    set_attr(self, t.a_views.ptr(), views_list(views));
}

// Raises unconditionally; the callers have already found the signature wanting. It is shared so
// that both callbacks get the same wording.
void check_step_callback(py::handle cb, const char* which, py::handle title) {
    kt::raise_type_error(std::string("Signature of `") + which + "` callback '" + text_of(cb.attr("__name__")) +
                         "' in Step '" + text_of(title) + "' should be of format func(..., **kwargs)");
}

void step_init(const kt::Args& a) {
    const Texts& t = texts();
    // The positions follow the parameter list in Step's `__init__` declaration below, so a
    // parameter added there shifts the indices here.
    py::handle self = a[0], title = a[1], views = a[2], description = a[3], enabled = a[4], previous = a[5],
               next = a[6], on_next = a[7], width = a[8];
    // A step takes no `visible` argument, so True is stored and the group walk can evaluate it
    // like any other group's.
    page_init(self, title, views, description, Py_True, width);
    const std::string kind = text_of(get_attr(self, t.a_type.ptr()));
    // 30 characters pass and 31 raise; None is accepted and means that no label was given.
    check_max_length(previous, "previous_label", kind, title, 30);
    check_max_length(next, "next_label", kind, title, 30);
    // `on_next` is None when absent, so its truth value decides. `enabled` is usually a plain
    // True, so there the question is whether it can be called.
    if (truthy(on_next) && !accepts_var_kwargs(on_next)) check_step_callback(on_next, "on_next", title);
    if (is_callable(enabled) && !accepts_var_kwargs(enabled)) check_step_callback(enabled, "enabled", title);
    // Stored after every check has passed, so a refused step never holds these four settings.
    set_attr(self, t.a_previous_label.ptr(), previous);
    set_attr(self, t.a_next_label.ptr(), next);
    set_attr(self, t.a_on_next.ptr(), on_next);
    set_attr(self, t.a_enabled.ptr(), enabled);
}

// ---- the form root --------------------------------------------------------------------------------

void validate_field_name_body(py::handle self, py::handle parametrization) {
    const Texts& t = texts();
    // read when the check runs, so a rebound module global takes effect
    py::object blacklist = nodes::global("_PARAMS_BLACKLIST");
    for (py::handle d : parametrization) {
        py::object field_name = d.attr("get")(t.name);
        const int hit = PySequence_Contains(blacklist.ptr(), field_name.ptr());
        if (hit < 0) throw py::error_already_set();
        // The first forbidden name ends the check; later entries are not reported.
        if (hit) kt::raise_value_error("Not allowed to use '" + text_of(field_name) + "' as field name.");
        // A description without "content", such as that of a plain field, gives an empty list
        // here, and the recursion ends after one empty pass.
        py::object content = d.attr("get")(t.content, py::list());
        static PyObject* const check = interned("_validate_field_name");
        // Tested at every level, so an app's override also sees the content of nested groups.
        if (kt::find_in_mro(type_of(self), check) == g.validate_field_name && kt::not_shadowed(self, check)) {
            validate_field_name_body(self, content);
        } else {
            self.attr("_validate_field_name")(content);
        }
    }
}

py::object fields_of(py::handle self) {
    // Read from the class and not from the instance, since the nodes of a form are declared in the
    // class body.
    return get_attr(reinterpret_cast<PyObject*>(type_of(self)), texts().fields.ptr());
}

py::object root_static(py::handle self) {
    const Texts& t = texts();
    py::list result;
    for (py::handle attr : fields_of(self)) {
        if (is_private_name(attr.ptr())) continue;
        // The names come from the class but each node is fetched through the instance, so
        // descriptors and instance attributes have their usual say.
        py::object node = get_attr(self, attr.ptr());
        result.append(describe_node(node, attr));
    }
    static PyObject* const check = interned("_validate_field_name");
    // The names are checked once the whole description exists, as the check walks down through the
    // finished "content" lists.
    if (kt::find_in_mro(type_of(self), check) == g.validate_field_name && kt::not_shadowed(self, check)) {
        validate_field_name_body(self, result);
    } else {
        call_method(self, check, {result}, 1, nullptr);
    }
    (void)t;
    return result;
}

// The runtime counterpart of root_static, with the same order and the same skipped names. It makes
// no check of field names; that belongs to the static description.
py::object root_generate(py::handle self, py::handle params, const GenContext& ctx) {
    const Texts& t = texts();
    py::list parametrization;
    py::list entries;
    for (py::handle attr : fields_of(self)) {
        if (is_private_name(attr.ptr())) continue;
        py::object node = get_attr(self, attr.ptr());
        py::object generated = generate_node(node, attr, params, ctx);
        parametrization.append(item(generated, t.parametrization));
        // Each node hands back its own errors and those from below it, so this one list covers the
        // whole form.
        extend(entries, item(generated, t.callback_exceptions));
    }
    py::dict out;
    set_item(out, t.parametrization, parametrization);
    set_item(out, t.callback_exceptions, entries);
    return out;
}

// A class's own function, kept alive for the process so that its address never names another object.
PyObject* own(py::handle cls, const char* name) {
    // Taken from the class's own dictionary and not with getattr, so a class method or static
    // method is kept as the raw descriptor. A bound method would be a new object on each access,
    // and the comparisons by address would fail.
    return Py_NewRef(kt::item(kt::type_dict(reinterpret_cast<PyTypeObject*>(cls.ptr())), name));
}

const char* kParametrizationDoc =
    R"(The basis of the parameter set of an entity.

Every class attribute of a subclass is a node of the form (page, step, tab, section, field and the
like); keep values needed only inside the class body outside the class or under a name that begins
with an underscore. A flat form lists fields directly; a structured form uses tabs (shown as tabs) and
sections (shown as collapsible sections), at most three layers deep: tab, section, field. Pages and
steps group inputs with the views shown beside them.

:param width: Width of the input side of the editor as a percentage of its complete width (input plus
    output), an integer between 20 and 80 (40 when not given). The width of a page or step takes
    precedence while it is shown.)";

const char* kPageDoc =
    R"(Groups inputs (fields) with outputs (views). A page may name no view, one view method or several;
a view named by several pages is shown on each of them.

:param title: Title shown in the interface.
:param views: The view method (for example "my_view") or methods shown on this page.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param visible: ::version(v14.7.0) A boolean, or a constraint or callback evaluated against the current
    values, when visibility depends on other input fields.
:param width: ::version(v14.7.0) Width of the input side while this page is shown, a percentage of the
    editor's complete width between 20 and 80; takes precedence over the width of the Parametrization.)";

const char* kStepDoc =
    R"(Like a page; the steps of a form are visited in declared order through previous and next buttons.
Callbacks are plain functions ``func(params, **kwargs)``.

:param title: Title shown in the interface.
:param views: The view method or methods shown on this step.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param enabled: ::version(v14.11.0) A boolean, or a constraint or callback evaluated against the current
    values; a step that is not enabled is skipped.
:param previous_label: Text on the previous button (ignored for the first step), at most 30 characters.
:param next_label: Text on the next button (ignored for the last step), at most 30 characters.
:param on_next: ::version(v13.7.0) Called when the user moves on to the next step, for example to validate
    the step's input by raising UserError.
:param width: ::version(v14.7.0) Width of the input side while this step is shown, between 20 and 80.)";

const char* kTabSectionInitDoc =
    R"(:param title: Title shown in the interface.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param visible: ::version(v14.7.0) A boolean, or a constraint or callback evaluated against the current
    values, when visibility depends on other input fields.)";

const char* kGroupInitDoc =
    R"(:param title: Title shown in the interface.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param visible: A boolean, or a constraint or callback evaluated against the current values, when
    visibility depends on other input fields.)";

const char* kValidateFieldNameDoc =
    "Checks the names in a generated form description against the forbidden names `_PARAMS_BLACKLIST`.";

const char* kStepEnabledHandlerDoc =
    R"(Evaluates the enabled constraint, catching any error. Gives the pair (enabled, exception), where
exception is None or a dictionary with the keys "origin" ("enabled") and "message" (the error's text
for a UserError, None otherwise); caught errors are logged.)";

constexpr const char* kGroupVisible = "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]";

// Shared by the `_type` property and the nesting rules of _Group. The return type is there to fit
// the method signature; the function leaves by throwing.
py::object raise_not_implemented(const kt::Args&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

}  // namespace

// Creates the classes in dependency order: _Group before Page, Page before Step, with Tab and
// Section after _Group. Each block records its functions in `g` right after the class is built,
// because the next block takes its base from there and the walks compare against these addresses.
void declare_form_and_groups(py::module_& m) {
    nodes::bind_module(m);
    using kt::arg;
    using kt::kwonly;
    py::object none = py::none();
    py::object yes = py::bool_(true);

    // Parametrization
    {
        kt::ClassBuilder b(kModule, "Parametrization");
        b.doc(kParametrizationDoc);
        b.method("__init__", {arg("self"), kwonly("width", none).ann("int")}, [](const kt::Args& a) -> py::object {
            check_width(a[1], "Parametrization");
            set_attr(a[0], texts().a_width.ptr(), a[1]);
            return py::none();
        });
        b.method("_validate_field_name", {arg("self"), arg("parametrization").ann("list")},
                 [](const kt::Args& a) -> py::object {
                     validate_field_name_body(a[0], a[1]);
                     return py::none();
                 },
                 kt::MethodOptions{"None", kValidateFieldNameDoc});
        b.method("_generate_entity_type", {arg("self")}, [](const kt::Args& a) { return root_static(a[0]); },
                 kt::MethodOptions{"list", "The static form description: one entry per form node of the class, in "
                                           "declaration order."});
        b.method("_generate",
                 {arg("self"), arg("params").ann("Munch"), arg("entity_id").ann("int"), arg("entity_name").ann("str"),
                  arg("workspace_id").ann("int")},
                 [](const kt::Args& a) { return root_generate(a[0], a[1], GenContext{a[2], a[3], a[4]}); },
                 kt::MethodOptions{kGenerateReturns, "Generates the form for the given parameter values and returns the "
                                                     "serialised form together with the exceptions raised by app "
                                                     "callbacks, if any."});
        py::object cls = b.build(require_object("_OrderedClass"));
        g.validate_field_name = own(cls, "_validate_field_name");
        bind_name(m, "Parametrization", cls);
        // A second name for the same class object, so isinstance tests and overrides treat both
        // names alike.
        bind_name(m, "KalvosParametrization", cls);
    }

    // _Group
    {
        kt::ClassBuilder b(kModule, "_Group");
        b.method("__init__",
                 {arg("self"), arg("title").ann("str"), arg("description", none).ann("str"),
                  arg("visible", yes).ann(kGroupVisible)},
                 [](const kt::Args& a) -> py::object {
                     group_init(a[0], a[1], a[2], a[3]);
                     return py::none();
                 },
                 kt::MethodOptions{"", kGroupInitDoc});
        // Subclasses hide this property with a plain string such as "page". On a bare _Group,
        // describing the group raises NotImplementedError.
        b.property("_type", raise_not_implemented, nullptr, kt::MethodOptions{"str", "The group kind.", true});
        b.method("_specific_validation", {arg("self"), arg("name").ann("str")}, raise_not_implemented,
                 kt::MethodOptions{"None", "The subclass's nesting rules for the group attached under `name`.", true});
        b.method("_generate_entity_type", static_description_params(),
                 [](const kt::Args& a) { return group_static_body(a[0], a[1], true); },
                 kt::MethodOptions{"dict", "The static description of the group and its content."});
        // The null pointer says that nobody above is collecting purity for this call.
        b.method("_generate", group_generate_params(),
                 [](const kt::Args& a) { return group_generate_body(a[0], a[1], a[2], context_of(a), nullptr); },
                 kt::MethodOptions{kGenerateReturns, "The description of the group and its content under the given "
                                                     "values."});
        py::object cls = b.build_plain(kt::bases(require_object("_AttrGroup")));
        g.group_cls = cls.ptr();
        g.group_static = own(cls, "_generate_entity_type");
        g.group_generate = own(cls, "_generate");
        // Registered as impure because the description calls the children and the nesting rules,
        // both open to overrides. The actual answer for a group is worked out during the walk in
        // group_generate_body.
        register_static(g.group_static, false);
        register_generate(g.group_generate, false);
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
                 [](const kt::Args& a) -> py::object {
                     page_init(a[0], a[1], a[2], a[3], a[4], a[5]);
                     return py::none();
                 });
        b.method("_specific_validation", {arg("self"), arg("name").ann("str")},
                 [](const kt::Args& a) -> py::object {
                     nesting_check(a[0], a[1], Container::Page);
                     return py::none();
                 },
                 kt::MethodOptions{"None", "The page's nesting rules."});
        b.method("_generate_entity_type", static_description_params(),
                 [](const kt::Args& a) { return page_static_body(a[0], a[1], true); },
                 kt::MethodOptions{"dict", "The static description of the page (the group's description with the page's "
                                           "views and width)."});
        // Page adds no `_generate`, so a page is generated by _Group's function, which reaches the
        // page's own description through self_static().
        py::object cls = b.build_plain(kt::bases(py::handle(g.group_cls)));
        g.page_cls = cls.ptr();
        g.page_static = own(cls, "_generate_entity_type");
        g.page_validation = own(cls, "_specific_validation");
        register_static(g.page_static, false);
        bind_name(m, "Page", cls);
    }

    // Step
    {
        kt::ClassBuilder b(kModule, "Step");
        b.doc(kStepDoc);
        b.attr("_type", py::str("step"));
        b.method("__init__",
                 {arg("self"), arg("title").ann("str"), kwonly("views", none).ann("Union[str, Sequence[str]]"),
                  kwonly("description", none).ann("str"), kwonly("enabled", yes).ann(kGroupVisible),
                  kwonly("previous_label", none).ann("str"), kwonly("next_label", none).ann("str"),
                  kwonly("on_next", none).ann("Callable"), kwonly("width", none).ann("int")},
                 [](const kt::Args& a) -> py::object {
                     step_init(a);
                     return py::none();
                 });
        b.method("_generate_entity_type", static_description_params(),
                 [](const kt::Args& a) { return step_static_body(a[0], a[1], true); },
                 kt::MethodOptions{"dict", "The static description of the step (the page's description with the step's "
                                           "own settings)."});
        b.method("_generate", group_generate_params(),
                 [](const kt::Args& a) { return step_generate_body(a[0], a[1], a[2], context_of(a), nullptr); },
                 kt::MethodOptions{kGenerateReturns, "The step's description under the given values, with its enabled "
                                                     "state evaluated."});
        // The handler gives its result as a tuple, the form that unpack_pair() expects from a
        // replacement in the walk.
        b.class_method("_handle_step_enabled_constraint",
                       {arg("cls"), arg("constraint").ann(kGroupVisible), arg("params").ann("Munch"),
                        kwonly("entity_id").ann("int"), kwonly("entity_name").ann("str"),
                        kwonly("workspace_id").ann("int")},
                       [](const kt::Args& a) -> py::object {
                           Resolved r = step_enabled_handler_body(a[0], a[1], a[2], GenContext{a[3], a[4], a[5]});
                           return py::make_tuple(r.value, r.record);
                       },
                       kt::MethodOptions{"Tuple[Optional[bool], Optional[dict]]", kStepEnabledHandlerDoc});
        b.static_method("_get_step_enabled",
                        {arg("operand").ann(kGroupVisible), arg("params").ann("Munch"), kwonly("entity_id").ann("int"),
                         kwonly("entity_name").ann("str"), kwonly("workspace_id").ann("int")},
                        [](const kt::Args& a) { return step_enabled_value(a[0], a[1], GenContext{a[2], a[3], a[4]}); },
                        kt::MethodOptions{"bool", "Gives a valid enabled state for the constraint and the parameter "
                                                  "set; errors that an incorrectly used constraint causes (for example "
                                                  "TypeError, _ParamNotFoundError) are caught here."});
        py::object cls = b.build_plain(kt::bases(py::handle(g.page_cls)));
        g.step_cls = cls.ptr();
        g.step_static = own(cls, "_generate_entity_type");
        g.step_generate = own(cls, "_generate");
        g.step_enabled_handler = own(cls, "_handle_step_enabled_constraint");
        // Recorded so that the handler can tell whether the evaluation was replaced on the class
        // it runs for.
        g.step_get_enabled = own(cls, "_get_step_enabled");
        register_static(g.step_static, false);
        register_generate(g.step_generate, false);
        bind_name(m, "Step", cls);
    }

    // Tab and Section
    auto simple_group = [&](const char* name, const char* type, Container kind, const char* rules_doc) {
        kt::ClassBuilder b(kModule, name);
        b.attr("_type", py::str(type));
        b.method("__init__",
                 {arg("self"), arg("title").ann("str"), kwonly("description", none).ann("str"),
                  kwonly("visible", yes).ann(kGroupVisible)},
                 [](const kt::Args& a) -> py::object {
                     group_init(a[0], a[1], a[2], a[3]);
                     return py::none();
                 },
                 kt::MethodOptions{"", kTabSectionInitDoc});
        b.method("_specific_validation", {arg("self"), arg("name").ann("str")},
                 [kind](const kt::Args& a) -> py::object {
                     nesting_check(a[0], a[1], kind);
                     return py::none();
                 },
                 kt::MethodOptions{"None", rules_doc});
        py::object cls = b.build_plain(kt::bases(py::handle(g.group_cls)));
        bind_name(m, name, cls);
        return cls;
    };
    py::object tab = simple_group("Tab", "tab", Container::Tab, "The tab's nesting rules.");
    // Until these two class pointers are set, nesting_check() could not test for tabs and
    // sections. It runs when a form is described, by which time the declarations are done.
    g.tab_cls = tab.ptr();
    g.tab_validation = own(tab, "_specific_validation");
    py::object section = simple_group("Section", "section", Container::Section, "The section's nesting rules.");
    g.section_cls = section.ptr();
    g.section_validation = own(section, "_specific_validation");
}

}  // namespace kalvos::parametrization
