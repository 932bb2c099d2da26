#pragma once

#include "machine/MachineDefinition.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace kesh
{
/** The settings file's application name: the definition's settings name, else its name. */
juce::String editorSettingsName (const MachineDefinition& definition);

/** How the editor settings file is kept: XML, written 500 ms after a change, in the folder
    "Quorvane" of the user's application-data folder. */
juce::PropertiesFile::Options editorSettingsOptions (const juce::String& settingsName);

/** The settings file of a machine: "<settings name>.settings" in the folder "Quorvane" of the
    application-data folder (on Linux $XDG_CONFIG_HOME or ~/.config), the same file on every
    platform's rule. */
juce::File editorSettingsFile (const juce::String& settingsName);

/** Opens (or starts) the settings file as a whole; a file that cannot be read gives an empty one. */
std::unique_ptr<juce::PropertiesFile> openEditorSettings (const juce::String& settingsName);

/**
    One window's view of the editor settings file, which every window of every instance of the
    machine shares.

    The values are read once, when the window opens. A change is seen by this window at once and
    is written 500 ms of the interface clock later (the frame loop calls saveIfDue) or at once
    by save(). A write never puts back what this window merely read: it reads the file as it is
    then and sets only the keys this window changed since its last write, so a choice made in
    another window in the meantime stands. When the file is there but cannot be read, the write
    starts from what this window read instead, so the values it knew are not lost.
*/
class EditorSettings
{
public:
    static constexpr double saveDelaySeconds = 0.5;

    explicit EditorSettings (const juce::String& settingsName);

    const juce::File& getFile() const noexcept { return file; }
    int getIntValue (const juce::String& key, int defaultValue = 0) const;

    /** This window's change of a key; written by the next save, even when the file holds the
        same value (the last window to write a key decides it). */
    void setValue (const juce::String& key, const juce::var& value);

    bool hasUnsavedChanges() const noexcept { return changed.size() > 0; }

    /** Writes the unsaved changes once the interface clock is 500 ms past the last change;
        false when a write was due and failed. */
    bool saveIfDue();

    /** Writes the unsaved changes now; false when the file cannot be written (the changes are
        then kept for the next save, but no delayed retry is scheduled). */
    bool save();

private:
    juce::String settingsName;
    juce::File file;
    juce::PropertySet values;      // what this window sees: the file as read, with its changes
    juce::StringPairArray changed; // this window's changes not yet written
    bool saveScheduled = false;
    double saveDueAt = 0.0;
};

/** The stored "screenScheme", clamped to 0..11 (the default scheme when none is stored). */
int readScreenSchemeSetting (const EditorSettings& settings, int defaultScheme);
} // namespace kesh
