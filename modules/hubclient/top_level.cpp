// The module's top level before its functions and classes: imports bound as module globals (the
// bodies read them when they run, so tests and apps may rebind them), the logger and the constants.
#include "hubclient_module.hpp"

namespace kalvos::hubclient {

namespace {

// Each name is read once, at load, so a later rebinding in the source module does not reach this
// one. A name that the source lacks raises here, while the module loads, instead of at the first
// call that needs it.
void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    py::module_ src = py::module_::import(module);
    for (const char* n : names) m.attr(n) = src.attr(n);
}

constexpr const char* kPrivilegedDescription =
    "\n:param privileged: bypass the user access restrictions managed by the admin of an application.\n"
    "\n"
    "    .. warning:: Used improperly, confidential information that should not be accessible by a user\n"
    "        may leak (for instance by including data in a view). The admin of the app must be aware that\n"
    "        the code circumvents certain permissions at specific places, and the implementation must be\n"
    "        tested thoroughly so that no confidential data leaks.\n"
    "\n"
    "    API calls can bypass the restrictions only if the key `enable_privileged_api` is set to true in\n"
    "    the app's kalvos.config.toml; restrictions can only be bypassed when using the module within a\n"
    "    KALVOS app and within the context of the current workspace.\n";

}  // namespace

KT_NAMESPACE(module_globals, kModule)
KT_CLASS_REGISTRY(created_classes, kModule)
KT_NAMESPACE(parametrization_module, "kalvos.parametrization")

std::string privileged_doc(const std::string& own) {
    // The shared text is read through the module global, so declare_top_level must have bound it
    // before this is called, and a rebound text is used from then on. The text opens with a line
    // break, which ends the last line of `own`; the break added here leaves a blank line at the
    // end.
    return own + py::str(global("_PRIVILEGED_PARAM_DESCRIPTION")).cast<std::string>() + "\n";
}

void declare_top_level(py::module_& m) {
    module_globals().bind(m);
    for (const char* mod : {"datetime", "hashlib", "json", "logging", "os", "time", "warnings"})
        m.attr(mod) = py::module_::import(mod);
    import_names(m, "typing", {"Any", "BinaryIO", "Callable", "cast", "Dict", "Iterator", "List", "Optional",
                               "Tuple", "Union"});
    import_names(m, "kalvos.core",
                 {"_Context", "File", "_MultipartEncoder", "_get_requests_headers", "_get_requests_user_agent_header",
                  "_url_slash", "Color", "_get_view_result_types", "_get_button_result_types",
                  "_get_wait_times_for_stepwise_polling"});
    import_names(m, "kalvos.errors",
                 {"EntityNotFoundError", "InternalError", "EntityCreateError", "EntityDeleteError", "EntityReviseError",
                  "ResourceNotFoundError", "PermissionDeniedError", "ComputeError"});
    // munch loads silently; the caller's warning filters are restored whatever happens.
    kt::with_statement(py::module_::import("warnings").attr("catch_warnings")(), [&](py::handle) {
        // The filter list belongs to the whole process, so "ignore" is set only once the context
        // has saved that list. Set outside the context, it would go on silencing warnings after
        // the import.
        py::module_::import("warnings").attr("simplefilter")("ignore");
        m.attr("Munch") = py::module_::import("munch").attr("Munch");
    });

    // The initialiser of a static local runs once, so a second call of this function binds the
    // same logger again instead of making another.
    static auto* logger = new kt::Logger(kModule);  // kept for the process
    m.attr("logger") = logger->logger();
    m.attr("_DEFAULT_PAGINATION_LIMIT") = py::int_(100);
    m.attr("_REQUEST_TIMEOUT") = py::int_(10);
    m.attr("_PRIVILEGED_PARAM_DESCRIPTION") = py::str(kPrivilegedDescription);
    m.attr("_PERSONAL_ACCESS_TOKEN_PREFIX") = py::str(kAccessTokenPrefix);
    m.attr("_ACCESS_TOKEN") = py::str(kAccessTokenLabel);
}

}  // namespace kalvos::hubclient
