/*
 * Maps the machine's SETUP entries to control numbers and works out the order they are listed in,
 * the text each shows and how a press steps its parameter. The constructor builds
 * setupControlIndices once from the definition's extra parameters. Every later lookup turns
 * control k in 1..n into extraParams[setupControlIndices[k - 1]]. Control 0 reads and writes
 * "blowup", n + 1 reads and writes "output", and -1 is passed through only for the editor to
 * handle.
 */
#include "machine/SetupControls.h"

#include "machine/ParameterLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace kesh
{
SetupControls::SetupControls (const MachineDefinition& d, const juce::AudioProcessorValueTreeState& tree,
                              const ParameterCache& values)
    : definition (d), parameters (tree), cache (values)
{
    // Keeps the definition's order of the extra parameters that are not hidden. A hidden one
    // shifts the ones after it down one control number.
    for (size_t k = 0; k < definition.extraParams.size(); ++k)
        if (! definition.setupHiddenIds.contains (definition.extraParams[k].id))
            setupControlIndices.push_back ((int) k);
}

int SetupControls::getNumSetupControls() const
{
    const bool output = definition.outputParamId != nullptr && definition.outputSetupControl;
    // Example: three visible extras plus OUTPUT give 1 + 3 + 1 = 5 controls, numbered 0..4.
    return 1 + (int) setupControlIndices.size() + (output ? 1 : 0);
}

int SetupControls::setupControlFor (const juce::String& id) const
{
    if (id == "friction")
        return -1;
    if (id == "blowup")
        return 0;
    for (size_t j = 0; j < setupControlIndices.size(); ++j)
        if (definition.extraParams[(size_t) setupControlIndices[j]].id == id)
            return (int) j + 1;
    // -2 marks an id that names no control. Callers drop anything below -1.
    return -2;
}

std::vector<int> SetupControls::getSetupTopControls() const
{
    std::vector<int> top;
    for (const auto& id : definition.setupTopIds)
        if (const int control = setupControlFor (id); control >= 0)
            top.push_back (control);
    return top;
}

std::vector<int> SetupControls::getSetupControlOrder() const
{
    const int count = getNumSetupControls();
    // With neither list set, the order is the friction entry followed by every control ascending.
    if (definition.setupTopIds.isEmpty() && definition.setupOrderIds.isEmpty())
    {
        std::vector<int> order { -1 };
        for (int c = 0; c < count; ++c)
            order.push_back (c);
        return order;
    }

    const auto top = getSetupTopControls();
    auto contains = [] (const std::vector<int>& list, int v) {
        return std::find (list.begin(), list.end(), v) != list.end();
    };
    std::vector<int> order;
    for (const auto& id : definition.setupOrderIds)
    {
        const int control = setupControlFor (id);
        // Unknown ids, repeats and controls already in the top group are skipped, so each control
        // appears once across both groups.
        if (control < -1 || contains (order, control) || contains (top, control))
            continue;
        order.push_back (control);
    }
    // The friction entry leads the list unless the definition placed it in the order or the top
    // group.
    if (! contains (order, -1) && ! contains (top, -1))
        order.insert (order.begin(), -1);
    for (int c = 0; c < count; ++c)
        if (! contains (order, c) && ! contains (top, c))
            order.push_back (c);
    return order;
}

juce::RangedAudioParameter* SetupControls::setupParameter (int control) const
{
    const int n = (int) setupControlIndices.size();
    if (control == 0)
        return parameters.getParameter ("blowup");
    if (control >= 1 && control <= n)
        return parameters.getParameter (definition.extraParams[(size_t) setupControlIndices[(size_t) control - 1]].id);
    // n + 1 counts as OUTPUT only when getNumSetupControls includes it. Otherwise the control is
    // out of range and gets null.
    if (control == n + 1 && control < getNumSetupControls())
        return parameters.getParameter ("output");
    return nullptr;
}

std::string SetupControls::getSetupControlText (int control) const
{
    const int n = (int) setupControlIndices.size();
    if (control < 0 || control >= getNumSetupControls())
        return {};

    if (control == 0)
        return std::string ("BLOW UP: ")
            + (cache.blowUpValue != nullptr && cache.blowUpValue->load() >= 0.5f ? "ON" : "OFF");

    if (control == n + 1)
    {
        const float v = cache.outputValue != nullptr ? cache.outputValue->load() : 0.0f;
        char number[32] = {};
        const auto result =
            std::to_chars (number, number + sizeof (number) - 1, (double) v, std::chars_format::fixed, 1);
        *result.ptr = '\0';
        return std::string ("OUTPUT: ") + (v >= 0.0f ? "+" : "") + number + " DB";
    }

    const auto& spec = definition.extraParams[(size_t) setupControlIndices[(size_t) control - 1]];
    const auto* param = parameters.getParameter (spec.id);
    // Without a registered parameter, the spec's default value is shown.
    const float v = param != nullptr ? param->convertFrom0to1 (param->getValue()) : spec.defaultValue;
    std::string text = spec.name.toUpperCase().toStdString() + ": ";

    if (! spec.choices.isEmpty())
        return text
            + spec.choices[juce::jlimit (0, spec.choices.size() - 1, roundToIndex (v))].toUpperCase().toStdString();
    if (spec.isToggle)
        return text
            + (v >= 0.5f ? (spec.onText.isNotEmpty() ? spec.onText.toStdString() : std::string ("ON"))
                         : std::string ("OFF"));
    // For such parameters the minimum value is shown as the word TYPE instead of a number. The
    // 1e-6 tolerance absorbs the float error from the 0..1 conversion.
    if (spec.minimumIsType && v <= spec.min + 1.0e-6f)
        return text + "TYPE";

    std::ostringstream number;
    number.imbue (std::locale::classic());
    // Narrow ranges (less than 10 wide) get two decimals. Wider ones use the stream's default
    // formatting. The classic locale keeps the decimal point a dot.
    if (spec.max - spec.min < 10.0f)
        number << std::fixed << std::setprecision (2) << v;
    else
        number << v;
    text += number.str();
    if (spec.unit.isNotEmpty())
        text += " " + spec.unit.toUpperCase().toStdString();
    return text;
}

void SetupControls::stepSetupControl (int control)
{
    auto* param = setupParameter (control);
    if (param == nullptr)
        return;

    const int n = (int) setupControlIndices.size();
    float next = 0.0f;
    if (control == n + 1)
    {
        static constexpr float levels[] = { 0.0f, 3.0f, 6.0f, -6.0f, -3.0f };
        const float current = param->convertFrom0to1 (param->getValue());
        int at = 0;
        for (int i = 0; i < 5; ++i)
            if (std::abs (current - levels[i]) <= 0.05f)
                at = i;
        // OUTPUT cycles 0, +3, +6, -6, -3 dB and back to 0. A current value more than 0.05 dB from
        // every level counts as 0, so the next press gives +3.
        next = param->convertTo0to1 (levels[(at + 1) % 5]);
    }
    else
    {
        const ExtraParamSpec* spec =
            control >= 1 ? &definition.extraParams[(size_t) setupControlIndices[(size_t) control - 1]] : nullptr;
        const float value = param->getValue();
        // When control is 0, spec is null and is never dereferenced, because the first test
        // already holds.
        if (control == 0 || spec->isToggle)
        {
            next = value >= 0.5f ? 0.0f : 1.0f;
        }
        else if (! spec->choices.isEmpty())
        {
            const int m = spec->choices.size();
            // Choice parameters advance one index and wrap to the first after the last.
            const int index = (roundToIndex (param->convertFrom0to1 (value)) + 1) % m;
            next = param->convertTo0to1 ((float) index);
        }
        else
        {
            const int s = (int) std::floor (value * 5.0f + 0.0001f) + 1;
            // Continuous parameters step in fifths of the normalised range, wrapping to 0 after 1.
            // Example: 0.43 gives floor(2.1501) + 1 = 3, so 0.6. Then 1.0 gives 6, which wraps to
            // 0. The 0.0001 keeps an exact fifth from rounding down to the one below.
            next = s > 5 ? 0.0f : (float) s / 5.0f;
        }
    }

    // Wrapping the change in a gesture lets the host record the press as one edit.
    param->beginChangeGesture();
    param->setValueNotifyingHost (next);
    param->endChangeGesture();
}

} // namespace kesh
