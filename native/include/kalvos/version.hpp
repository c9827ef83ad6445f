// Shared native code of the kit.
#pragma once
namespace kalvos {
inline constexpr const char* kVersion = "0.1.0";
}
