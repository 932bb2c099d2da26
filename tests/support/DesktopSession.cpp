#include "DesktopSession.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>

namespace hallwick::test
{
namespace
{
struct WindowManager
{
    std::unique_ptr<juce::ChildProcess> process;
    juce::File readyFile;

    ~WindowManager()
    {
        if (process != nullptr && process->isRunning())
            process->kill();
        readyFile.deleteFile();
    }
};

WindowManager& windowManager()
{
    static WindowManager instance;
    return instance;
}
} // namespace

bool ensureWindowManager()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        return false;

    // scripts/desktop-run.sh starts one window manager for a whole test run; a process started
    // under it uses that one instead of starting (and later taking away) a window manager of its own.
    if (const char* shared = std::getenv ("HALLWICK_WINDOW_MANAGER"); shared != nullptr && *shared != 0)
        return true;

    auto& wm = windowManager();
    if (wm.process != nullptr)
        return true;

    // openbox runs its start-up command once it manages the screen: the command marks it ready.
    wm.readyFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("hallwick-openbox-ready", ".txt", false);
    wm.process = std::make_unique<juce::ChildProcess>();
    const juce::StringArray command { "openbox", "--sm-disable", "--startup",
                                      "touch " + wm.readyFile.getFullPathName().quoted() };
    if (! wm.process->start (command, 0))
        return true; // no openbox: a window manager may still run on the display

    for (int waited = 0; waited < 5000; waited += 20)
    {
        if (wm.readyFile.existsAsFile())
            break;
        if (! wm.process->isRunning())
            break; // another window manager owns the display
        juce::Thread::sleep (20);
    }
    return true;
}
} // namespace hallwick::test
