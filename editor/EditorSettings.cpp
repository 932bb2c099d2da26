// Colour schemes, zoom and the editor settings file.

#include "editor/EditorSettings.h"

#include "editor/MachineEditor.h"
#include "editor/PhosphorLnf.h"
#include "machine/PlatformFolders.h"
#include "machine/core/InterfaceClock.h"
#include "screen/ScreenScheme.h"

namespace kesh
{
juce::String editorSettingsName (const MachineDefinition& definition)
{
    // Empty strings are skipped like null ones, falling back to the definition's name and then to
    // "Machine".
    if (definition.settingsName != nullptr && *definition.settingsName != 0)
        return definition.settingsName;
    if (definition.name != nullptr && *definition.name != 0)
        return definition.name;
    return "Machine";
}

juce::PropertiesFile::Options editorSettingsOptions (const juce::String& settingsName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = settingsName;
    options.filenameSuffix = "settings";
    options.folderName = "Quorvane";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 500;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File editorSettingsFile (const juce::String& settingsName)
{
    // Built here rather than by the options: JUCE's own Linux default puts the folder in the home
    // folder instead of the configuration folder.
    return applicationDataFolder().getChildFile ("Quorvane").getChildFile (settingsName + ".settings");
}

std::unique_ptr<juce::PropertiesFile> openEditorSettings (const juce::String& settingsName)
{
    // The same path and options that the EditorSettings reader and writer use.
    return std::make_unique<juce::PropertiesFile> (editorSettingsFile (settingsName),
                                                   editorSettingsOptions (settingsName));
}

//==============================================================================
EditorSettings::EditorSettings (const juce::String& name) : settingsName (name), file (editorSettingsFile (name))
{
    // A file that cannot be read leaves the values empty: every reader has its default.
    auto options = editorSettingsOptions (settingsName);
    options.millisecondsBeforeSaving = -1; // never written by this reader
    juce::PropertiesFile onDisk (file, options);
    // The values are copied and the file object ends with the constructor, so nothing stays open
    // between saves.
    values.addAllPropertiesFrom (onDisk);
}

int EditorSettings::getIntValue (const juce::String& key, int defaultValue) const
{
    return values.getIntValue (key, defaultValue);
}

void EditorSettings::setValue (const juce::String& key, const juce::var& value)
{
    values.setValue (key, value);
    // changed holds only the keys set since the last successful save, as strings.
    changed.set (key, value.toString());
    saveScheduled = true;
    // Each set pushes the due time later, so a burst of changes is written once, saveDelaySeconds
    // after the last one.
    saveDueAt = interfaceClockSeconds() + saveDelaySeconds;
}

bool EditorSettings::saveIfDue()
{
    // Gives true when nothing is due; it returns false only when a save fails.
    if (! saveScheduled || interfaceClockSeconds() < saveDueAt)
        return true;
    return save();
}

bool EditorSettings::save()
{
    // Cleared first, so a failed save is not retried by saveIfDue until the next setValue; changed
    // is kept, so that later save still writes these keys.
    saveScheduled = false;
    if (! hasUnsavedChanges())
        return true;

    // Written here, at once, so the PropertiesFile's own timer is never started.
    auto options = editorSettingsOptions (settingsName);
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile onDisk (file, options);
    // When the file cannot be read, every value held in memory is written, not just the changed
    // ones.
    if (! onDisk.isValidFile())
        onDisk.addAllPropertiesFrom (values);
    // Only changed keys overlay the file's current contents, so keys this editor did not change
    // keep their values on disk.
    for (const auto& key : changed.getAllKeys())
        onDisk.setValue (key, changed[key]);

    if (! onDisk.save())
    {
        onDisk.setNeedsToBeSaved (false); // nor by its destructor
        return false;
    }
    // Cleared only after a successful write.
    changed.clear();
    return true;
}

int readScreenSchemeSetting (const EditorSettings& settings, int defaultScheme)
{
    // Both a stored value and the default are clamped, so a stored 99 gives the last scheme.
    return juce::jlimit (0, screenSchemeCount - 1, settings.getIntValue ("screenScheme", defaultScheme));
}

//==============================================================================
void MachineEditor::setScreenScheme (int index)
{
    // The index is clamped before it is stored, so a value out of range never reaches the settings
    // file.
    schemeIndex = juce::jlimit (0, screenSchemeCount - 1, index);
    settings->setValue ("screenScheme", schemeIndex);
    applySchemeToMenus();
}

void MachineEditor::applySchemeToMenus()
{
    const auto& scheme = screenSchemeAt (schemeIndex);
    // k dims a colour: headers use 0.6 and highlights 0.92, and alpha is always 1.
    auto colour = [] (const SchemeColour& c, float k) {
        return juce::Colour::fromFloatRGBA (c.r * k, c.g * k, c.b * k, 1.0f);
    };
    menuLook->setColour (juce::PopupMenu::backgroundColourId, colour (scheme.background, 1.0f));
    menuLook->setColour (juce::PopupMenu::textColourId, colour (scheme.phosphor, 1.0f));
    menuLook->setColour (juce::PopupMenu::headerTextColourId, colour (scheme.phosphor, 0.6f));
    menuLook->setColour (juce::PopupMenu::highlightedBackgroundColourId, colour (scheme.phosphor, 0.92f));
    menuLook->setColour (juce::PopupMenu::highlightedTextColourId, colour (scheme.background, 1.0f));
}

void MachineEditor::setZoom (bool on)
{
    // An unchanged setting skips the relayout and repaint.
    if (zoomed == on)
        return;
    zoomed = on;
    resized();
    repaint();
}
} // namespace kesh
