#include "resources/PanelResources.h"

#include <cstdint>
#include <cstring>

// The panel pictures under resources/images/ are assembled into the read-only data as they are
// (the assembler's .incbin), so the build copies bytes instead of compiling large arrays.
// HALLWICK_PANEL_IMAGES_DIR is set for this file by cmake/PanelImages.cmake, which also makes the
// object depend on the pictures.

#ifndef HALLWICK_PANEL_IMAGES_DIR
#error "HALLWICK_PANEL_IMAGES_DIR must name the folder of the panel pictures"
#endif

#define HALLWICK_EMBED(symbol, file)                                        \
    __asm__(".pushsection .rodata.hallwick_panel,\"a\",@progbits\n"         \
            ".balign 16\n"                                                  \
            ".globl " #symbol "\n"                                          \
            ".hidden " #symbol "\n" #symbol ":\n"                           \
            ".incbin \"" HALLWICK_PANEL_IMAGES_DIR "/" file "\"\n"          \
            ".globl " #symbol "_end\n"                                      \
            ".hidden " #symbol "_end\n" #symbol "_end:\n"                   \
            ".popsection\n");                                               \
    extern "C" __attribute__ ((visibility ("hidden"))) const char symbol[]; \
    extern "C" __attribute__ ((visibility ("hidden"))) const char symbol##_end[];

HALLWICK_EMBED (hallwick_case_on_2x_jpg, "case_on_2x.jpg")
HALLWICK_EMBED (hallwick_case_off_2x_jpg, "case_off_2x.jpg")
HALLWICK_EMBED (hallwick_case_on_1x_jpg, "case_on_1x.jpg")
HALLWICK_EMBED (hallwick_case_off_1x_jpg, "case_off_1x.jpg")
HALLWICK_EMBED (hallwick_glass_2x_png, "glass_2x.png")
HALLWICK_EMBED (hallwick_mask_2x_png, "mask_2x.png")
HALLWICK_EMBED (hallwick_slider_knob_2x_png, "slider_knob_2x.png")
HALLWICK_EMBED (hallwick_eq_down_on_2x_png, "eq_down_on_2x.png")
HALLWICK_EMBED (hallwick_eq_down_off_2x_png, "eq_down_off_2x.png")
HALLWICK_EMBED (hallwick_slot_empty_2x_png, "slot_empty_2x.png")

namespace kesh
{
namespace
{
struct Entry
{
    const char* name;
    const char* begin;
    const char* end;
};

const Entry entries[] = {
    { "case_on_2x_jpg", hallwick_case_on_2x_jpg, hallwick_case_on_2x_jpg_end },
    { "case_off_2x_jpg", hallwick_case_off_2x_jpg, hallwick_case_off_2x_jpg_end },
    { "case_on_1x_jpg", hallwick_case_on_1x_jpg, hallwick_case_on_1x_jpg_end },
    { "case_off_1x_jpg", hallwick_case_off_1x_jpg, hallwick_case_off_1x_jpg_end },
    { "glass_2x_png", hallwick_glass_2x_png, hallwick_glass_2x_png_end },
    { "mask_2x_png", hallwick_mask_2x_png, hallwick_mask_2x_png_end },
    { "slider_knob_2x_png", hallwick_slider_knob_2x_png, hallwick_slider_knob_2x_png_end },
    { "eq_down_on_2x_png", hallwick_eq_down_on_2x_png, hallwick_eq_down_on_2x_png_end },
    { "eq_down_off_2x_png", hallwick_eq_down_off_2x_png, hallwick_eq_down_off_2x_png_end },
    { "slot_empty_2x_png", hallwick_slot_empty_2x_png, hallwick_slot_empty_2x_png_end },
};

/** h = h * 31 + c over the name's bytes, c as a signed char, wrapping in 32 bits. */
uint32_t nameHash (const char* name)
{
    uint32_t h = 0;
    for (const char* c = name; *c != 0; ++c)
        h = h * 31u + static_cast<uint32_t> (static_cast<int32_t> (static_cast<signed char> (*c)));
    return h;
}
} // namespace

const char* getNamedResource (const char* name, int& size)
{
    size = 0;
    if (name == nullptr || *name == 0)
        return nullptr;
    // The hash is a quick first test; only the entry's own name matches, so a different name whose
    // hash collides with a table name's finds nothing.
    const uint32_t hash = nameHash (name);
    for (const Entry& e : entries)
        if (nameHash (e.name) == hash && std::strcmp (e.name, name) == 0)
        {
            size = static_cast<int> (e.end - e.begin);
            return e.begin;
        }
    return nullptr;
}
} // namespace kesh
