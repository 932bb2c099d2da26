#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace kesh
{
/**
    Host change gestures held open around one edit of several parameters: each parameter added begins
    its gesture, and all of them end, in the order they began, when this goes out of scope. A host
    then records the whole edit as one automation gesture and one undo step. Absent parameters are
    skipped, and a parameter already held is not begun again, so an edit may add what it touches as
    it goes (a drag, event by event).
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
            if (parameter != nullptr && ! holds (parameter))
            {
                parameter->beginChangeGesture();
                open.push_back (parameter);
            }
    }

    bool holds (const juce::RangedAudioParameter* parameter) const
    {
        return std::find (open.begin(), open.end(), parameter) != open.end();
    }

private:
    std::vector<juce::RangedAudioParameter*> open;
};
} // namespace kesh
