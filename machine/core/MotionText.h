#pragma once

#include "machine/core/MotionModel.h"

#include <string>

namespace kesh
{
/** The model as one line of numbers (the "motion" attribute of the plug-in state). The leading
    version digit 1..5 is the lowest whose sections hold everything that differs from the
    defaults. Numbers are written locale-independently and read back exactly. */
std::string writeMotionText (const MotionModel& model);

/** Reads a motion text into a fresh default model, makes its values safe and, only when the
    whole text was read, copies it into out. On failure out is left untouched. */
bool parseMotionText (const std::string& text, MotionModel& out);
} // namespace kesh
