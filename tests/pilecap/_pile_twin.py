"""The pile output parsers as their behaviour is written: the same class tree and names, each method
reading the class's patterns with Python's re, the tables made with shlex and pandas. Where the kit
makes a choice of its own, the twin makes it too, said where it is made:
- a header value loses the carriage return a CR LF file leaves at its end (the version, the model name);
- the version-17 tension tables are read from the dump text with its line ends made line feeds;
- the kit's own table-block pattern takes the end of the text as the closing line's line break.
Module globals (shlex, pd, _to_numeric) are read when a step runs, so a test can replace them."""
import re
import shlex

import pandas as pd

from kalvos.errors import ParsingError

BR = r"(?:\r\n|\n|\r)"


def compiled(text, flags=0):
    return re.compile(text.replace("BR", BR), flags)


def _to_numeric(x):
    try:
        return pd.to_numeric(x)
    except Exception:  # noqa: BLE001 - any ordinary failure leaves the column as it is
        return x


def same_pattern(pattern, own):
    """Whether `pattern` is the kit's own pattern or one compiled again from its text and flags."""
    return pattern is own or (type(pattern) is type(own) and type(pattern.pattern) is str
                              and pattern.pattern == own.pattern and pattern.flags == own.flags)


def without_cr(value):
    return value[:-1] if isinstance(value, str) and value.endswith("\r") else value


def line_feeds(text):
    return text.replace("\r\n", "\n").replace("\r", "\n")


class OutputFileParser:
    _VERSION_PATTERN = compiled(r"\[VERSION EXTERNALS\]BRPilecapCalc.dll=(?P<version>.*)BR\[END OF VERSION EXTERNALS\]")
    _MODEL_PATTERN = compiled(r"\[MODEL\]BR(?P<model_type>\d) : Model = (?P<model_type_name>.*)BR\[END OF MODEL\]")
    _CALCULATION_TYPE_PATTERN = compiled(
        r"\[CALCULATIONTYPE\]BR\s+(?P<main_calculation_type>\d) : Main calculationtype( = )?BR"
        r"\s+(?P<sub_calculation_type>\d) : Sub calculationtype( = )?BR\[END OF CALCULATIONTYPE\]")
    _OUTPUT_PATTERN = compiled(
        r"\[END OF INPUT DATA\]BR\[DUMPFILE( OUTPUT)?\]BR(?P<data>.*?)BR\[END OF DUMPFILE( OUTPUT)?\]", re.DOTALL)

    def __new__(cls, fod_file):
        if cls is not OutputFileParser:
            return object.__new__(cls)
        fod_string = fod_file.getvalue()
        version_search = cls._VERSION_PATTERN.search(fod_string)
        if version_search is None:
            raise ParsingError("Could not extract version number ([VERSION EXTERNALS]) from the output file.")
        model_type_search = cls._MODEL_PATTERN.search(fod_string)
        if model_type_search is None:
            raise ParsingError("Could not extract model-type ([MODEL]) from the output file.")
        calculation_type_search = cls._CALCULATION_TYPE_PATTERN.search(fod_string)
        if calculation_type_search is None:
            raise ParsingError("Could not extract calculation-type ([CALCULATIONTYPE]) from the output file.")
        major_version = without_cr(version_search.group("version")).split(".")[0]
        model_type = model_type_search.group("model_type")
        calculation_type = calculation_type_search.group("main_calculation_type")
        parser_class = None
        if major_version == "17":
            if calculation_type == "1":
                parser_class = _VerificationParserV17
            elif model_type == "0":
                parser_class = _PreliminaryBearingParserV17
            elif model_type == "1":
                parser_class = _PreliminaryTensionParserV17
        elif major_version == "19":
            if calculation_type == "1":
                parser_class = _VerificationParserV19
            elif model_type == "0":
                parser_class = _PreliminaryBearingParserV19
            elif model_type == "1":
                parser_class = _PreliminaryTensionParserV19
        if parser_class is None:
            model_type_name = without_cr(model_type_search.group("model_type_name"))
            raise ParsingError(f"Parser for model type '{model_type}: {model_type_name}' is not (yet) implemented "
                               f"for version {major_version}.")
        return object.__new__(parser_class)

    def __init__(self, fod_file):
        output_search = self._OUTPUT_PATTERN.search(fod_file.getvalue())
        if output_search is None:
            raise ParsingError("Could not extract output ([DUMPFILE OUTPUT]) from the output file.")
        self._raw_results = output_search.group("data")

    @property
    def raw_results(self):
        return self._raw_results

    @property
    def calculation_parameters(self):
        return None

    def results(self, as_pandas=True):
        return None


