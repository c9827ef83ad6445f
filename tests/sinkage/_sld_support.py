"""Settlement output documents for the parser tests and the reference parser: the patterns run with
Python's re and the steps written out as the parser is specified, to compare the kit against."""
import re

DOTALL = re.DOTALL
PATTERNS = {
    "_FILE_NAME_PATTERN": (r"FILENAME\s+: (?P<path>.*)(?:\r\n|\n|\r)", 0),
    "_RESULTS_PATTERN": (r"\[Results\](?:\r\n|\n|\r)(?P<results>.*?)(?:\r\n|\n|\r)\[End of Results\]", DOTALL),
    "_VERTICAL_PATTERN": (r"\[Vertical\](?:\r\n|\n|\r)(?P<results>.*?)(?:\r\n|\n|\r)\[End of Vertical\]", DOTALL),
    "_COORDINATE_PATTERN": (r"(?P<coordinate>.*?)\s+=\s+ (?P<axes>[X|Z])\sco-ordinate", 0),
    "_TIME_SETTLEMENT_PER_LOAD_PATTERN": (
        r"\[Time-Settlement per Load\](?:\r\n|\n|\r)\s*(?P<time_step_count>\d+)\s+=\s+Time\sstep\scount\s*"
        r"(?:\r\n|\n|\r)\s*(?P<load_step_count>\d+)\s+=\s+Load\sstep\scount\s*(?:\r\n|\n|\r)(?P<data>.*?)"
        r"(?:\r\n|\n|\r)\[End of Time-Settlement per Load\]", DOTALL),
    "_DEPTHS_PATTERN": (r"\[Depths\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Depths\](?:\r\n|\n|\r)", DOTALL),
    "_LEAKAGES_PATTERN": (r"\[Leakages\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Leakages\](?:\r\n|\n|\r)",
                          DOTALL),
    "_DRAINED_LAYERS_PATTERN": (
        r"\[Drained Layers\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Drained Layers\](?:\r\n|\n|\r)", DOTALL),
    "_STRESSES_PATTERN": (
        r"\[Stresses\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r)"
        r"\[End of Column Indication\](?:\r\n|\n|\r)\[Stress Data\](?:\r\n|\n|\r)\s*[0-9]+\s+=\s+Depth step count"
        r"(?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Stress Data\](?:\r\n|\n|\r)\[End of Stresses\]", DOTALL),
    "_TIME_DEPENDENT_DATA_PATTERN": (
        r"\[Time-dependent Data\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r)"
        r"\[End of Column Indication\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Time dependent Data\]", DOTALL),
    "_VERTICAL_DATA_AT_TIME": (
        r"\[Vertical Data at Time\](?:\r\n|\n|\r)\s*(?P<time>\d+\.\d+)\s+=\s+Time\sin\sdays(?:\r\n|\n|\r)(?P<data>.*?)"
        r"(?:\r\n|\n|\r)\[End of Vertical Data at Time\]", DOTALL),
    "_RESIDUAL_SETTLEMENTS_PATTERN": (
        r"\[RESIDUAL SETTLEMENTS\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r)"
        r"\[End of Column Indication\](?:\r\n|\n|\r)\[DATA COUNT\](?:\r\n|\n|\r).*?(?:\r\n|\n|\r)\[END OF DATA COUNT\]"
        r"(?:\r\n|\n|\r)\[RESIDUAL SETTLEMENT DATA\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)"
        r"\[END OF RESIDUAL SETTLEMENT DATA\]", DOTALL),
}
P = {name: re.compile(text, flags) for name, (text, flags) in PATTERNS.items()}


class ParsingFailed(Exception):
    pass


