// The result document's section trees as Python sees them: the element type, the walk and the
// readers of one section's checks.
#pragma once

#include "xsecta_module.hpp"

#include "kalvos/xsecta/result_tree.hpp"

#include <memory>

namespace kalvos::xsecta {

// One element of a result tree, as handed to Python: its tree stays alive while the element does.
struct ResultElement {
    std::shared_ptr<const Tree> tree;
    int32_t index = 0;
};

py::object element_object(std::shared_ptr<const Tree> tree, int32_t index);
// The native element of `element`: itself, or an xml.etree element converted to a native tree.
ResultElement native_element(py::handle element);

// The section id: int() of the first SectionId child's text.
py::object section_id(const ResultElement& section);
// The readers, by check name.
py::list read_check(const ResultElement& section, const std::string& check);
[[noreturn]] void raise_parse_error(const ScanFailure& failure);

void declare_result_element(py::module_& m);
void declare_parsers(py::module_& m);  // XsectaOutputFileParser with SectionResult, OutputFileParser

}  // namespace kalvos::xsecta
