// The program variants of the worker-run analyses, a row each. The build makes each row's module
// kalvos.external.<word> and its stub (programs.cmake reads the rows, one to a line as written here),
// and the tests take the variants from here: a new program is a new row.
#pragma once

#include "analyses/program_analysis.hpp"

namespace kalvos::analyses {

inline constexpr Program kPrograms[] = {
    // word, class name, script kind, example script (null: the executable runner), two inputs
    {"calcora", "CalcoraAnalysis", "a calcora script", nullptr, true},
    {"steelo", "SteeloAnalysis", "a steelo-python script", "run_steelo.py", false},
    {"soilix", "SoilixAnalysis", "a soilix-python script", "run_soilix.py", false},
    {"strandix", "StrandixAnalysis", "a Strandix-python script", "run_strandix.py", false},
    {"bimora", "BimoraAnalysis", "a bimora-python script", "run_bimora.py", true},
    {"towera", "ToweraAnalysis", "a Towera-python script", "run_towera.py", false},
};

}  // namespace kalvos::analyses
