// The binding toolkit: include this in every extension module of the kit.
#pragma once

#include "kt/classes.hpp"
#include "kt/function.hpp"
#include "kt/runtime.hpp"
