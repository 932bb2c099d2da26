// The mission pages: MISSION SELECT (page 2), the name entry for saving and renaming (page 4) and
// the REPLACE question (page 5), with loading and stepping through the missions.
//
// MISSION SELECT's rows (NEW MISSION, the factory and user missions with their heading, SAVE
// MISSION; row codes -2, n >= 0, -3, -4), its row actions, the name entry's confirmation, saving,
// deleting and the context menu of a mission row are filled in below where marked; until then the
// page shows its title and hint only and its actions do nothing.

#include "editor/MachineEditor.h"

namespace kesh
{
void MachineEditor::fillMissionSelectPage()
{
    screenPage.title = "MISSION SELECT";
    screenPage.hint = "ENTER: GO  R-CLICK: MORE";
    // The rows of the missions list and their codes go here.
}

void MachineEditor::fillNameEntryPage()
{
    screenPage.title = nameEntryPurpose == 1 ? "RENAME MISSION" : "SAVE MISSION";
    screenPage.hint = "TYPE A NAME";
    screenPage.nameEntry = true;
}

void MachineEditor::fillReplacePage()
{
    screenPage.title = "REPLACE " + pendingMissionName + "?";
    screenPage.hint = "ENTER: YES  ESC: NO";
    screenPage.rows = { "YES", "NO" };
    pageRowCodes = { 1, 0 };
}

void MachineEditor::runMissionRow (int code)
{
    (void) code; // NEW MISSION, SAVE MISSION and loading the row's mission go here.
}

void MachineEditor::confirmNameEntry()
{
    // Saving under the typed name (or renaming), with REPLACE for a taken name, goes here.
}

void MachineEditor::savePendingMission()
{
    // Saving under pendingMissionName goes here.
}

void MachineEditor::declineReplace()
{
    // Back to the name entry with the typed name goes here.
}

bool MachineEditor::deleteMissionAtRow (int row)
{
    (void) row; // Moving a user mission to the recycle bin goes here.
    return false;
}

juce::PopupMenu MachineEditor::buildMissionMenu (int row)
{
    (void) row; // RENAME, DELETE, SHOW IN FINDER and SET AS DEFAULT go here.
    return {};
}

void MachineEditor::runMissionMenuResult (int result, int row)
{
    (void) result;
    (void) row;
}

//==============================================================================

void MachineEditor::loadMissionAt (int index)
{
    if (host->loadMission (index))
    {
        if (scene != nullptr)
            scene->reloadFromHost();
    }
    else
    {
        screen.showToast ("COULD NOT LOAD");
    }
    wake();
}

void MachineEditor::stepMission (int direction)
{
    const int count = (int) host->listMissions().size();
    if (count == 0)
        return;
    const int current = host->getCurrentMissionIndex();
    int target = 0;
    if (current >= 0)
        target = ((current + direction) % count + count) % count;
    else
        target = direction <= 0 ? count - 1 : 0;
    loadMissionAt (target);
}
} // namespace kesh
