// What app code puts into a word-processor template: values and images at named tags.
#include "word_module.hpp"

namespace kalvos::word {

namespace {

namespace doc = kalvos::documents;
using kt::arg;

// A super() call must start from the class whose body defines the method, not from the type of
// self; otherwise a subclass instance would find the same __init__ again and recurse without end.
KT_CLASS_REGISTRY(created_classes, kModule)  // the classes as built, for their super() calls

py::dict one_entry(py::handle key, py::handle value) {
    // The key is a Python object supplied by app code, so the C API call is used and its error
    // code checked: an unhashable key raises instead of being lost.
    py::dict out;
    kt::check(PyDict_SetItem(out.ptr(), key.ptr(), value.ptr()));
    return out;
}

// The whole stream from its first byte as base64 text; the stream is left where it stood.
py::object file_content(py::handle file) {
    // The position is saved before the rewind and restored after the read, so the stream must
    // support tell and seek. A stream already read to its end still yields its full content.
    py::object position = kt::get<"tell">(file)();
    kt::get<"seek">(file)(0);
    py::object content = kt::get<"read">(file)();
    kt::get<"seek">(file)(position);
    return doc::base64_text(content);
}

}  // namespace

void bind_components(py::module_& m) {
    // Holds the identifier shared by both component kinds. Its _serialize raises, so each concrete
    // component has to supply its own, returning a dict keyed by the identifier.
    kt::ClassBuilder base(kModule, "WordFileComponent");
    base.doc("Abstract base class for specific word file components, such as tags, images...")
        .method("__init__", {arg("self"), arg("identifier").ann("str")},
                [](py::handle self, py::handle identifier) { kt::set(self, "identifier", identifier); },
                {"None", "", true})
        .method("_serialize", {arg("self")},
                [](py::handle) -> py::object { kt::raise_not_implemented(); },
                {"dict", "", true});
    // Built before the other two because they name it as their base. ABC must already be a module
    // global by then.
    py::object component = base.build_abstract(kt::bases(global("ABC")));
    m.attr("WordFileComponent") = component;

    kt::ClassBuilder tag(kModule, "WordFileTag");
    tag.doc("Add a value in a Word file template by tag.")
        .method("__init__", {arg("self"), arg("identifier").ann("str"), arg("value").ann("object")},
                [](py::handle self, py::handle identifier, py::handle value) {
                    // Resolves to WordFileComponent.__init__, which stores the identifier; the
                    // class is taken from the registry when the call runs, after `bind` has
                    // entered it there.
                    kt::super_attr(created_classes().defining_class("WordFileTag"), self, "__init__")(identifier);
                    kt::set(self, "value", value);
                },
                {"None", ":param identifier: used to find the location in the template\n"
                         ":param value: what needs to be placed at tag location"})
        .method("_serialize", {arg("self")},
                [](py::handle self) {
                    // Nests the value under the tag: identifier "total" with value 12 gives
                    // {"total": {"value": 12}}. The value is passed on unconverted, so it has to
                    // be something the JSON writer accepts when the payload is built.
                    py::dict inner;
                    kt::put<"value">(inner, kt::get<"value">(self));
                    return one_entry(kt::get<"identifier">(self), inner);
                },
                {"dict"});
    // Goes through the registry and not a plain m.attr, because the constructor's super() lookup
    // needs the class under this name.
    created_classes().bind(m, "WordFileTag", tag.build_abstract(kt::bases(component)));

    kt::ClassBuilder image(kModule, "WordFileImage");
    image.doc("Add an image in a Word file template by tag.\n\n"
              "With neither width nor height the image keeps its own size; with one of them the other follows in "
              "proportion; with both the image is drawn at that width and height, even if that distorts it.")
        .method("__init__",
                {arg("self"), arg("file").ann("BinaryIO"), arg("identifier").ann("str"),
                 arg("width", py::none()).ann("int"), arg("height", py::none()).ann("int")},
                [](py::handle self, py::handle file, py::handle identifier, py::handle width, py::handle height) {
                    kt::super_attr(created_classes().defining_class("WordFileImage"), self, "__init__")(identifier);
                    // The stream is read and encoded during construction, so the caller may close
                    // it afterwards. The call goes through self, which lets a subclass replace the
                    // way content is obtained.
                    kt::set(self, "file_content", kt::get<"_get_file_content">(self)(file));
                    // Width and height are stored as given, with no range check; None stands for a
                    // dimension that was not requested.
                    kt::set(self, "width", width);
                    kt::set(self, "height", height);
                },
                {"None", ":param file: the image as a binary stream\n:param identifier: the tag of the image\n"
                         ":param width: width in points (pt)\n:param height: height in points (pt)"})
        .static_method("_get_file_content", {arg("file").ann("BinaryIO")}, file_content,
                       {"str", "Get the file content, base64 encode it and decode it as a string to make the content "
                               "JSON serializable."})
        .class_method("from_path",
                      {arg("cls"), arg("file_path").ann("Union[str, bytes, os.PathLike]"), arg("identifier").ann("str"),
                       arg("width", py::none()).ann("int"), arg("height", py::none()).ann("int")},
                      [](py::handle cls, py::handle file_path, py::handle identifier, py::handle width,
                         py::handle height) {
                          // The constructor has to run inside this callback, while the file is
                          // open. It copies the content into the instance, so nothing refers to
                          // the file once the callback returns.
                          return doc::within(doc::open_for_reading(file_path), [&](py::handle opened) {
                              // Calling cls instead of a fixed class makes from_path on a subclass
                              // return an instance of that subclass.
                              return py::reinterpret_borrow<py::object>(cls)(opened, identifier, width, height);
                          });
                      },
                      {"WordFileImage", "Create a WordFileImage from an image defined by its file path."})
        .method("_serialize", {arg("self")},
                [](py::handle self) {
                    py::dict inner;
                    kt::put<"value">(inner, kt::get<"file_content">(self));
                    // The "type" entry sets an image apart from a plain tag, whose inner dict has
                    // only "value".
                    kt::put<"type">(inner, py::str("image"));
                    // Both size keys are written even when None, which becomes null in the JSON.
                    kt::put<"width">(inner, kt::get<"width">(self));
                    kt::put<"height">(inner, kt::get<"height">(self));
                    return one_entry(kt::get<"identifier">(self), inner);
                },
                {"dict"});
    created_classes().bind(m, "WordFileImage", image.build_abstract(kt::bases(component)));
}

}  // namespace kalvos::word
