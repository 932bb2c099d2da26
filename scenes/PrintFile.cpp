#include "scenes/PrintFile.h"

#include "machine/PlatformFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace kesh
{
namespace
{
/** A number with a fixed count of decimals, whatever the user's locale. */
juce::String fixed (double value, int decimals)
{
    char text[64];
    const auto r = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? juce::String (text, (size_t) (r.ptr - text)) : juce::String();
}
} // namespace

juce::File printsFolder()
{
    const juce::File music = musicFolder();
    if (music.getFullPathName().isEmpty())
        return {};
    return music.getChildFile ("Quorvane").getChildFile ("Hallwick Prints");
}

juce::String printFileStem (double bpm, int bars, double seconds, juce::Time localTime)
{
    juce::String stem ("Hallwick");
    if (bpm > 1.0 && std::isfinite (bpm))
        stem << " " << fixed (bpm, bpm == std::floor (bpm) ? 0 : 1) << " BPM";
    stem << " ";
    if (bars > 0)
        stem << juce::String (bars) << (bars == 1 ? " bar" : " bars");
    else
        stem << fixed (std::isfinite (seconds) ? seconds : 0.0, 1) << " s";
    stem << " " << localTime.formatted ("%Y-%m-%d %H-%M-%S");
    return stem;
}

juce::String printDropMessage (int bars)
{
    const juce::String length =
        bars > 0 ? juce::String (bars) + (bars == 1 ? " BAR" : " BARS") : juce::String ("PRINT");
    return length + ": DROP ON A TRACK";
}

juce::File writePrintFile (const PrintCapture& capture, const juce::File& folder, juce::Time localTime)
{
    const int samples = capture.audio.getNumSamples();
    if (folder.getFullPathName().isEmpty() || capture.audio.getNumChannels() != 2 || samples <= 0
        || ! (capture.sampleRate > 0.0))
        return {};
    if (! folder.isDirectory() && folder.createDirectory().failed())
        return {};

    const double seconds = (double) samples / capture.sampleRate;
    const juce::File file =
        folder.getNonexistentChildFile (printFileStem (capture.bpm, capture.bars, seconds, localTime), ".wav", false);

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return {};

    // The writer owns the stream once it exists; the stream is kept at hand to learn whether the
    // last of the samples reached the disk.
    juce::FileOutputStream* const output = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (output, capture.sampleRate, 2, 32, juce::StringPairArray(), 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile(); // no empty file stays behind
        return {};
    }
    stream.release();

    bool written = writer->writeFromAudioSampleBuffer (capture.audio, 0, samples) && writer->flush();
    if (written)
    {
        output->flush();
        written = output->getStatus().wasOk();
    }
    writer.reset(); // completes the header and closes the file

    if (! written)
    {
        // A print that did not reach the disk whole is not offered: its remains go.
        file.deleteFile();
        return {};
    }
    return file;
}
} // namespace kesh
