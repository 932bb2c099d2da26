#pragma once

#include "editor/harness/EditorHarness.h"
#include "editor/harness/FakeMachineHost.h"
#include "editor/harness/FakeScene.h"
#include "plugin/TempFolders.h"

#include <gtest/gtest.h>

#include <memory>

namespace kesh::test
{
/** Every window test: the user's folders in a temporary folder, the interface clock in the
    test's hand and a 1920 x 1080 primary display (so the default window is 1134 x 756). */
class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
    {
        MachineEditor::setDisplayQueryForTests ([] (juce::Rectangle<int>& area) {
            area = { 0, 0, 1920, 1080 };
            return true;
        });
    }
    ~EditorTest() override { MachineEditor::setDisplayQueryForTests ({}); }

    /** A fake host whose window gets a FakeScene (kept in `scene`). */
    void giveHostAScene (FakeMachineHost& host)
    {
        host.sceneFactory = [this] (MachineEditor&) {
            auto s = std::make_unique<FakeScene>();
            scene = s.get();
            return s;
        };
    }

    juce::File settingsFile() const
    {
        return folders.root.getChildFile ("config").getChildFile ("Quorvane").getChildFile ("Hallwick.settings");
    }

    TempFolders folders;
    FakeInterfaceClock clock;
    FakeScene* scene = nullptr;
};
} // namespace kesh::test