class _ParserV19:
    _DATAFRAME_PATTERN = compiled(
        r"\[(?P<name>.*?)\]BR\[TABLE\]BR\[COLUMN INDICATION\]BR(?P<columns>.*?)BR\[END OF COLUMN INDICATION\]BR"
        r"\[DATA\]BR(?P<data>.*?)BR\[END OF DATA\]BR\[END OF TABLE\]BR\[END OF (?P=name)\]BR", re.DOTALL)

    @classmethod
    def _parse_tables(cls, string, as_pandas=True):
        tables = {}
        pattern = cls._DATAFRAME_PATTERN
        if same_pattern(pattern, _ParserV19._DATAFRAME_PATTERN) and isinstance(string, str) \
                and not string.endswith(("\n", "\r")):
            string += "\n"  # the kit's choice: the end of the text ends the closing line
        for match in pattern.finditer(string):
            rows = [shlex.split(line, posix=False) for line in match.group("data").splitlines()]
            frame = pd.DataFrame(rows, columns=match.group("columns").splitlines()).apply(_to_numeric)
            tables[match.group("name")] = frame if as_pandas else frame.to_dict()
        return tables


class _PreliminaryBearingParserV17(OutputFileParser):
    _CALCULATION_PARAMETERS_PATTERN = compiled(
        r"\[CALCULATION PARAMETERS BEARING PILES EC 7 \]BR(?P<data>.*?)BR"
        r"\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\]", re.DOTALL)

    @property
    def calculation_parameters(self):
        calculation_parameters_search = self._CALCULATION_PARAMETERS_PATTERN.search(self._raw_results)
        if calculation_parameters_search is None:
            raise ParsingError("Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7 ]) "
                               "from the output file.")
        ksi3, ksi4, gamma_b, gamma_s, is_ksi3 = calculation_parameters_search.group("data").splitlines()
        return {"Ksi3Used": float(ksi3), "Ksi4Used": float(ksi4), "GammaBUsed": float(gamma_b),
                "GammaSUsed": float(gamma_s), "IsKsi3Used": is_ksi3 == "1"}

    def results(self, as_pandas=True):
        raise ParsingError("'results' for parser of model type 'Bearing Piles', calculation type 'Preliminary "
                           "Design'is not (yet) implemented for version v17.")


DATA = (r"(^(?P<cpt_name>(.+))BR)?^(?P<pile_type>(.+))BR^\s+PILE GROUP (?P<pile_group>\d+)BR"
        r"^\s+\d+ : Number of piles in groupBR^(?P<piles>(^\s+\d+BR)*)^\s+\d+ : Number of data rowsBR"
        r"^(?P<columns>(.+))BR(?P<frame>(^(.+)BR)+)^BR(^(?P<extra_data>(.+))BRBR)?").replace("BR", BR)


