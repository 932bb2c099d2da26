// The SETUP page (the machine's switches, the screen's colour scheme, the machine's own setup
// controls and the guided start) and the TYPE SELECT page (the echo types). Both are rebuilt every
// frame while they show, so every value text follows automation.

#include "editor/MachineEditor.h"
#include "screen/ScreenScheme.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
// SETUP row codes
constexpr int autoLevelRow = 0;
// Codes name rows rather than positions: fillSetupPage chooses the order, while setupRowText and
// runSetupAction switch on the same codes, so a new row needs a case in both.
constexpr int oversampleRow = 2;
constexpr int processRow = 3;
constexpr int screenRow = 4;
constexpr int cabRow = 7;
constexpr int limitRow = 8;
constexpr int frictionRow = 9;
constexpr int hitGritRow = 10;
constexpr int freezeAllRow = 11;
constexpr int tutorialRow = 12;
constexpr int setupControlRows = 100; // + k: the machine's setup control k

// Rounds half away from zero, turning a parameter's float value into a choice index.
int nearestInt (double v)
{
    return (int) std::lround (v);
}

// 0.5 is the on/off threshold on the parameter's plain value.
std::string onOff (float plainValue)
{
    return plainValue >= 0.5f ? "ON" : "OFF";
}
} // namespace

void MachineEditor::fillSetupPage()
{
    screenPage.title = "SETUP";
    screenPage.hint = "ENTER: CHANGE  ESC: BACK";

    // Rows for parameters the machine does not have are left out of the page.
    const auto has = [this] (const char* id) { return getParameter (id) != nullptr; };

    std::vector<int> first;
    if (host->hasAutoLevelSetting())
        first.push_back (autoLevelRow);
    if (host->hasLimitSetting())
        first.push_back (limitRow);
    // The cab row depends on the current type, and since the page is rebuilt every frame it
    // appears and disappears as the type changes.
    if (host->typeHasCab (currentTypeValue()))
        first.push_back (cabRow);
    if (has ("stereo"))
        first.push_back (processRow);
    if (has ("oversample"))
        first.push_back (oversampleRow);
    for (const int k : host->getSetupTopControls())
        first.push_back (setupControlRows + k);

    std::vector<int> second;
    if (scene != nullptr && scene->hasMovingObjects() && ! scene->hasPauseButton() && scene->canFreezeAll())
        second.push_back (freezeAllRow);
    // A -1 in the order marks where the friction and hit grit rows go; other entries are setup
    // control indices, so {3, -1, 5} gives rows 103, friction, hit grit, 105.
    for (const int k : host->getSetupControlOrder())
    {
        if (k != -1)
        {
            second.push_back (setupControlRows + k);
            continue;
        }
        if (has ("friction"))
            second.push_back (frictionRow);
        if (has ("hitgrit"))
            second.push_back (hitGritRow);
    }

    std::vector<int> third { screenRow };
    if (! host->getTutorialSteps().empty() || ! host->getDemoScript().chapters.empty())
        third.push_back (tutorialRow);

    // separators runs parallel to rows, and a 1 draws a line under that row; groups {0, 8}, an
    // empty group and {4} give separators {0, 1, 0}.
    for (const auto* group : { &first, &second, &third })
    {
        if (group->empty())
            continue;
        // The line under the last row of the group before goes in only now that another
        // non-empty group follows it.
        if (! screenPage.separators.empty())
            screenPage.separators.back() = 1;
        for (const int code : *group)
        {
            screenPage.rows.push_back (setupRowText (code));
            // pageRowCodes stays parallel to rows, so a selected index leads back to the code that
            // runSetupAction receives.
            pageRowCodes.push_back (code);
            screenPage.separators.push_back (0);
        }
    }
}

std::string MachineEditor::setupRowText (int code) const
{
    switch (code)
    {
        case autoLevelRow: return "AUTO LEVEL: " + onOff (getParameterValue ("autolevel"));
        case oversampleRow:
        {
            const auto* p = getParameter ("oversample");
            return "OVERSAMPLE: "
                + (p != nullptr ? p->getCurrentValueAsText().toUpperCase().toStdString() : std::string());
        }
        case processRow:
        {
            static const char* const modes[] = { "STEREO", "MID ONLY", "SIDE ONLY" };
            // The clamp keeps an out-of-range value inside the three names; for example 1.4 rounds
            // to 1 and shows MID ONLY.
            return std::string ("PROCESS: ") + modes[std::clamp (nearestInt (getParameterValue ("stereo")), 0, 2)];
        }
        case screenRow:
            return "SCREEN: " + juce::String (screenSchemeAt (schemeIndex).name).toUpperCase().toStdString();
        case cabRow:
        {
            // Automatic cab shows as 100 %, and a manual value that rounds below 1 shows OFF.
            const int n = getParameterValue ("cabauto") >= 0.5f ? 100 : nearestInt (getParameterValue ("cab"));
            return n < 1 ? std::string ("CAB: OFF") : "CAB: " + std::to_string (n) + " %";
        }
        case limitRow: return "LIMIT: " + onOff (getParameterValue ("limit"));
        case frictionRow:
        {
            static const char* const modes[] = { "STICKY", "FLOATY", "FOREVER" };
            return std::string ("FRICTION: ") + modes[std::clamp (nearestInt (getParameterValue ("friction")), 0, 2)];
        }
        case hitGritRow: return "HIT GRIT: " + onOff (getParameterValue ("hitgrit"));
        case freezeAllRow: return "FREEZE ALL";
        case tutorialRow: return "TUTORIAL";
        default: break;
    }
    if (code >= setupControlRows)
        return host->getSetupControlText (code - setupControlRows);
    return {};
}

