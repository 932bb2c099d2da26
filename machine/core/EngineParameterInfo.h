#pragma once

#include <cstdint>

namespace kesh
{
/** Descriptor of one engine parameter. kind: 0 continuous, 1 toggle, n >= 2 a choice of n texts. */
struct EngineParameterInfo
{
    const char* id = "";
    const char* name = "";
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    int32_t kind = 0;
    const char* unit = "";
    const char* const* choices = nullptr; // kind texts, null when kind < 2
};
} // namespace kesh