class _PreliminaryTensionParserV17(OutputFileParser):
    _DATA_PATTERN = re.compile(DATA, re.MULTILINE)
    _RESULTS_PATTERN = compiled(r"^\[(?P<name>.+)\]BR(?P<data>(" + DATA + r")+)^\[END OF (?P=name)\]", re.MULTILINE)
    _CALCULATION_PARAMETERS_PATTERN = compiled(
        r"\[CALCULATION PARAMETERS TENSION PILES\]BR(?P<data>.*?)BR\[END OF CALCULATION PARAMETERS TENSION PILES\]",
        re.DOTALL)

    @property
    def calculation_parameters(self):
        calculation_parameters_search = self._CALCULATION_PARAMETERS_PATTERN.search(self._raw_results)
        if calculation_parameters_search is None:
            raise ParsingError("Could not extract calculation parameters ([CALCULATION PARAMETERS TENSION PILES]) "
                               "from the output file.")
        parameters = {}
        for line in calculation_parameters_search.group("data").splitlines():
            value, name = line.split(" : ")
            parameters[name] = float(value)
        return parameters

    def results(self, as_pandas=True):
        results = {"pile_groups": [], "data": {}}
        # the kit's choice: the tables are read from the text with its line ends made line feeds
        data_string = self._CALCULATION_PARAMETERS_PATTERN.sub("", line_feeds(self._raw_results))
        for result in self._RESULTS_PATTERN.finditer(data_string):
            table_results = {}
            for table in self._DATA_PATTERN.finditer(result.group("data")):
                piles = [int(pile) for pile in table.group("piles").splitlines()]
                pile_group_index = int(table.group("pile_group")) - 1
                try:
                    results["pile_groups"][pile_group_index] = piles
                except IndexError:
                    results["pile_groups"].append(piles)
                rows = [line.split() for line in table.group("frame").splitlines()]
                frame = pd.DataFrame(rows, columns=table.group("columns").split()).apply(_to_numeric)
                frame = frame if as_pandas else frame.to_dict()
                cpt_name = table.group("cpt_name")
                cpt_results = table_results if cpt_name is None else table_results.setdefault(cpt_name, {})
                cpt_results.setdefault(table.group("pile_type"), []).append(frame)
            results["data"][result.group("name")] = table_results
        return results


class _VerificationParserV17(OutputFileParser):
    def __init__(self, fod_file):
        raise ParsingError("Parser for calculation type 'Verification' is not (yet) implemented for version v17.")


class _PreliminaryBearingParserV19(OutputFileParser, _ParserV19):
    def __init__(self, fod_file):
        raise ParsingError("Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not "
                           "(yet)implemented for version v19.")


class _PreliminaryTensionParserV19(_PreliminaryTensionParserV17, _ParserV19):
    def results(self, as_pandas=True):
        return self._parse_tables(self._raw_results, as_pandas)


class _VerificationParserV19(OutputFileParser, _ParserV19):
    _CALCULATION_PARAMETERS_PATTERN = compiled(
        r"\[CALCULATION PARAMETERS BEARING PILES EC 7\]BR(?P<data>.*?)BR"
        r"\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\]", re.DOTALL)

    @property
    def calculation_parameters(self):
        calculation_parameters_search = self._CALCULATION_PARAMETERS_PATTERN.search(self._raw_results)
        if calculation_parameters_search is None:
            raise ParsingError("Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7]) "
                               "from the output file.")
        ksi3, ksi4, gamma_b, gamma_s, is_ksi = calculation_parameters_search.group("data").splitlines()
        (k1, v1), (k2, v2), (k3, v3), (k4, v4), (k5, v5) = [
            line.split(" = ") for line in (ksi3, ksi4, gamma_b, gamma_s, is_ksi)]
        parameters = {}
        for key, value in ((k1, v1), (k2, v2), (k3, v3), (k4, v4)):
            parameters[key] = float(value)
        parameters[k5] = v5 == "1"
        return parameters

    def results(self, as_pandas=True):
        return self._parse_tables(self._raw_results, as_pandas)


CLASSES = ["OutputFileParser", "_ParserV19", "_PreliminaryBearingParserV17", "_PreliminaryTensionParserV17",
           "_VerificationParserV17", "_PreliminaryBearingParserV19", "_PreliminaryTensionParserV19",
           "_VerificationParserV19"]
