// Lazy paged iteration over a list request: one request per page of _DEFAULT_PAGINATION_LIMIT,
// none before the first item is asked for, none after a consumer stops.
#include "hubclient_module.hpp"

#include "kt/collected.hpp"

namespace kalvos::hubclient {

void declare_memo_functions(py::module_& m);

namespace {

struct Pages {
    py::object f;
    py::dict kwargs;
    py::object items;  // list of the current page
    Py_ssize_t index = 0;
    // Numbers as the walk's own arithmetic makes them: the limit is whatever the module holds.
    py::object offset = py::int_(0);
    py::object limit;
    py::object count;
    bool started = false;
    bool done = false;

    // The page function may hold the iterator (a bound method of an object that keeps it): a cycle.
    int traverse(visitproc visit, void* arg) const {
        for (PyObject* held : {f.ptr(), kwargs.ptr(), items.ptr(), offset.ptr(), limit.ptr(), count.ptr()}) Py_VISIT(held);
        return 0;
    }
    void clear() {
        done = true;  // an iterator whose objects went is exhausted
        for (py::object* held : {&f, &items, &offset, &limit, &count}) *held = py::object();
        kwargs = py::reinterpret_steal<py::dict>(py::handle());
    }

    // The next page, or false when the last one was handed out.
    bool fetch() {
        if (started) {
            offset = kt::steal(PyNumber_Add(offset.ptr(), limit.ptr()));
            if (kt::compare(offset, count, Py_GE) || PyList_GET_SIZE(items.ptr()) == 0)
                return false;
        } else {
            started = true;
            limit = global("_DEFAULT_PAGINATION_LIMIT");
        }
        for (const char* taken : {"limit", "offset"})
            if (kt::item(kwargs, taken)) {
                py::object qualname = kt::get_optional(f, "__qualname__");
                std::string who = qualname ? kt::text_of(qualname) + "()" : kt::type_name(f) + " object";
                kt::raise_type_error(who + " got multiple values for keyword argument '" + taken + "'");
            }
        py::dict call = kwargs.attr("copy")();
        kt::put(call, "limit", limit);
        kt::put(call, "offset", offset);
        py::object answer = kt::steal(PyObject_Call(f.ptr(), py::tuple().ptr(), call.ptr()));
        auto [page_count, page_items] = unpack_pair(answer);
        count = page_count;
        items = kt::steal(PySequence_List(page_items.ptr()));
        index = 0;
        return true;
    }

    py::object next() {
        while (!done) {
            if (started && index < PyList_GET_SIZE(items.ptr()))
                return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), index++));
            bool more;
            try {
                more = fetch();
            } catch (...) {
                done = true;  // an error of a page ends the iteration
                throw;
            }
            if (!more) done = true;
        }
        throw py::stop_iteration();
    }
};

}  // namespace

std::pair<py::object, py::object> unpack_pair(py::handle value) {
    py::object pair = kt::steal(PySequence_Tuple(value.ptr()));
    Py_ssize_t n = PyTuple_GET_SIZE(pair.ptr());
    if (n != 2) {
        if (n > 2) throw py::value_error("too many values to unpack (expected 2)");
        throw py::value_error("not enough values to unpack (expected 2, got " + std::to_string(n) + ")");
    }
    return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 0)),
            py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 1))};
}

void declare_module_functions(py::module_& m) {
    declare_memo_functions(m);
    // The iterator type is not a name of the module: only _iter_paginated_response makes it.
    py::class_<Pages> type(m, "_PageIterator", kt::collected<Pages>());
    type.def(py::init<>());
    // Kit functions in front of pybind11's dispatcher, which aborts on a keyword name that is not UTF-8.
    kt::front_pybind11_init(type, {kt::arg("self")});
    type.attr("__iter__") = kt::make_function(kt::FunctionDecl{
        kModule, "_PageIterator.__iter__", {kt::arg("self")}, [](py::handle self) {
            kt::native_self<Pages>(self, "_PageIterator");
            return py::reinterpret_borrow<py::object>(self);
        }});
    type.attr("__next__") = kt::make_function(kt::FunctionDecl{
        kModule, "_PageIterator.__next__", {kt::arg("self")},
        [](py::handle self) { return kt::native_self<Pages>(self, "_PageIterator").next(); }});
    created_classes().keep("_PageIterator", type);
    py::delattr(m, "_PageIterator");
    py::handle pages_type = created_classes().defining_class("_PageIterator");
    m.attr("_iter_paginated_response") = module_function(
        "_iter_paginated_response", {kt::arg("f").ann("Callable"), kt::varkw("kwargs")},
        [pages_type](py::handle f, py::dict kwargs) {
            py::object it = pages_type();
            Pages& p = it.cast<Pages&>();
            p.f = py::reinterpret_borrow<py::object>(f);
            p.kwargs = kwargs.attr("copy")();
            return it;
        },
        "Iterator",
        "Iterates lazily over the items of every page of the list request `f`, which takes `limit` and "
        "`offset` by keyword and returns (total count, items); _DEFAULT_PAGINATION_LIMIT items per request.");
}

}  // namespace kalvos::hubclient