class PlainParser:
    """The parser as its behaviour is written: every class method reads the class's patterns when its
    step runs, so a subclass that puts other patterns in place is read with them. The patterns are set
    as class attributes below."""

    def __init__(self, sld_file):
        self._results = self._parse_results(sld_file.getvalue())

    @property
    def raw_results(self):
        return self._results

    @property
    def vertical_results(self):
        return self._parse_verticals(self._results)

    @property
    def residual_times(self):
        return self._parse_residual_settlements(self._results)

    @classmethod
    def _parse_results(cls, sld_file):
        m = cls._RESULTS_PATTERN.search(sld_file)
        if m is not None:
            return m.group(0)
        f = cls._FILE_NAME_PATTERN.search(sld_file)
        name = f.group("path").split("\r")[0].split("\\")[-1] if f is not None else "sld-file"
        raise ParsingFailed(name + " contains no [Results]")

    @classmethod
    def _parse_verticals(cls, results):
        return {i: cls._parse_vertical(m.group(0)) for i, m in enumerate(cls._VERTICAL_PATTERN.finditer(results), 1)}

    @classmethod
    def _parse_residual_settlements(cls, results):
        m = cls._RESIDUAL_SETTLEMENTS_PATTERN.search(results)
        headers, rows = (m.group("headers").splitlines()[1:], m.group("data").splitlines()) if m is not None else ([], [])
        out = {}
        for row in rows:
            values = row.split()
            vertical = out.setdefault(int(values[0]), {})
            for i, h in enumerate(headers, 1):
                vertical.setdefault(h, []).append(float(values[i]))
        return out

    @staticmethod
    def _columns(headers, rows):
        out = {}
        for i, h in enumerate(headers):
            out[h] = [float(r.split()[i]) for r in rows]
        return out

    @classmethod
    def _lines_after_first(cls, pattern, vertical):
        m = pattern.search(vertical)
        return m.group("data").splitlines()[1:] if m is not None else []

    @classmethod
    def _parse_vertical(cls, vertical):
        coordinates = {}
        for m in cls._COORDINATE_PATTERN.finditer(vertical):
            key = m.group("axes").lower()
            coordinates[key] = float(m.group("coordinate"))
        depths = cls._lines_after_first(cls._DEPTHS_PATTERN, vertical)
        leakages = cls._lines_after_first(cls._LEAKAGES_PATTERN, vertical)
        drained = cls._lines_after_first(cls._DRAINED_LAYERS_PATTERN, vertical)
        m = cls._STRESSES_PATTERN.search(vertical)
        stresses = cls._columns(m.group("headers").splitlines(), m.group("data").splitlines()) if m is not None else {}
        per_load = {}
        m = cls._TIME_SETTLEMENT_PER_LOAD_PATTERN.search(vertical)
        if m is not None:
            loads, times = int(m.group("load_step_count")), int(m.group("time_step_count"))
            rows = [[float(v) for v in line.split()] for line in m.group("data").splitlines()]
            columns = list(zip(*rows))
            per_load = {"load_step_count": loads, "time_step_count": times, "time": list(columns[0])}
            for k in range(1, len(columns)):
                per_load[f"load_{k}"] = list(columns[k])
        m = cls._TIME_DEPENDENT_DATA_PATTERN.search(vertical)
        headers, data = (m.group("headers").splitlines(), m.group("data")) if m is not None else ([], "")
        per_time = {}
        for t in cls._VERTICAL_DATA_AT_TIME.finditer(data):
            time = float(t.group("time"))
            per_time[time] = {}
            for i, h in enumerate(headers):
                per_time[time][h] = [float(line.split()[i]) for line in t.group("data").splitlines()]
        return {"coordinates": coordinates, "depths": [float(d) for d in depths],
                "leakages": [float(v) for v in leakages], "drained_layers": [float(v) for v in drained],
                "stresses": stresses, "time_settlement_per_load": per_load, "vertical_data": per_time}


for _name, _pattern in P.items():
    setattr(PlainParser, _name, _pattern)
ref_results = PlainParser._parse_results
ref_verticals = PlainParser._parse_verticals
ref_vertical = PlainParser._parse_vertical
ref_residuals = PlainParser._parse_residual_settlements


def vertical_block(x, times=(0.0, 10.0), depths=(0.0, -1.5, -3.0), rows=3):
    lines = ["[Vertical]", f"     {x:.3f} =  X co-ordinate", "       0.000 =  Z co-ordinate",
             "[Time-Settlement per Load]", f"    {rows} = Time step count", "    2 = Load step count",
             *[f"  {10.0 * r:.3f}  {0.01 * r:.4f}  {0.02 * r:.4f}" for r in range(rows)],
             "[End of Time-Settlement per Load]",
             "[Depths]", f"{len(depths)}", *[f"  {d}" for d in depths], "[End of Depths]",
             "[Leakages]", "1", "0.5", "[End of Leakages]",
             "[Drained Layers]", "1", "0", "[End of Drained Layers]",
             "[Stresses]", "[Column Indication]", "Depth", "Total stress", "[End of Column Indication]",
             "[Stress Data]", f"    {len(depths)} = Depth step count",
             *[f"{d} {10.0 + 18.0 * i:.1f}" for i, d in enumerate(depths)], "[End of Stress Data]", "[End of Stresses]",
             "[Time-dependent Data]", "[Column Indication]", "Depth", "Settlement", "Pore pressure",
             "[End of Column Indication]"]
    for t in times:
        lines += ["[Vertical Data at Time]", f"   {t:.3f} = Time in days",
                  *[f"{d} {0.001 * (i + 1) * (t + 1):.6f} {t * 0.5 + i:.3f}" for i, d in enumerate(depths)],
                  "[End of Vertical Data at Time]"]
    return lines + ["[End of Time dependent Data]", "[End of Vertical]"]


