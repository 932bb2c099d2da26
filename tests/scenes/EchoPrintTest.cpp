// The PRINT drag-out through the window of the real processor: a drag from the bar's PRINT button
// writes the last bars of output as a float WAV in the prints folder (a temporary music folder here)
// and offers it to the host through the window's external file drag, which a recorder stands in for.
// Also the print files' names, and what happens when there is nothing to print or no place to put it.

#include "EchoGestureFixture.h"

#include "plugin/TempFolders.h"
#include "scenes/PrintFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

using namespace kesh;
using namespace kesh::test;

namespace
{
/** Stands in for the desktop's drag-and-drop: remembers what was offered, and from where. */
struct RecordingDrag : ExternalFileDrag
{
    void offerFile (const juce::File& file, juce::Component& source) override
    {
        files.push_back (file);
        sources.push_back (&source);
    }
    std::vector<juce::File> files;
    std::vector<juce::Component*> sources;
};

/** Limits the size of files this process writes (writes beyond it fail, as on a full disk). */
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

/** The names a print made between two moments can have, one per second. */
std::set<juce::String> stemsBetween (const juce::String& head, juce::Time from, juce::Time to)
{
    std::set<juce::String> names;
    for (auto t = from - juce::RelativeTime::seconds (1.0); t <= to + juce::RelativeTime::seconds (1.0);
         t += juce::RelativeTime::seconds (1.0))
        names.insert (head + t.formatted ("%Y-%m-%d %H-%M-%S"));
    return names;
}

/** A WAV file as JUCE's reader sees it, all of its samples read. */
struct WavContents
{
    explicit WavContents (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return;
        ok = true;
        channels = (int) reader->numChannels;
        rate = reader->sampleRate;
        bits = (int) reader->bitsPerSample;
        isFloat = reader->usesFloatingPointData;
        audio.setSize (channels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }
    bool ok = false;
    int channels = 0;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> audio;
};

/** Runs sox with arguments; its standard output, or nothing when it did not run or failed. */
std::optional<juce::String> sox (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command ("sox");
    command.addArray (arguments);
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (20000) || process.getExitCode() != 0)
        return std::nullopt;
    return output.trim();
}

class EchoPrintTest : public EchoGestureTest
{
protected:
    EchoPrintTest()
    {
        auto recorder = std::make_unique<RecordingDrag>();
        drag = recorder.get();
        scene().fileDrag = std::move (recorder);
    }

    juce::File prints() const { return folders.root.getChildFile ("Music/Quorvane/Hallwick Prints"); }
    juce::Array<juce::File> printFiles() const { return prints().findChildFiles (juce::File::findFiles, false); }

    /** `seconds` of a 220 Hz sine at a quarter of full scale through the processor. */
    void play (double seconds)
    {
        juce::AudioBuffer<float> block (2, frameSamples);
        juce::MidiBuffer midi;
        for (int done = 0, total = (int) std::lround (seconds * rate); done < total; done += frameSamples)
        {
            for (int i = 0; i < frameSamples; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, (float) (0.25 * std::sin (phase)));
            processor.processBlock (block, midi);
        }
    }

    /** A new press on PRINT, dragged by whole cells to the right through each distance, then let go. */
    void dragFromPrint (std::initializer_list<double> cells)
    {
        juce::Thread::sleep (3); // every press its own moment
        const auto print = barButtonCell (0);
        pointer.press (print.x, print.y);
        for (double d : cells)
            pointer.drag (print.x + d, print.y);
        pointer.release();
    }

    RecordingDrag* drag = nullptr;
    double phase = 0.0;
};
} // namespace

