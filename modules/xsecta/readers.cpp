// The eight check readers over a section tree: the check's element found by its ResultType, then
// plain dictionaries of numbers (float of the text) and texts.
#include "results.hpp"

#include "kt/app_text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kalvos::xsecta {

namespace {

// Turns one section's result subtree into Python dictionaries. read_check walks the children of
// ExtremeResults, lets View find the named check below each, and passes the node found to the
// builder for that check, which reads child elements through View. Nodes travel as int32_t indices
// into the tree's node array, a negative index meaning that the element is absent. View only
// borrows the tree, so the ResultElement it came from must outlive it. A missing required element
// ends the whole call with an exception, while an extreme without the check gives a None entry.
class View {
public:
    explicit View(const Tree& t) : t_(t) {}
    int32_t tag(const char* name) const { return t_.tag_id(name); }
    int32_t child(int32_t node, const char* name) const { return t_.first_child(node, tag(name)); }
    bool has_children(int32_t node) const { return t_.has_children(node); }
    const Tree& tree() const { return t_; }

    // The element's text as Python reads it: None when it has none.
    py::object text(int32_t node) const {
        if (!t_.has_text(node)) return py::none();
        // The returned view may point into scratch, so scratch has to stay alive until the Python
        // string is built.
        std::string scratch;
        std::string_view s = t_.text(node, scratch);
        return kt::str_from_utf8(s);
    }
    py::object text_of(int32_t parent, const char* name) const { return text(required(parent, name)); }
    // Conversion follows Python's float(), so "1e-3", " 2.5 " and "nan" are all accepted. An
    // element without text is stopped first, with the TypeError that float(None) would give.
    py::object number(int32_t node) const {
        py::object s = text(node);
        if (s.is_none()) kt::raise_type_error("float() argument must be a string or a real number, not 'NoneType'");
        return kt::steal(PyFloat_FromString(s.ptr()));
    }
    py::object number_of(int32_t parent, const char* name) const { return number(required(parent, name)); }
    // Never returns a negative index, which is what lets text_of and number_of use the result
    // unchecked.
    int32_t required(int32_t parent, const char* name) const {
        int32_t c = child(parent, name);
        if (c < 0) kt::raise_value_error(std::string("the result element '") + tag_name(parent) + "' has no '" + name + "'");
        return c;
    }
    std::string tag_name(int32_t node) const { return t_.tags[t_.nodes[node].tag]; }
    // One matching child is enough when the tag repeats. The tag is compared first, so the text
    // test runs only on children that carry it.
    bool child_text_is(int32_t node, int32_t tag, WholeTextTest& test) const {
        if (tag < 0) return false;
        for (int32_t c = t_.nodes[node].first_child; c >= 0; c = t_.nodes[c].next_sibling)
            if (t_.nodes[c].tag == tag && test(c)) return true;
        return false;
    }
    // Children of `node` with `tag` whose `test` child reads `value`.
    std::vector<int32_t> children_where(int32_t node, const char* tag_name, const char* test, const std::string& value) const {
        std::vector<int32_t> out;
        // Both names are resolved once, before the loop. An unknown test name needs no check of
        // its own, because child_text_is then refuses every child and the result is empty.
        int32_t tag_id = tag(tag_name), test_id = tag(test);
        if (tag_id < 0) return out;
        WholeTextTest is_value(t_, test_id, value);
        for (int32_t c = t_.nodes[node].first_child; c >= 0; c = t_.nodes[c].next_sibling)
            if (t_.nodes[c].tag == tag_id && child_text_is(c, test_id, is_value)) out.push_back(c);
        return out;
    }