def residual_block(rows):
    return ["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "Settlement",
            "[End of Column Indication]", "[DATA COUNT]", str(len(rows)), "[END OF DATA COUNT]",
            "[RESIDUAL SETTLEMENT DATA]", *rows, "[END OF RESIDUAL SETTLEMENT DATA]"]


def document(verticals=2, newline="\n", residuals=("1 0.0 0.000", "1 10.0 0.012", "2 0.0 0.000"), **block):
    lines = ["[Header]", r"FILENAME    : C:\work\case1.sld", "[End of Header]", "[Results]"]
    for i in range(verticals):
        lines += vertical_block(25.0 * (i + 1), **block)
    lines += residual_block(list(residuals)) + ["[End of Results]", "trailing text"]
    return newline.join(lines) + newline


# Sub-blocks of generated verticals, each line of which may be dropped, repeated or replaced by a
# marker or near miss; blocks opened twice or never closed; the three line breaks, mixed.
SUB_BLOCKS = [
    ["  1.5 =  X co-ordinate", "-2 \t=\t  Z co-ordinate"],
    ["[Time-Settlement per Load]", " 2 = Time step count", "1 = Load step count ", "0 1 2", "1 2 3",
     "[End of Time-Settlement per Load]"],
    ["[Depths]", "2", "1.5", "-3", "[End of Depths]"],
    ["[Leakages]", "1", "0.5", "[End of Leakages]"],
    ["[Drained Layers]", "1", "0", "[End of Drained Layers]"],
    ["[Stresses]", "[Column Indication]", "Depth", "S", "[End of Column Indication]", "[Stress Data]",
     " 2 = Depth step count", "0 1", "2 3", "[End of Stress Data]", "[End of Stresses]"],
    ["[Time-dependent Data]", "[Column Indication]", "D", "[End of Column Indication]", "[Vertical Data at Time]",
     " 10.0 = Time in days", "1", "[End of Vertical Data at Time]", "[End of Time dependent Data]"],
    ["[RESIDUAL SETTLEMENTS]", "[Column Indication]", "Vertical", "Time", "[End of Column Indication]", "[DATA COUNT]",
     "1", "[END OF DATA COUNT]", "[RESIDUAL SETTLEMENT DATA]", "1 0.5", "[END OF RESIDUAL SETTLEMENT DATA]"],
]
NEAR_MISSES = ["", " ", "x", "= Y co-ordinate", "1 = X co-ordinate", "[End of Column Indication]", "[Stresses]",
               "[Vertical Data at Time]", "[End of Depths] ", "10 = Time in days", "\x1c", "[Results]",
               "1.0\u00a0=\u3000 X co-ordinate", "\u20092\u2028=  Z\x85co-ordinate", " 2\u00a0=\u00a0Time\u2000step count",
               "\u205f3 = Depth step count", "\u30001.5\u202f= Time\u1680in days"]


def generated_vertical(rng):
    lines = ["[Vertical]"]
    for _ in range(rng.randint(1, 4)):
        part = list(rng.choice(SUB_BLOCKS))
        for _ in range(rng.choice([0, 0, 1, 2])):
            i = rng.randrange(len(part))
            roll = rng.random()
            if roll < 0.3:
                del part[i]
            elif roll < 0.6:
                part.insert(i, part[i])
            else:
                part[i] = rng.choice(NEAR_MISSES)
        lines += part
    lines.append("[End of Vertical]")
    b = rng.choice(["\n", "\r\n", "\r"])
    return "".join(line + (rng.choice(["\n", "\r\n", "\r"]) if rng.random() < 0.2 else b) for line in lines)