TEST_F (EchoPrintTest, ADragFromPrintWritesTheLastFourBarsAsAStereoFloatWavAndOffersItOnce)
{
    play (9.0); // more than 4 bars at 120 BPM (the processor's tempo without a host position)
    quiet();
    const auto before = juce::Time::getCurrentTime();
    const auto print = barButtonCell (0);
    pointer.press (print.x, print.y);
    pointer.drag (print.x + 1.0, print.y); // a few pixels: not yet
    EXPECT_TRUE (printFiles().isEmpty());
    EXPECT_EQ (toast(), "");
    pointer.drag (print.x + 6.0, print.y);
    pointer.drag (print.x + 30.0, print.y - 10.0); // the same press prints once
    pointer.release();
    const auto after = juce::Time::getCurrentTime();

    EXPECT_EQ (toast(), "4 BARS: DROP ON A TRACK") << "no WAV hint once a print was made";
    const auto files = printFiles();
    ASSERT_EQ (files.size(), 1);
    const juce::File file = files[0];
    EXPECT_EQ (stemsBetween ("Hallwick 120 BPM 4 bars ", before, after).count (file.getFileNameWithoutExtension()), 1u)
        << file.getFileName();
    EXPECT_EQ (file.getFileExtension(), ".wav");
    ASSERT_EQ (drag->files.size(), 1u);
    EXPECT_EQ (drag->files[0], file);
    EXPECT_EQ (drag->sources[0], &editor->getScreen());

    // The file holds exactly the capture: 4 bars of 2 beats at 48 kHz, 2 channels of 32-bit floats.
    PrintCapture capture;
    ASSERT_TRUE (processor.captureRecentBars (4, capture));
    ASSERT_EQ (capture.audio.getNumSamples(), 384000);
    const WavContents wav (file);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.rate, 48000.0);
    EXPECT_EQ (wav.bits, 32);
    EXPECT_TRUE (wav.isFloat);
    ASSERT_EQ (wav.audio.getNumSamples(), 384000);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (
            std::memcmp (wav.audio.getReadPointer (ch), capture.audio.getReadPointer (ch), 384000 * sizeof (float)), 0)
            << "channel " << ch;
    EXPECT_GT (capture.audio.getMagnitude (0, 384000), 0.01f);

    // Another library's reader sees the same file.
    if (! sox ({ "--version" }))
        GTEST_SKIP() << "sox is not installed (Debian package sox): the second reader's check is skipped";
    EXPECT_EQ (sox ({ "--i", "-c", file.getFullPathName() }), juce::String ("2"));
    EXPECT_EQ (sox ({ "--i", "-r", file.getFullPathName() }), juce::String ("48000"));
    EXPECT_EQ (sox ({ "--i", "-s", file.getFullPathName() }), juce::String ("384000"));
    EXPECT_EQ (sox ({ "--i", "-b", file.getFullPathName() }), juce::String ("32"));
    EXPECT_EQ (sox ({ "--i", "-e", file.getFullPathName() }), juce::String ("Floating Point PCM"));
    const juce::File raw = folders.root.getChildFile ("print.f32");
    ASSERT_TRUE (sox ({ file.getFullPathName(), "-t", "f32", raw.getFullPathName() }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (raw.loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), (size_t) 384000 * 2 * sizeof (float));
    const auto* samples = static_cast<const float*> (bytes.getData());
    float worst = 0.0f;
    for (int i = 0; i < 384000; ++i)
        for (int ch = 0; ch < 2; ++ch) // interleaved, left first
            worst = std::max (worst, std::abs (samples[2 * i + ch] - capture.audio.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-6f); // sox carries samples as 32-bit integers inside
}

TEST_F (EchoPrintTest, SilenceOrNoPlaceForThePrintOffersNothing)
{
    // Nothing but silence so far: nothing to print, and no file.
    dragFromPrint ({ 8.0 });
    EXPECT_EQ (toast(), "NOTHING TO PRINT YET");
    EXPECT_FALSE (prints().exists());

    play (2.5); // with the second of silence before: enough for one bar at 120 BPM, not for two

    // The prints folder cannot be made (a file stands where the maker's folder goes).
    const juce::File maker = folders.root.getChildFile ("Music/Quorvane");
    ASSERT_TRUE (maker.getParentDirectory().createDirectory());
    ASSERT_TRUE (maker.replaceWithText ("not a folder"));
    dragFromPrint ({ 8.0 });
    EXPECT_EQ (toast(), "CAN'T WRITE THE PRINT");
    EXPECT_TRUE (maker.existsAsFile());
    ASSERT_TRUE (maker.deleteFile());

    // The disk takes the first 64 KiB and no more: the half-written print is removed, not offered.
    {
        const FileSizeLimit limit (64 * 1024);
        dragFromPrint ({ 8.0 });
    }
    EXPECT_EQ (toast(), "CAN'T WRITE THE PRINT");
    EXPECT_TRUE (prints().isDirectory());
    EXPECT_TRUE (printFiles().isEmpty());
    EXPECT_TRUE (drag->files.empty());

    // With room it works: the one bar there is.
    dragFromPrint ({ 8.0 });
    EXPECT_EQ (toast(), "1 BAR: DROP ON A TRACK");
    ASSERT_EQ (printFiles().size(), 1);
    EXPECT_TRUE (printFiles()[0].getFileName().startsWith ("Hallwick 120 BPM 1 bar 2"));
    ASSERT_EQ (drag->files.size(), 1u);
    EXPECT_EQ (WavContents (drag->files[0]).audio.getNumSamples(), 96000);
}

TEST_F (EchoPrintTest, APressOnAnotherBarItemDraggedOverTheFieldMovesNoEchoAndPrintsNothing)
{
    play (9.0); // enough to print, were anything to
    onlyEchoes ({ { 3, 0.3, 0.4 } });
    step (1.0);
    const double echoX = cellX (0.3), echoY = cellY (0.4);
    const struct
    {
        const char* what;
        int item; // the bar's hit-test value
    } cases[] = { { "FB-", 16 + 1 }, { "FB+", 16 + 2 }, { "DUCK", 16 + 3 }, { "the next type", 9 } };
    for (const auto& c : cases)
    {
        juce::Point<double> at;
        for (double y = 0.0; y < 184.0 && at.isOrigin(); y += 0.5)
            for (double x = 0.0; x < 256.0 && at.isOrigin(); x += 0.5)
                if (editor->hitTestScreenBar (x, y) == c.item)
                    at = { x + 1.0, y + 1.0 };
        ASSERT_FALSE (at.isOrigin()) << c.what;
        ASSERT_EQ (editor->hitTestScreenBar (at.x, at.y), c.item) << c.what;

        pointer.press (at.x, at.y);
        const EchoPose before = scene().echoes[3]; // after what the press itself changed
        HostView host (processor);
        for (int k = 1; k <= 8; ++k) // over the echo and on beyond it
        {
            step();
            pointer.drag (at.x + (echoX - at.x) * k / 6.0, at.y + (echoY - at.y) * k / 6.0);
        }
        pointer.release();
        step();

        EXPECT_NEAR (scene().echoes[3].x, before.x, 1.0e-4) << c.what; // a drag moves it by cells: 0.005 or more
        EXPECT_NEAR (scene().echoes[3].height, before.height, 1.0e-4) << c.what;
        EXPECT_TRUE (host.begins.empty()) << c.what << ": the drag touched a parameter";
        EXPECT_EQ (scene().dragMode, 0) << c.what;
        EXPECT_FALSE (scene().bandActive) << c.what;
        EXPECT_TRUE (printFiles().isEmpty()) << c.what;
        EXPECT_TRUE (drag->files.empty()) << c.what;
        editor->closeScreenPage();
        quiet();
    }
}

TEST (PrintFile, NamesTellTheTempoTheLengthAndTheMoment)
{
    const juce::Time moment (2026, 2, 1, 14, 5, 9, 0, true); // 1 March 2026, local time
    const struct
    {
        double bpm;
        int bars;
        double seconds;
        const char* stem;
        const char* message;
    } cases[] = {
        { 120.0, 4, 8.0, "Hallwick 120 BPM 4 bars 2026-03-01 14-05-09", "4 BARS: DROP ON A TRACK" },
        { 90.5, 2, 5.3, "Hallwick 90.5 BPM 2 bars 2026-03-01 14-05-09", "2 BARS: DROP ON A TRACK" },
        { 97.3, 1, 2.5, "Hallwick 97.3 BPM 1 bar 2026-03-01 14-05-09", "1 BAR: DROP ON A TRACK" },
        { 0.0, 0, 8.0, "Hallwick 8.0 s 2026-03-01 14-05-09", "PRINT: DROP ON A TRACK" },
        { 1.0, 0, 3.27, "Hallwick 3.3 s 2026-03-01 14-05-09", "PRINT: DROP ON A TRACK" }, // 1 BPM is no tempo
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (printFileStem (c.bpm, c.bars, c.seconds, moment), c.stem);
        EXPECT_EQ (printDropMessage (c.bars), c.message);
    }
}

TEST (PrintFile, WithoutATempoThePrintIsTheLastEightSecondsAndPrintsOfOneSecondAreNumbered)
{
    TempFolders folders;
    PrintHistory history;
    history.prepare (44100.0, 40.0);
    PrintHistory::BlockPosition noTempo;
    noTempo.bpm = 0.0;
    history.publishPlayHead (noTempo);
    std::vector<float> left (44100 * 12), right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.1f * (float) std::sin (0.01 * (double) i);
        right[i] = -0.5f * left[i];
    }
    history.append (left.data(), right.data(), (int) left.size());
    PrintCapture capture;
    ASSERT_TRUE (history.captureRecentBars (4, capture));
    ASSERT_EQ (capture.bars, 0);

    const juce::Time moment (2026, 2, 1, 14, 5, 9, 0, true);
    const juce::File folder = printsFolder();
    EXPECT_EQ (folder, folders.root.getChildFile ("Music/Quorvane/Hallwick Prints"));
    for (const char* name : { "Hallwick 8.0 s 2026-03-01 14-05-09.wav", "Hallwick 8.0 s 2026-03-01 14-05-09_2.wav",
                              "Hallwick 8.0 s 2026-03-01 14-05-09_3.wav" })
        EXPECT_EQ (writePrintFile (capture, folder, moment).getFileName(), name);

    const WavContents wav (folder.getChildFile ("Hallwick 8.0 s 2026-03-01 14-05-09_2.wav"));
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.rate, 44100.0);
    ASSERT_EQ (wav.audio.getNumSamples(), 8 * 44100);
    const size_t first = left.size() - 8 * 44100; // the last 8 s
    EXPECT_EQ (wav.audio.getSample (0, 0), left[first]);
    EXPECT_EQ (wav.audio.getSample (1, 8 * 44100 - 1), right.back());
}