    // .//*[ResultType="<check>"]/CheckResults[/ConcreteCheckResultBase]: the first element reached.
    int32_t find_check(int32_t extreme, const std::string& check, bool base) const {
        int32_t result_type = tag("ResultType"), results = tag("CheckResults"), base_tag = tag("ConcreteCheckResultBase");
        // A name the tree doesn't know rules out any match, so the walk is skipped. The base tag
        // matters only when the caller wants to go one level deeper.
        if (result_type < 0 || results < 0 || (base && base_tag < 0)) return -1;
        // Depth-first in document order.
        WholeTextTest is_check(t_, result_type, check);
        // An explicit stack replaces recursion, so nesting depth costs heap and not call stack. It
        // starts with the children of extreme, so extreme itself is never tested.
        std::vector<int32_t> pending;
        push_children(extreme, pending);
        while (!pending.empty()) {
            int32_t d = pending.back();
            pending.pop_back();
            if (child_text_is(d, result_type, is_check)) {
                // A matching element without a suitable result does not end the search: the loop
                // runs out and the walk goes on into its descendants.
                for (int32_t r = t_.nodes[d].first_child; r >= 0; r = t_.nodes[r].next_sibling) {
                    if (t_.nodes[r].tag != results) continue;
                    if (!base) return r;
                    for (int32_t b = t_.nodes[r].first_child; b >= 0; b = t_.nodes[b].next_sibling)
                        if (t_.nodes[b].tag == base_tag) return b;
                }
            }
            push_children(d, pending);
        }
        return -1;
    }

private:
    // Children are appended in order and then only the new tail is reversed, so the first child is
    // popped first. With 2 pending and children 4, 7, 9 the stack becomes 2, 9, 7, 4.
    void push_children(int32_t node, std::vector<int32_t>& pending) const {
        size_t mark = pending.size();
        for (int32_t c = t_.nodes[node].first_child; c >= 0; c = t_.nodes[c].next_sibling) pending.push_back(c);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    }
    const Tree& t_;
};

// Each listed name is required and must hold a number, otherwise the call raises. Result is
// required too but stays text, and may be None.
py::dict values(const View& v, int32_t r, std::initializer_list<const char*> names) {
    py::dict d;
    for (const char* n : names) kt::put(d, n, v.number_of(r, n));
    kt::put(d, "Result", v.text_of(r, "Result"));
    return d;
}

// The keys are whatever child tags the element has, so no component is mandatory. If a tag
// repeats, the last value wins; a child without text raises through number.
py::object force_state(const View& v, int32_t r, const char* name) {
    int32_t f = v.child(r, name);
    if (f < 0 || !v.has_children(f)) return py::none();
    py::dict d;
    const Tree& t = v.tree();
    for (int32_t c = t.nodes[f].first_child; c >= 0; c = t.nodes[c].next_sibling) {
        const std::string& tag = t.tags[t.nodes[c].tag];
        py::object key = kt::str_from_utf8(tag);
        kt::check(PyDict_SetItem(d.ptr(), key.ptr(), v.number(c).ptr()));
    }
    return d;
}

// The three force states may be absent and then read None, but CheckValue and Result must exist.
py::object capacity_entry(const View& v, int32_t r) {
    py::dict d;
    kt::put(d, "Fu", force_state(v, r, "Fu"));
    kt::put(d, "Fu1", force_state(v, r, "Fu1"));
    kt::put(d, "Fu2", force_state(v, r, "Fu2"));
    kt::put(d, "CheckValue", v.number_of(r, "CheckValue"));
    kt::put(d, "Result", v.text_of(r, "Result"));
    return d;
}

// Here c is the CheckResults node, whose children are told apart by their Check text. Only the
// first result for each term is used, and a term without one is stored as None.
py::object crack_width_entry(const View& v, int32_t c) {
    py::dict d;
    for (const auto& [key, term] : {std::pair{"short", "CrackWidthShort"}, std::pair{"long", "CrackWidthLong"}}) {
        auto found = v.children_where(c, "ConcreteCheckResultBase", "Check", term);
        kt::put(d, key,
                found.empty() ? py::object(py::none())
                              : py::object(values(v, found.front(), {"N", "My", "Mz", "W", "Wlim", "CheckValue"})));
    }
    return d;
}

py::object detailing_entry(const View& v, int32_t r) {
    int32_t lon = v.child(r, "CheckValueLongReinf"), she = v.child(r, "CheckValueShearReinf");
    // Absence gives None, but an element that is present and empty still raises in number.
    py::object longitudinal = lon < 0 ? py::object(py::none()) : v.number(lon);
    py::object shear = she < 0 ? py::object(py::none()) : v.number(she);
    py::dict d;
    kt::put(d, "longitudinal", longitudinal);
    kt::put(d, "shear", shear);
    kt::put(d, "CheckValue", v.number_of(r, "CheckValue"));
    // The same two objects are stored again under the element names, so the short and long keys
    // always agree.
    kt::put(d, "CheckValueLongReinf", longitudinal);
    kt::put(d, "CheckValueShearReinf", shear);
    kt::put(d, "Result", v.text_of(r, "Result"));
    return d;
}

// These strings serve twice: as the TypeCheck text to look for and as the key in the returned
// dictionary.
const char* const kStressTypes[] = {"Check_7_2_2_Concrete_fck",          "Check_7_2_3_Concrete_fck",
                                    "Check_7_2_5_Tendons_fpk",           "Check_7_2_5_ReinforcementBars_fyk",
                                    "Check_5_10_3_2_Tendons",            "Check_5_10_2_1_1_Tendons"};

// Presents the same child results in two ways: first by term and then type, with the bare stress,
// and after that by listed type and then term, with CheckValue and Result added.
py::object stress_limitation_entry(const View& v, int32_t c) {
    py::dict d;
    for (const auto& [key, term] : {std::pair{"short", "StressLimitationShort"}, std::pair{"long", "StressLimitationLong"}}) {
        py::dict summary;
        for (int32_t s : v.children_where(c, "ConcreteCheckResultBase", "Check", term)) {
            int32_t type = v.child(s, "TypeCheck"), stress = v.child(s, "Stress");
            // Results lacking either element are left out of the summary without an error.
            if (type < 0 || stress < 0) continue;
            py::object text = v.text(stress);
            // Blank text is turned into "nan" because float("") would raise; the next step then
            // maps it to None. So an empty Stress and "NaN" both give None, while "-12.5" gives
            // -12.5.
            if (text.is_none() || PyUnicode_GET_LENGTH(text.ptr()) == 0) text = py::str("nan");
            py::object value = kt::steal(PyFloat_FromString(text.ptr()));
            if (std::isnan(PyFloat_AS_DOUBLE(value.ptr()))) value = py::none();
            py::object name = v.text(type);
            // A type that occurs twice within one term keeps its last stress.
            kt::check(PyDict_SetItem(summary.ptr(), name.ptr(), value.ptr()));
        }
        kt::put(d, key, PyDict_Size(summary.ptr()) ? py::object(summary) : py::object(py::none()));
    }
    for (const char* type : kStressTypes) {
        // Stays None until a result of this type turns up, so every listed type has a key even
        // when the document has no such result.
        py::object record = py::none();
        for (int32_t s : v.children_where(c, "ConcreteCheckResultBase", "TypeCheck", type)) {
            py::object check = v.text_of(s, "Check");
            std::string term = check.is_none() ? std::string() : std::string(kt::Utf8Text(check).view());
            const char* key = term == "StressLimitationShort" ? "short" : term == "StressLimitationLong" ? "long" : nullptr;
            // A listed type may only occur under the two known terms; any other Check text, or
            // none, stops the call.
            if (!key) kt::raise_not_implemented();
            if (record.is_none()) record = py::dict();
            py::object text = v.text_of(s, "Stress");
            if (text.is_none()) text = py::str("");
            py::object lowered = kt::get<"lower">(text)();
            py::dict entry;
            // Only text that reads "nan" in any letter case becomes None here. Unlike in the
            // summary, empty text reaches the float conversion, which rejects it.
            kt::put(entry, "Stress", kt::Utf8Text(lowered).view() == "nan" ? py::object(py::none())
                                                                          : kt::steal(PyFloat_FromString(text.ptr())));
            kt::put(entry, "CheckValue", v.number_of(s, "CheckValue"));
            kt::put(entry, "Result", v.text_of(s, "Result"));
            kt::put(record, key, entry);
        }
        kt::put(d, type, record);
    }
    return d;
}

// The text of the first element `tag` at any depth below `node`, in document order ("" for none), or
// nullopt when there is no such element. The path is kept on the heap: the document sets the depth.
std::optional<std::string> deep_text(const Tree& t, int32_t node, int32_t tag) {
    if (tag < 0) return std::nullopt;
    std::vector<int32_t> path;
    int32_t c = t.nodes[node].first_child;
    for (;;) {
        if (c >= 0) {
            if (t.nodes[c].tag == tag) {
                std::string scratch;
                return std::string(t.text(c, scratch));
            }
            // The path holds the ancestors still open. For children A and C, with B inside A, the
            // visits run A, B, C: running out below B pops B, then A, whose next sibling is C.
            path.push_back(c);
            c = t.nodes[c].first_child;
            continue;
        }
        // An empty path means the siblings directly below node are used up, so the whole subtree
        // has been seen.
        if (path.empty()) return std::nullopt;
        c = t.nodes[path.back()].next_sibling;
        path.pop_back();
    }
}

// Compares texts, not numbers, so "1" and "1.0" differ. A component missing on both sides counts
// as equal, but a missing one differs from an empty one. The shear result is searched at any
// depth, the forces element only among its direct children.
bool forces_match(const View& v, int32_t shear, int32_t forces) {
    const Tree& t = v.tree();
    for (const char* name : {"N", "Qy", "Qz", "Mx", "My", "Mz"}) {
        int32_t tag = v.tag(name);
        std::optional<std::string> a = deep_text(t, shear, tag);
        int32_t own = t.first_child(forces, tag);
        std::string scratch;
        std::optional<std::string> b = own < 0 ? std::nullopt : std::optional<std::string>(t.text(own, scratch));
        if (a != b) return false;
    }
    return true;
}

// The first child `name` of any fatigue result of C, in document order.
int32_t fatigue_child(const View& v, const std::vector<int32_t>& results, const char* name) {
    for (int32_t r : results) {
        int32_t c = v.child(r, name);
        if (c >= 0) return c;
    }
    return -1;
}

py::object fatigue_entry(const View& v, int32_t c) {
    auto results = v.children_where(c, "ConcreteCheckResultBase", "Check", "Fatigue");
    // Either index may be negative here. That is reported only once a shear result needs it, so a
    // fatigue check without shear results can do without internal forces.
    int32_t max = fatigue_child(v, results, "InternalForceMax"), min = fatigue_child(v, results, "InternalForceMin");
    // Each name is searched on its own across all fatigue results, so the values may come from
    // different ones.
    auto needed = [&](const char* name) {
        int32_t e = fatigue_child(v, results, name);
        if (e < 0) kt::raise_value_error(std::string("the fatigue result has no '") + name + "'");
        return e;
    };
    py::dict fatigue;
    kt::put(fatigue, "CheckValue", v.number(needed("CheckValue")));
    // The element name and the Python key are spelled differently, so renaming one must not carry
    // over to the other.
    kt::put(fatigue, "DecisionMethod", v.text(needed("DecissionMethod")));
    kt::put(fatigue, "Result", v.text(needed("Result")));
    py::dict pair;
    for (int32_t s : v.children_where(c, "ConcreteCheckResultBase", "Check", "Shear")) {
        for (const auto& [key, forces] : {std::pair{"max", max}, std::pair{"min", min}}) {
            if (forces < 0) kt::raise_value_error(std::string("the fatigue result has no internal forces for '") + key + "'");
            // One shear result can match both states, and a later match replaces an earlier one. A
            // state nothing matches has no key in the dictionary.
            if (forces_match(v, s, forces))
                kt::put(pair, key, values(v, s, {"Ved", "Vrd", "Vrdc", "Vrdmax", "Vrdr", "Vrds", "CheckValue"}));
        }
    }
    py::dict d;
    kt::put(d, "fatigue", fatigue);
    kt::put(d, "shear", pair);
    return d;
}

}  // namespace

