#pragma once

#include "screen/ScreenPage.h"

namespace kesh
{
class ScreenBuffers;

/** Draws one list row of a keyboard page with its text's top at y: label, optional value column,
    the "*" of the current row, and the inverse highlight bar of the selected row. */
void drawListRow (const ScreenPage& page, ScreenBuffers& raster, int row, int y);
} // namespace kesh