int MachineEditor::nextScreenScheme() const
{
    // With a machine scheme above 4, for example 6, the cycle runs 0, 1, 2, 3, 4, 6, 0, and any
    // index outside 0..3 other than 6 goes to 6; otherwise it runs 0..4 and wraps.
    const int d = host->getDefinition().defaultScreenScheme;
    const int c = schemeIndex;
    // The five basic schemes, then the machine's own scheme when it is not one of them.
    if (d > 4)
        return c == d ? 0 : (c >= 0 && c <= 3 ? c + 1 : d);
    return (c + 1) % 5;
}

void MachineEditor::stepCab()
{
    // Leaving automatic mode always lands on 75 %.
    if (getParameterValue ("cabauto") >= 0.5f)
    {
        setParameterValue ("cabauto", 0.0f);
        setParameterValue ("cab", 75.0f);
        return;
    }
    // Steps down by a quarter after rounding to the nearest quarter: 100, 75, 50, 25, 0, then 0
    // wraps to 100; for example 60 gives n = 2 and becomes 25.
    const int n = nearestInt (getParameterValue ("cab") / 25.0);
    setParameterValue ("cab", n < 1 ? 100.0f : (float) (n - 1) * 25.0f);
}

void MachineEditor::runSetupAction (int code)
{
    const auto toggle = [this] (const char* id) {
        setParameterValue (id, getParameterValue (id) >= 0.5f ? 0.0f : 1.0f);
    };

    switch (code)
    {
        case autoLevelRow:
        {
            // Read before toggling, so the toast describes the new state.
            const bool wasOn = getParameterValue ("autolevel") >= 0.5f;
            toggle ("autolevel");
            screen.showToast (wasOn ? "AUTO OFF: TRIM WITH OUT" : "AUTO LEVEL ON");
            break;
        }
        case oversampleRow:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (getParameter ("oversample"));
            // The count comes from the choice list, with at least 1 so the modulo never divides by
            // zero; a parameter that is not a choice cycles between 0 and 1.
            const int count = choice != nullptr ? std::max (1, choice->choices.size()) : 2;
            setParameterValue ("oversample", (float) ((nearestInt (getParameterValue ("oversample")) + 1) % count));
            break;
        }
        case processRow:
            setParameterValue ("stereo", (float) ((nearestInt (getParameterValue ("stereo")) + 1) % 3));
            break;
        case screenRow: setScreenScheme (nextScreenScheme()); break;
        case cabRow: stepCab(); break;
        case limitRow: toggle ("limit"); break;
        case frictionRow:
            setParameterValue ("friction", (float) ((nearestInt (getParameterValue ("friction")) + 1) % 3));
            break;
        case hitGritRow: toggle ("hitgrit"); break;
        case freezeAllRow:
            if (scene != nullptr)
                scene->freezeAll();
            break;
        case tutorialRow:
            closeScreenPage();
            requestGuidedStart();
            return; // the page is gone: nothing to rebuild
        default:
            if (code >= setupControlRows)
                host->stepSetupControl (code - setupControlRows);
            break;
    }

    // The selection keeps its index, even when the row set changed.
    const int selected = screenPage.selected;
    rebuildScreenPage();
    screenPage.selected = selected;
}

void MachineEditor::requestGuidedStart()
{
    // The guided start: a machine with a demonstration script asks for its demonstration
    // (DemoMode::requestStart, started by the user), any other machine starts its tutorial
    // (TutorialMode::start). Neither layer is part of the window yet, so after closing the page
    // nothing more happens here.
}

//==============================================================================

void MachineEditor::fillTypeSelectPage()
{
    // The layout value decides below whether name and description get separate columns.
    screenPage.title = "TYPE SELECT";
    screenPage.hint = "ENTER: PICK  ESC: BACK";
    screenPage.layout = typeListLayout;

    const int current = currentTypeValue();
    for (int position = 0; position < host->getNumTypes(); ++position)
    {
        const int type = host->getTypeAtPosition (position);
        if (const char* heading = host->getTypeGroupHeading (type))
        {
            screenPage.addHeading (std::string ("- ") + heading + " -");
            // A heading gets row code -1, so selecting it leads to no type.
            pageRowCodes.push_back (-1);
        }

        const char* nameText = host->getTypeName (type);
        const std::string name = nameText != nullptr ? nameText : "";
        const char* descriptionText = host->getTypeDescription (type);
        const std::string description = descriptionText != nullptr ? descriptionText : "";
        if (screenPage.layout == 1)
        {
            // values is padded to the row count before each push, so values[k] belongs to rows[k]
            // even when rows were added without a value.
            screenPage.values.resize (screenPage.rows.size());
            screenPage.rows.push_back (name);
            screenPage.values.push_back (description);
        }
        else
        {
            // Other layouts cut or pad the name to 7 characters so descriptions line up in one
            // column.
            std::string padded = name.substr (0, 7);
            padded.resize (7, ' ');
            screenPage.rows.push_back (padded + description);
        }
        if (type == current)
            screenPage.currentRow = (int) screenPage.rows.size() - 1;
        pageRowCodes.push_back (type);
    }
}
} // namespace kesh
