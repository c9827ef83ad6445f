#include "kalvos/version.hpp"