// The list has one entry per child of ExtremeResults, in document order, so positions match the
// extremes. It is empty when the section has no ExtremeResults.
py::list read_check(const ResultElement& section, const std::string& check) {
    View v(*section.tree);
    py::list out;
    int32_t extremes = v.child(section.index, "ExtremeResults");
    if (extremes < 0) return out;
    // The builders for these three checks choose among several ConcreteCheckResultBase children
    // themselves, so they need the CheckResults node; the others take the first such child
    // directly.
    const bool base = check != "CrackWidth" && check != "StressLimitation" && check != "Fatigue";
    for (int32_t e = v.tree().nodes[extremes].first_child; e >= 0; e = v.tree().nodes[e].next_sibling) {
        int32_t r = v.find_check(e, check, base);
        if (r < 0 || !v.has_children(r)) {
            // The None keeps later entries aligned with their extremes.
            out.append(py::none());
            continue;
        }
        // The final branch takes every name not tested before it, so a new check needs a branch of
        // its own, and a place in base if its builder selects among results.
        if (check == "Capacity") out.append(capacity_entry(v, r));
        else if (check == "Shear") out.append(values(v, r, {"Ved", "Vrd", "Vrdc", "Vrdmax", "Vrdr", "Vrds", "CheckValue"}));
        else if (check == "Torsion") out.append(values(v, r, {"Ted", "Trdc", "Trdmax", "Trds", "Trd", "CheckValue"}));
        else if (check == "Interaction")
            out.append(values(v, r, {"Ned", "Medy", "Medz", "Ved", "Ted", "CheckValue", "CheckValueShearAndTorsion",
                                     "CheckValueShearTorsionAndBending"}));
        else if (check == "CrackWidth") out.append(crack_width_entry(v, r));
        else if (check == "Detailing") out.append(detailing_entry(v, r));
        else if (check == "StressLimitation") out.append(stress_limitation_entry(v, r));
        else out.append(fatigue_entry(v, r));
    }
    return out;
}

py::object section_id(const ResultElement& section) {
    View v(*section.tree);
    int32_t id = v.child(section.index, "SectionId");
    if (id < 0) kt::raise_value_error("a SectionConcreteCheckResult has no 'SectionId'");
    py::object text = v.text(id);
    if (text.is_none()) kt::raise_value_error("a SectionConcreteCheckResult has an empty 'SectionId'");
    // Follows Python's int() on a string: " 12 " gives 12, but "12.0" is rejected.
    return kt::steal(PyNumber_Long(text.ptr()));
}

}  // namespace kalvos::xsecta
