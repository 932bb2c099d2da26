// The tail the processor reports, and how the host hears of a change: rendered through Hallwick's own
// processor with its echo engine.
#include "ParameterAccess.h"

#include "echo/EchoEngine.h"
#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kesh;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Records every change the processor announces, and whether it came on the message thread. */
struct ChangeRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes.push_back (details);
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }
    std::vector<ChangeDetails> changes;
    bool onMessageThread = true;
};

/** Renders `input` (both channels) through the processor in blocks; returns the left output. */
std::vector<float> render (MachineProcessor& p, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += blockSize)
    {
        const int n = (int) std::min<size_t> (blockSize, input.size() - start);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, input[start + (size_t) i]);
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            out[start + (size_t) i] = buffer.getSample (0, i);
    }
    return out;
}

double rms (const std::vector<float>& v, double fromSeconds, double toSeconds)
{
    const size_t from = (size_t) (fromSeconds * rate), to = std::min (v.size(), (size_t) (toSeconds * rate));
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

/** A 10 ms noise burst, then silence up to `seconds`. */
std::vector<float> noiseBurst (double seconds)
{
    std::vector<float> v ((size_t) (seconds * rate), 0.0f);
    juce::Random random (7);
    for (size_t i = 0; i < (size_t) (0.01 * rate); ++i)
        v[i] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
    return v;
}
} // namespace

TEST (TailReport, FullFeedbackReportsTheLongestTailKeepsSoundingAndTellsTheHost)
{
    auto p = createMachineProcessor();
    ChangeRecorder recorder;
    p->addListener (&recorder);
    p->prepareToPlay (rate, blockSize);
    render (*p, std::vector<float> ((size_t) (0.2 * rate), 0.0f));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    recorder.changes.clear();

    // The fresh machine's single echo decays: its tail is that of its repeats, well short of the limit.
    const double decaying = p->getTailLengthSeconds();
    EXPECT_GT (decaying, 0.2);
    EXPECT_LT (decaying, 5.0);

    setPlain (*p, "feedback", 1.0f);
    const auto out = render (*p, noiseBurst (20.0));
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), echo::EchoEngine::maxTailSeconds + 0.1);

    // The host is told on the message thread, not from the audio thread that saw the change.
    EXPECT_TRUE (recorder.changes.empty());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    ASSERT_EQ (recorder.changes.size(), 1u);
    EXPECT_TRUE (recorder.changes[0].latencyChanged);
    EXPECT_FALSE (recorder.changes[0].nonParameterStateChanged); // a tail is no change of the saved state
    EXPECT_TRUE (recorder.onMessageThread);

    // The burst goes on sounding long after the decaying figure would have let a host stop.
    const double burst = rms (out, 0.0, 0.5);
    ASSERT_GT (burst, 1e-3);
    EXPECT_GT (20.0 * std::log10 (rms (out, decaying, decaying + 1.0) / burst), -20.0);
    EXPECT_GT (rms (out, 17.0, 20.0), 0.01);

    // Back to the neutral feedback, the tail falls again and the host hears of it once more.
    setPlain (*p, "feedback", 0.5f);
    render (*p, std::vector<float> ((size_t) (0.1 * rate), 0.0f));
    EXPECT_LT (p->getTailLengthSeconds(), 5.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    EXPECT_EQ (recorder.changes.size(), 2u);
    p->removeListener (&recorder);
}
