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

/** Opens (or starts) the settings file; a file that cannot be read gives an empty one. */
std::unique_ptr<juce::PropertiesFile> openEditorSettings (const juce::String& settingsName);

/** The stored "screenScheme", clamped to 0..11 (the default scheme when none is stored). */
int readScreenSchemeSetting (juce::PropertiesFile& settings, int defaultScheme);
} // namespace kesh
