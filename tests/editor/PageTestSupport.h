#pragma once

// What the page and key suites share: a host whose type list the test lays out (so TYPE SELECT
// can be any list of rows), a scene that records keys and freezes, keys as a keyboard sends them,
// and clicks on screen cells.

#include "EditorFixture.h"

#include <map>
#include <string>
#include <vector>

namespace kesh::test
{
/** A fake host whose types are a list the test sets: position p shows types[p]. */
class ListHost : public FakeMachineHost
{
public:
    struct Type
    {
        int id;
        std::string name;
        std::string description;
        const char* heading = nullptr;
    };
    std::vector<Type> types;

    /** `count` types whose ids run from `firstId` and whose names are "T0", "T1", ... */
    void numberedTypes (int count, int firstId = 0)
    {
        types.clear();
        for (int p = 0; p < count; ++p)
            types.push_back ({ firstId + p, "T" + std::to_string (p), "ROW " + std::to_string (p) });
    }

    int getNumTypes() const override { return (int) types.size(); }
    int getTypeAtPosition (int position) const override
    {
        return position >= 0 && position < (int) types.size() ? types[(size_t) position].id : -1;
    }
    const char* getTypeName (int type) const override
    {
        const auto* t = find (type);
        return t != nullptr ? t->name.c_str() : "";
    }
    const char* getTypeDescription (int type) const override
    {
        const auto* t = find (type);
        return t != nullptr ? t->description.c_str() : "";
    }
    const char* getTypeGroupHeading (int type) const override
    {
        const auto* t = find (type);
        return t != nullptr ? t->heading : nullptr;
    }

private:
    const Type* find (int id) const
    {
        for (const auto& t : types)
            if (t.id == id)
                return &t;
        return nullptr;
    }
};

/** A FakeScene that also records the keys it is offered and answers the SETUP page's freeze. */
class KeyScene : public FakeScene
{
public:
    std::vector<juce::KeyPress> keys;
    bool takesKeys = true;
    bool freezable = false;
    int freezes = 0;
    int reloads = 0;

    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.push_back (key);
        return takesKeys;
    }
    bool canFreezeAll() override { return freezable; }
    void freezeAll() override
    {
        ++freezes;
        moving = false;
    }
    void reloadFromHost() override { ++reloads; }
};

/** Gives a host a KeyScene and returns where it will be. */
inline void giveKeyScene (FakeMachineHost& host, KeyScene*& scene)
{
    host.sceneFactory = [&scene] (MachineEditor&) {
        auto s = std::make_unique<KeyScene>();
        scene = s.get();
        return s;
    };
}

/** Keys as the keyboard sends them. */
inline juce::KeyPress plainKey (int code)
{
    return juce::KeyPress (code);
}
inline juce::KeyPress typedKey (char c)
{
    const int code = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    return juce::KeyPress (code, juce::ModifierKeys(), (juce::juce_wchar) c);
}
inline juce::KeyPress ctrlZ (bool shift = false)
{
    const int mods = juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
    return juce::KeyPress ('Z', juce::ModifierKeys (mods), shift ? 'Z' : 'z');
}

/** A left click (press and release) on a screen cell, through the screen's own handlers. */
inline void clickCell (MachineScreen& screen, double x, double y)
{
    const auto point = screenPointAtCell (screen, x, y);
    mouseDown (screen, point);
    mouseUp (screen, point);
}

/** The screen y of the middle of visible list row k (no pinned rows). */
inline double rowY (int k)
{
    return 35.0 + 11.0 * k + 5.0;
}
} // namespace kesh::test
