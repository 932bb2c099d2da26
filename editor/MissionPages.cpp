// The mission pages: MISSION SELECT (page 2), the name entry for saving and renaming (page 4) and
// the REPLACE question (page 5), the context menu of a mission row, and loading and stepping
// through the missions.
//
// MISSION SELECT's row codes: -2 NEW MISSION, -3 the heading "- YOUR MISSIONS -", -4 SAVE MISSION,
// n >= 0 the index n of the host's mission list when the page was filled. Each row also keeps the
// mission it shows (its name and, for a user mission, its own file): the folder can change under
// the page (another instance saves, the file manager deletes), so every action finds that mission
// again instead of trusting the index, and acts on the row's own file rather than on a search by
// name that could hit another file whose name differs only in letter case. The files themselves
// are the machine's: every action asks the host, which renames, trashes or sets the default and
// lets its current mission follow.

#include "editor/MachineEditor.h"
#include "machine/MissionName.h"

#include <algorithm>

namespace kesh
{
namespace
{
/** Whether the default line names the mission: equal ignoring case, unless another mission of the
    list has the line's exact spelling (two user files may differ only in letter case). */
bool isDefaultMission (const juce::String& line, const MissionEntry& mission, const std::vector<MissionEntry>& rows)
{
    const auto text = defaultMissionLine (mission);
    if (line == text)
        return true;
    if (! line.equalsIgnoreCase (text))
        return false;
    for (const auto& other : rows)
        if (other.name.isNotEmpty() && defaultMissionLine (other) == line)
            return false;
    return true;
}
} // namespace

void MachineEditor::fillMissionSelectPage()
{
    screenPage.title = "MISSION SELECT";
    screenPage.hint = "ENTER: GO  R-CLICK: MORE";

    const auto missions = host->listMissions();
    const int current = host->getCurrentMissionIndex();
    const auto addRow = [this] (const juce::String& text, int code, const MissionEntry& mission) {
        screenPage.rows.push_back (text.toStdString());
        pageRowCodes.push_back (code);
        pageRowMissions.push_back (mission);
    };

    addRow ("NEW MISSION", -2, {});
    bool headingShown = false;
    for (size_t i = 0; i < missions.size(); ++i)
    {
        const auto& mission = missions[i];
        if (mission.isUser && ! headingShown)
        {
            // Marked as the heading: a user mission's name may begin with "-" too.
            screenPage.addHeading ("- YOUR MISSIONS -");
            pageRowCodes.push_back (-3);
            pageRowMissions.push_back ({});
            headingShown = true;
        }
        if ((int) i == current)
            screenPage.currentRow = screenPage.rowCount();
        addRow (mission.isUser ? mission.name.toUpperCase() : mission.shortName, (int) i, mission);
    }
    addRow ("SAVE MISSION", -4, {});

    // With no mission, NEW MISSION stands for the unnamed state.
    if (current == -1 && host->getMissionDisplayName().isEmpty())
        screenPage.currentRow = 0;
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

//==============================================================================
// The rows of MISSION SELECT

bool MachineEditor::isMissionRow (int row) const
{
    return screenPageNumber == 2 && row >= 0 && row < (int) pageRowCodes.size() && row < (int) pageRowMissions.size()
        && pageRowCodes[(size_t) row] >= 0;
}

int MachineEditor::missionListIndexOf (const MissionEntry& shown) const
{
    const auto missions = host->listMissions();
    for (size_t i = 0; i < missions.size(); ++i)
    {
        const auto& m = missions[i];
        if (m.isUser != shown.isUser || m.name != shown.name)
            continue;
        // A user mission is its file (compared with its exact spelling); a factory mission is
        // its place in the machine's list.
        if (shown.isUser ? m.file.getFullPathName() == shown.file.getFullPathName()
                         : m.factoryNumber == shown.factoryNumber)
            return (int) i;
    }
    return -1;
}

void MachineEditor::runMissionRow (int code)
{
    if (code == -4)
    {
        const auto name = host->getMissionName();
        nameEntryPurpose = 0;
        openScreenPage (4);
        // An unchanged mission offers its full name as it stands, to save it again.
        screenPage.nameText = ! host->isMissionModified() && name.isNotEmpty() ? name.toStdString() : std::string();
        return;
    }
    if (code == -2)
    {
        closeScreenPage();
        host->getProcessor().setCurrentProgram (0);
        screen.showToast ("NEW MISSION");
        return;
    }
    if (code < 0)
        return;

    // The mission of the row, wherever it stands in the list now.
    int index = code;
    const auto row = std::find (pageRowCodes.begin(), pageRowCodes.end(), code) - pageRowCodes.begin();
    if (isMissionRow ((int) row))
        index = missionListIndexOf (pageRowMissions[(size_t) row]);
    closeScreenPage();
    if (index < 0)
    {
        screen.showToast ("COULD NOT LOAD");
        return;
    }
    loadMissionAt (index);
}

//==============================================================================
// Saving and renaming

void MachineEditor::confirmNameEntry()
{
    const auto typed = screenPage.nameText;
    const auto text = juce::String::fromUTF8 (typed.c_str()).trim();
    if (text.isEmpty())
        return;

    if (nameEntryPurpose == 1)
    {
        switch (host->renameUserMission (renameSource, text))
        {
            case renameNameTaken: screen.showToast ("NAME TAKEN"); break; // the entry stays with its text
            case renameDone:
                openScreenPage (2);
                screen.showToast ("RENAMED");
                break;
            case renameNotFound:
                openScreenPage (2);
                screen.showToast ("MISSION NOT FOUND");
                break;
            default:
                openScreenPage (2);
                screen.showToast ("COULD NOT RENAME");
                break;
        }
        return;
    }

    pendingMissionName = missionFileName (text).toStdString();
    typedMissionName = typed;
    const auto pending = juce::String::fromUTF8 (pendingMissionName.c_str());
    for (const auto& mission : host->listMissions())
    {
        if (mission.isUser && mission.name.equalsIgnoreCase (pending))
        {
            // Ask with the stored spelling; YES saves under it.
            pendingMissionName = mission.name.toStdString();
            openScreenPage (5);
            return;
        }
    }
    savePendingMission();
}

void MachineEditor::savePendingMission()
{
    const bool ok = host->saveMission (juce::String::fromUTF8 (pendingMissionName.c_str()));
    closeScreenPage();
    screen.showToast (ok ? "MISSION SAVED" : "COULD NOT SAVE");
    pendingMissionName.clear();
    typedMissionName.clear();
}

void MachineEditor::declineReplace()
{
    // Back to the name entry with the name as the user typed it (not the stored spelling that
    // the question showed).
    const auto name = typedMissionName.empty() ? pendingMissionName : typedMissionName;
    openScreenPage (4);
    screenPage.nameText = name;
    pendingMissionName.clear();
    typedMissionName.clear();
}

//==============================================================================
// Deleting

bool MachineEditor::deleteMissionAtRow (int row)
{
    if (! isMissionRow (row) || ! pageRowMissions[(size_t) row].isUser)
        return false;
    const auto shown = pageRowMissions[(size_t) row];
    return deleteShownMission (shown, row);
}

bool MachineEditor::deleteShownMission (const MissionEntry& shown, int row)
{
    // The row's own file, and only while it is still one of the folder's missions. A default
    // naming it goes first; when either step fails, the file and the default stay.
    const bool ok = missionListIndexOf (shown) >= 0 && host->trashUserMission (shown);

    openScreenPage (2);
    screenPage.selected = std::min (screenPage.rowCount() - 1, row);
    if (screenPage.selected >= 0 && screenPage.isRowInert (screenPage.selected))
        moveScreenSelection (-1);
    screen.showToast (ok ? "MOVED TO TRASH" : "COULD NOT DELETE");
    return ok;
}

//==============================================================================
// The context menu of a row

juce::PopupMenu MachineEditor::buildMissionMenu (int row)
{
    juce::PopupMenu menu;
    menuRow = -1;
    if (screenPageNumber != 2 || row < 0 || row >= (int) pageRowCodes.size() || row >= (int) pageRowMissions.size())
        return menu;
    if (host->getMissionFolder().folder.getFullPathName().isEmpty())
        return menu;

    const int code = pageRowCodes[(size_t) row];
    const auto& mission = pageRowMissions[(size_t) row];
    const auto line = host->readDefaultMission();
    if (code == -2)
    {
        menu.addItem (4, "SET AS DEFAULT", true, line.isEmpty());
    }
    else if (code >= 0)
    {
        if (mission.isUser)
        {
            menu.addItem (1, "RENAME");
            menu.addItem (2, "DELETE");
            menu.addItem (3, "SHOW IN FOLDER");
        }
        menu.addItem (4, "SET AS DEFAULT", true, isDefaultMission (line, mission, pageRowMissions));
    }
    else
    {
        return menu;
    }

    menuRow = row;
    menuRowCode = code;
    menuRowMission = mission;
    return menu;
}

void MachineEditor::runMissionMenuResult (int result, int row)
{
    if (result <= 0)
        return;

    // The mission the menu was built for; the page that showed it may have closed and changed.
    int code = 0;
    MissionEntry shown;
    bool known = false;
    if (row >= 0 && row == menuRow)
    {
        code = menuRowCode;
        shown = menuRowMission;
        known = true;
    }
    else if (screenPageNumber == 2 && row >= 0 && row < (int) pageRowCodes.size() && row < (int) pageRowMissions.size())
    {
        code = pageRowCodes[(size_t) row];
        shown = pageRowMissions[(size_t) row];
        known = true;
    }
    menuRow = -1;

    if (screenPageNumber != 2)
        openScreenPage (2);
    if (! known)
    {
        if (row < 0 || row >= (int) pageRowCodes.size() || row >= (int) pageRowMissions.size())
            return;
        code = pageRowCodes[(size_t) row];
        shown = pageRowMissions[(size_t) row];
    }

    if (result == 4)
    {
        setDefaultMission (code, shown);
        return;
    }
    if (code < 0 || ! shown.isUser)
        return;

    switch (result)
    {
        case 1:
            if (missionListIndexOf (shown) < 0)
            {
                screen.showToast ("MISSION NOT FOUND");
                return;
            }
            renameSource = shown;
            nameEntryPurpose = 1;
            openScreenPage (4);
            screenPage.nameText = shown.name.toUpperCase().substring (0, 32).toStdString();
            break;
        case 2: deleteShownMission (shown, row); break;
        case 3:
            if (missionListIndexOf (shown) >= 0 && revealInFileManager)
                revealInFileManager (shown.file);
            else
                screen.showToast ("MISSION NOT FOUND");
            break;
        default: break;
    }
}

void MachineEditor::setDefaultMission (int code, const MissionEntry& shown)
{
    if (code == -2)
    {
        const bool ok = host->clearDefaultMission();
        screen.showToast (ok ? "NEW INSTANCES START EMPTY" : "COULD NOT SET");
        return;
    }
    const bool ok = code >= 0 && missionListIndexOf (shown) >= 0 && host->setDefaultMission (shown);
    screen.showToast (ok ? "SET AS DEFAULT" : "COULD NOT SET");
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
