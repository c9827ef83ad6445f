"""Generated and mutated XML documents for the differential twins of the XML readers, which compare a
reader with the standard element tree reading the same bytes.

A twin builds its body with `Decor` (texts, attribute values, names and namespaces of its own kind of
document, with character and entity references, CDATA, comments and processing instructions among
them), and `document` puts a prolog in front and encodes the whole: with or without a declaration, a
byte order mark and a DTD of internal entities, external entities and defaulted attributes. `mutate`
then breaks or bends the bytes the way a damaged or hostile file would be."""
import os

# Codecs of Python that the standard reader takes: expat's own ones and single-byte codecs that it
# takes through Python's codecs.
CODECS = ["utf-8", "utf-16", "utf-16-le", "utf-16-be", "us-ascii", "latin-1", "windows-1252", "iso-8859-2",
          "iso-8859-15", "cp1250", "cp1251", "koi8-r", "cp437", "mac-roman"]
# The names expat knows itself for two of them; as Python names them they go through the codecs,
# which the standard reader refuses for a codec of several bytes.
DECLARED = {"utf-16-le": "utf-16le", "utf-16-be": "utf-16be"}
# Declared names the standard reader refuses, each in its own way.
REFUSED_CODECS = ["no-such-codec", "shift_jis", "utf-32", "cp500", "utf-8-sig", "utf8"]

CANDIDATES = ("é€ŠšŽžŁłĄąČčŐőŸœ£¥©°±µÆÇÐÞßøñü" "южЖЯё" "░▒▓│┤" "ΩπΣ" "中文" "\U0001F600")

# Entities a twin's texts and values may refer to once the prolog declares them; the replacement
# of "wrap" holds markup, so it may stand in content only.
ENTITIES = {"v": "7", "amp2": "&amp;&#38;#38;", "uni": "&#x20AC;&#233;", "deep": "[&v;&uni;]", "wrap": "<i>w&v;</i>"}
VALUE_ENTITIES = ["v", "amp2", "uni", "deep"]
LAUGHS = ('<!ENTITY l0 "laugh">' + "".join(f'<!ENTITY l{i} "{("&l%d;" % (i - 1)) * 10}">' for i in range(1, 10)))


def repertoire(codec):
    """The candidate characters the codec can write (ASCII aside)."""
    out = []
    for c in CANDIDATES:
        try:
            c.encode(codec)
        except UnicodeError:
            continue
        out.append(c)
    return "".join(out)


class Decor:
    """Random pieces of a document in one codec; `entities` when the prolog declares ENTITIES."""

    def __init__(self, rng, codec, entities):
        self.rng, self.entities = rng, entities
        self.chars = "abcXYZ019 -_.:" + repertoire(codec)

    def plain(self, most=6):
        return "".join(self.rng.choice(self.chars) for _ in range(self.rng.randrange(most)))

    def reference(self, in_value):
        r = self.rng.random()
        if r < 0.3:
            return self.rng.choice(["&lt;", "&gt;", "&amp;", "&apos;", "&quot;"])
        if r < 0.6 or not self.entities:
            c = self.rng.choice(self.chars + "\u00e9\u20ac\U0001F600")
            return f"&#{ord(c)};" if self.rng.random() < 0.5 else f"&#x{ord(c):X};"
        return "&%s;" % self.rng.choice(VALUE_ENTITIES if in_value else list(ENTITIES))

    def value(self):
        """An attribute value, without its quotes (double quotes)."""
        parts = [self.plain()]
        for _ in range(self.rng.randrange(3)):
            parts.append(self.reference(True) if self.rng.random() < 0.6 else self.rng.choice(["\t", "\n", "'"]))
            parts.append(self.plain(3))
        return "".join(parts)

    def text(self):
        """Character data between elements: texts, references, CDATA, comments, PIs."""
        r = self.rng.random()
        if r < 0.4:
            return ""
        if r < 0.6:
            return self.plain()
        if r < 0.75:
            return self.reference(False)
        if r < 0.85:
            return f"<![CDATA[{self.plain()}<&>]]>"
        if r < 0.95:
            return f"<!--{self.plain().replace('-', '=')}-->"
        return f"<?pi {self.plain()}?>"

    def name_value(self, names):
        """A name out of `names`, written plainly, with references, or through an entity."""
        name = self.rng.choice(names)
        r = self.rng.random()
        if r < 0.1 and name:
            return f"&#{ord(name[0])};" + name[1:]
        if r < 0.15 and self.entities and name == ENTITIES["v"]:
            return "&v;"
        return name


