// Colour schemes, zoom and the editor settings file.

#include "editor/EditorSettings.h"

#include "editor/MachineEditor.h"
#include "editor/PhosphorLnf.h"
#include "machine/PlatformFolders.h"
#include "screen/ScreenScheme.h"

namespace kesh
{
juce::String editorSettingsName (const MachineDefinition& definition)
{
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
    return std::make_unique<juce::PropertiesFile> (editorSettingsFile (settingsName),
                                                   editorSettingsOptions (settingsName));
}

int readScreenSchemeSetting (juce::PropertiesFile& settings, int defaultScheme)
{
    return juce::jlimit (0, screenSchemeCount - 1, settings.getIntValue ("screenScheme", defaultScheme));
}

//==============================================================================
void MachineEditor::setScreenScheme (int index)
{
    schemeIndex = juce::jlimit (0, screenSchemeCount - 1, index);
    settings->setValue ("screenScheme", schemeIndex);
    applySchemeToMenus();
}

void MachineEditor::applySchemeToMenus()
{
    const auto& scheme = screenSchemeAt (schemeIndex);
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
    if (zoomed == on)
        return;
    zoomed = on;
    resized();
    repaint();
}
} // namespace kesh
