#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kesh
{
/** A parameter's plain value as the host sees it: its normalised value clamped to 0..1, converted with
    its range and snapped to its legal values; 0 when the parameter is absent. */
inline double plainValue (const juce::RangedAudioParameter* p)
{
    if (p == nullptr)
        return 0.0;
    const float normalised = juce::jlimit (0.0f, 1.0f, p->getValue());
    return (double) p->getNormalisableRange().snapToLegalValue (p->convertFrom0to1 (normalised));
}

/** The plain value converted from the normalised value without snapping; 0 when absent. */
inline double unsnappedPlainValue (const juce::RangedAudioParameter* p)
{
    return p != nullptr ? (double) p->convertFrom0to1 (p->getValue()) : 0.0;
}

/** Sets a plain value: snapped to the legal values, converted to 0..1 with the range and set with
    notification. The caller brackets it with a change gesture where one belongs. */
inline void setPlainValue (juce::RangedAudioParameter& p, double value)
{
    const float plain = p.getNormalisableRange().snapToLegalValue ((float) value);
    p.setValueNotifyingHost (p.convertTo0to1 (plain));
}

/** Sets a plain value inside its own change gesture; nothing when the parameter is absent. */
inline void setPlainValueInGesture (juce::RangedAudioParameter* p, double value)
{
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    setPlainValue (*p, value);
    p->endChangeGesture();
}
} // namespace kesh
