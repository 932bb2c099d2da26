#pragma once

namespace kesh
{
/**
    Where the echoes lie on the 256 x 184 cell screen. An echo's place x (0..1, its delay, left to
    right) spans the cells 26..238 and its height (0..1, its repeats) the cells 157 (bottom) up to
    31. Every conversion between an echo's pose and screen cells goes through here.
*/
struct EchoFieldGeometry
{
    static constexpr double left = 26.0;
    static constexpr double width = 212.0;
    static constexpr double bottom = 157.0;
    static constexpr double height = 126.0;

    /** The cell column of a place x. */
    static constexpr double cellX (double x) { return left + width * x; }
    /** The cell row of a height. */
    static constexpr double cellY (double h) { return bottom - height * h; }
    /** The place at a cell column (not clamped). */
    static constexpr double placeAt (double cx) { return (cx - left) / width; }
    /** The height at a cell row (not clamped). */
    static constexpr double heightAt (double cy) { return (bottom - cy) / height; }
};
} // namespace kesh