def prolog(rng, root, codec, entities, outside):
    """The XML declaration and DTD: `entities` declares ENTITIES; `outside` is a file URL whose loading
    would change the document (it is never loaded)."""
    parts = []
    # Without a declaration, only what expat finds by itself reads (UTF-8, UTF-16 by its first bytes).
    if rng.random() < (0.5 if codec.startswith("utf") or codec == "us-ascii" else 0.97):
        declared = DECLARED.get(codec, codec) if rng.random() < 0.8 else codec.upper()
        parts.append(f'<?xml version="1.0" encoding="{declared}"?>' if rng.random() < 0.8 or codec != "utf-8"
                     else '<?xml version="1.0"?>')
    decls = []
    if entities:
        decls += [f'<!ENTITY {k} "{v}">' for k, v in ENTITIES.items()]
    r = rng.random()
    if r < 0.1:
        decls.append(f'<!ENTITY ext SYSTEM "{outside}">')
    elif r < 0.15:
        decls.append(f'<!ENTITY % pe SYSTEM "{outside}"> %pe;')
    elif r < 0.2:
        decls.append(f'<!ATTLIST {root} added CDATA "by-default">')
    external = f' SYSTEM "{outside}"' if rng.random() < 0.08 else ""
    if decls or external:
        parts.append(f"<!DOCTYPE {root}{external} [{''.join(decls)}]>" if decls else f"<!DOCTYPE {root}{external}>")
    if rng.random() < 0.2:
        parts.append("<!-- prolog -->")
    return "\n".join(parts) + ("\n" if parts and rng.random() < 0.5 else "")


def encode(text, codec, bom):
    data = text.encode(codec)
    if bom and codec in ("utf-8", "utf-16-le", "utf-16-be"):
        data = {"utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}[codec] + data
    return data


def document(rng, root, body, outside):
    """A document of `body(decor)` under the root tag `root`, in a random codec and prolog."""
    codec = rng.choice(CODECS)
    entities = rng.random() < 0.4
    decor = Decor(rng, codec, entities)
    text = prolog(rng, root, codec, entities, outside) + body(decor)
    return encode(text, codec, rng.random() < 0.3)


def mutate(rng, data, outside):
    """The document bent or broken in one way."""
    r = rng.random()
    at = rng.randrange(len(data) + 1)
    if r < 0.15:
        return data[:at]
    if r < 0.3:
        return data[:at] + bytes([rng.randrange(256)]) + data[at + 1:]
    if r < 0.4:
        return data[:at] + rng.choice([b"<", b"&", b"]]>", b"&undefined;", b"&ext;", b"\x00", b"\xff"]) + data[at:]
    if r < 0.5:
        end = min(len(data), at + rng.randrange(1, 20))
        return data[:at] + data[end:]
    if r < 0.6:
        return data + rng.choice([b"<more/>", b"junk", b" \n", b"<!-- c -->"])
    if r < 0.75:
        # The declared encoding replaced by another one, the bytes left as they are.
        start = data.find(b'encoding="')
        if start < 0:
            return data
        end = data.index(b'"', start + 10)
        return data[:start + 10] + rng.choice(CODECS + REFUSED_CODECS).encode() + data[end:]
    if r < 0.85:
        # A DTD put in front (the document's own, if any, becomes an error after it).
        dtd = rng.choice([LAUGHS + '<!ENTITY v "7">', f'<!ENTITY v SYSTEM "{outside}">',
                          '<!ENTITY v "&l9;">' + LAUGHS, '<!ENTITY v "a&#60;b">'])
        return f"<!DOCTYPE r [{dtd}]>".encode() + data
    # Text re-encoded in latin-1 where it said utf-8, or the other way round.
    try:
        return data.decode("utf-8").encode("latin-1")
    except UnicodeError:
        return data.decode("latin-1").encode("utf-8")


def outside_document(directory):
    """A file the documents name as an external entity, DTD and parameter entity: had a reader loaded
    it, its entity, its default attribute and its text would show."""
    path = os.path.join(directory, "outside.dtd")
    with open(path, "w", encoding="ascii") as f:
        f.write('<!ENTITY v "loaded"><!ENTITY ext "loaded"><!ATTLIST table name CDATA "X">'
                '<!ATTLIST Node guid CDATA "aaaa1111">')
    return "file://" + path
