#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <vector>

namespace kesh
{
/**
    Host change gestures held open around one edit of several parameters: each parameter added begins
    its gesture, and all of them end, in the order they began, when this goes out of scope. A host
    then records the whole edit as one automation gesture and one undo step. Absent parameters are
    skipped.
*/
class ChangeGestures
{
public:
    ChangeGestures() = default;
    ChangeGestures (const ChangeGestures&) = delete;
    ChangeGestures& operator= (const ChangeGestures&) = delete;
    ~ChangeGestures()
    {
        for (auto* parameter : open)
            parameter->endChangeGesture();
    }

    void add (std::initializer_list<juce::RangedAudioParameter*> parameters)
    {
        for (auto* parameter : parameters)
            if (parameter != nullptr)
            {
                parameter->beginChangeGesture();
                open.push_back (parameter);
            }
    }

private:
    std::vector<juce::RangedAudioParameter*> open;
};
} // namespace kesh
