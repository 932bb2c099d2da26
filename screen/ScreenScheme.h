/*
 * A fixed table of twelve named colour schemes and a lookup that maps any integer onto one of its
 * rows. Each row gives the colour of lit cells, two accent colours and the colour of the unlit
 * background. The lookup is constexpr, so a constant index resolves at compile time. An index
 * outside the table falls back to the first row instead of reading past the end.
 */
#pragma once

namespace kesh
{
/** Linear-ish RGB triple, each channel 0..1. */
struct SchemeColour
{
    float r, g, b;
};

/** One row of the screen's colour-scheme table. */
struct ScreenScheme
{
    const char* name;
    SchemeColour phosphor; // colour of lit cells
    SchemeColour accentA;  // carried with the scheme, not drawn by the screen
    SchemeColour accentB;
    SchemeColour background; // the unlit screen
};

// The table's initialiser must match this count. One row too many fails to compile. Too few leaves
// the trailing rows value-initialised, with a null name and all-zero colours.
inline constexpr int screenSchemeCount = 12;

// Row order is index order: screenSchemeAt(i) returns row i, so inserting or reordering rows
// changes which scheme a stored index selects.
inline constexpr ScreenScheme screenSchemeTable[screenSchemeCount] = {
    { "Amber",
      { 1.0f, 0.639f, 0.141f },
      { 1.0f, 0.275f, 0.176f },
      { 0.471f, 0.784f, 1.0f },
      { 0.078f, 0.047f, 0.012f } },
    { "Red", { 1.0f, 0.227f, 0.149f }, { 1.0f, 0.839f, 0.588f }, { 0.431f, 0.784f, 1.0f }, { 0.086f, 0.031f, 0.024f } },
    { "Teal",
      { 0.373f, 0.949f, 0.816f },
      { 1.0f, 0.431f, 0.353f },
      { 0.471f, 0.667f, 1.0f },
      { 0.043f, 0.082f, 0.071f } },
    { "Green", { 0.22f, 1.0f, 0.36f }, { 1.0f, 0.431f, 0.353f }, { 0.471f, 0.667f, 1.0f }, { 0.031f, 0.071f, 0.035f } },
    { "White", { 0.93f, 0.96f, 1.0f }, { 1.0f, 0.431f, 0.353f }, { 0.471f, 0.784f, 1.0f }, { 0.055f, 0.059f, 0.067f } },
    { "Ombrel Teal",
      { 0.212f, 0.902f, 0.769f },
      { 1.0f, 0.431f, 0.353f },
      { 0.471f, 0.667f, 1.0f },
      { 0.035f, 0.078f, 0.067f } },
    { "Quivra White",
      { 0.91f, 0.933f, 1.0f },
      { 1.0f, 0.431f, 0.353f },
      { 0.471f, 0.784f, 1.0f },
      { 0.055f, 0.059f, 0.071f } },
    { "Sarrow Violet",
      { 0.69f, 0.486f, 1.0f },
      { 1.0f, 0.549f, 0.353f },
      { 0.431f, 0.902f, 0.851f },
      { 0.051f, 0.035f, 0.078f } },
    { "Plenth Rose",
      { 1.0f, 0.31f, 0.604f },
      { 1.0f, 0.839f, 0.588f },
      { 0.471f, 0.784f, 1.0f },
      { 0.082f, 0.027f, 0.051f } },
    { "Drask Lime",
      { 0.831f, 0.949f, 0.227f },
      { 1.0f, 0.431f, 0.353f },
      { 0.471f, 0.667f, 1.0f },
      { 0.059f, 0.071f, 0.02f } },
    { "Umbrix Green",
      { 0.361f, 1.0f, 0.478f },
      { 1.0f, 0.431f, 0.353f },
      { 0.471f, 0.667f, 1.0f },
      { 0.031f, 0.075f, 0.039f } },
    { "Hallwick Blue",
      { 0.353f, 0.659f, 1.0f },
      { 1.0f, 0.431f, 0.353f },
      { 0.627f, 0.922f, 0.235f },
      { 0.024f, 0.043f, 0.075f } },
};

/** The scheme of an index; anything outside 0..11 (compared as unsigned) reads as scheme 0. */
inline constexpr const ScreenScheme& screenSchemeAt (int index)
{
    // The unsigned cast turns a negative index into a huge value, so one comparison rejects
    // negatives and values of 12 or more alike. Both -1 and 12 select row 0, while 11 selects the
    // last row.
    return screenSchemeTable[static_cast<unsigned> (index) < static_cast<unsigned> (screenSchemeCount) ? index : 0];
}
} // namespace kesh
