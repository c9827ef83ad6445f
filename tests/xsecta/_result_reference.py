"""The result parsers' steps written with the standard element tree: the streaming walk over
iterparse's end events, the whole-document parser over a parsed tree, and the shear reader, the
reference the twin tests compare the native parsers with."""
import xml.etree.ElementTree as ET

SECTION = "SectionConcreteCheckResult"
SHEAR_PATH = './/*[ResultType="Shear"]/CheckResults/ConcreteCheckResultBase'
SHEAR_VALUES = ("Ved", "Vrd", "Vrdc", "Vrdmax", "Vrdr", "Vrds", "CheckValue")


def section_id(element):
    id_ = element.find("SectionId")
    if id_ is None or id_.text is None:
        raise ValueError("no section id")
    return int(id_.text)


def extremes(element):
    holder = element.find("ExtremeResults")
    return [] if holder is None else list(holder)


def shear(element):
    out = []
    for extreme in extremes(element):
        r = extreme.find(SHEAR_PATH)
        if r is None or len(r) == 0:
            out.append(None)
            continue
        entry = {}
        for name in SHEAR_VALUES:
            value = r.find(name)
            if value is None:
                raise ValueError(f"no {name}")
            entry[name] = float(value.text)
        result = r.find("Result")
        if result is None:
            raise ValueError("no Result")
        entry["Result"] = result.text
        out.append(entry)
    return out


def dict_form(element):
    return {element.tag: [dict_form(c) for c in element] if len(element) else element.text}


def walk(file):
    """Every section wherever it stands, at its end tag; the one delivered is emptied (children,
    attributes, text) when the next one is asked for."""
    file.seek(0)
    for _, element in ET.iterparse(file, events=("end",)):
        if element.tag == SECTION:
            yield section_id(element), element
            del element[:]
            element.attrib.clear()
            element.text = None


def search(file, id_):
    """The first section of the walk whose id equals id_, not emptied; None when there is none."""
    for found, element in walk(file):
        if found == id_:
            return element
    return None


def whole_sections(root):
    """The whole-document parser's sections: the root's direct children of the section name."""
    return [c for c in root if c.tag == SECTION]
