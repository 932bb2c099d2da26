#include "screen/ScreenPageRows.h"

#include "screen/ScreenBuffers.h"
#include "screen/ScreenText.h"

namespace kesh
{
namespace
{
// The inverse highlight cuts text out of the bar. Instead of drawing into blank full-size masks,
// the glyph cells of the block font are visited directly: the same cells, no allocation.
void setTextCells (ScreenBuffers& raster, const std::string& text, int x, int y, int top, float value)
{
    visitTextCells (text, x, y, false, false, false, [&] (int cx, int cy) {
        if (cx >= 14 && cx <= 242 && cy >= top && cy <= top + 6 && cy >= 0 && cy < ScreenBuffers::height)
            raster.intensity[static_cast<size_t> (cy * ScreenBuffers::width + cx)] = value;
    });
}
} // namespace

void drawListRow (const ScreenPage& page, ScreenBuffers& raster, int row, int y)
{
    if (row < 0 || row >= page.rowCount())
        return;
    const std::string label = fitScreenText (page.rows[static_cast<size_t> (row)], 33);
    const std::string value = page.layout == 1 ? fitScreenText (page.rowText (row), 26) : std::string();
    const bool inert = page.isRowInert (row);
    const bool highlighted = row == page.selected && ! inert;
    const bool marked = row == page.currentRow;

    if (highlighted)
    {
        raster.raiseRect (14, y - 2, 242, y + 8, 0.78f);
        if (marked)
            raster.drawText ("*", 17, y, 1.0f, false, false);
        if (! value.empty())
            setTextCells (raster, value, 68, y, y, 0.42f);
        setTextCells (raster, label, 26, y, y, 0.0f);
        if (marked)
            setTextCells (raster, "*", 17, y, y, 0.0f);
        return;
    }

    if (marked)
        raster.drawText ("*", 17, y, 1.0f, false, false);
    raster.drawText (label, 26, y, inert ? 0.4f : 0.9f, false, false);
    if (! value.empty())
        raster.drawText (value, 68, y, 0.34f, false, false);
}
} // namespace kesh
