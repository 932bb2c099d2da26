#pragma once

namespace kesh
{
/** The bytes of a compiled-in panel picture by its name (e.g. "case_on_2x_jpg") and their count in
    size; null and size 0 for a null or empty name or a name that matches no picture. */
const char* getNamedResource (const char* name, int& size);
} // namespace kesh
