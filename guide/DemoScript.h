#pragma once

#include <string>
#include <vector>

namespace kesh
{
/** One timed action of the demonstration; times count from the start of the run. */
struct DemoStep
{
    double time = 0.0;
    std::string action;
    std::vector<double> args;
    std::string text;
};

/** A chapter of the demonstration: a card text and the steps that play under it. */
struct DemoChapter
{
    double start = 0.0;
    std::string caption;
    std::vector<DemoStep> steps;
    std::string placement;
};

/** The demonstration script. No chapters means the machine has no demonstration. */
struct DemoScript
{
    std::vector<DemoChapter> chapters;
    double length = 0.0;
    std::string endTitle;
    std::string endHint;
};
} // namespace kesh
