#pragma once

#include "machine/MachineDefinition.h"
#include "machine/MissionEntry.h"
#include "machine/MissionMove.h"
#include "machine/core/MotionEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kesh
{
/**
    The mission document, the content of a user mission file and of each factory mission text: an
    XML root "VELDMACHINEMISSION" with the attributes "name" and "machine", one "P" per reference
    parameter ("id" and the plain value "v"), then one "M" per object with a move ("z", "move",
    "rate", "depth"). Reading ignores what it does not know and makes every value safe.
*/

/** Parameters and the normalised values a load gives them. */
using ParameterChanges = std::vector<std::pair<juce::RangedAudioParameter*, float>>;

/** The document of a mission list entry: a user entry's file or a factory entry's text. Null when
    nothing parses or the root's tag is not "VELDMACHINEMISSION" (compared without regard to case). */
std::unique_ptr<juce::XmlElement> readMissionDocument (const MissionEntry& entry,
                                                       const std::vector<FactoryMission>& factoryMissions);

/** For a document from before the per-object move parameters (no "z1_movedepth"): the plain
    values of every object's "movedepth", "moverate", "movesync" and "movenote" that its "M"
    length and amount stand for (length 4 and amount 1 without one). Empty for a newer document. */
std::map<juce::String, float> legacyMoveFallbacks (const juce::XmlElement& root);

/** What loading the document changes: for each parameter (skipping "mix" when keepMix) the
    document's "v" made safe, else its fallback, else its default, snapped and normalised; only
    parameters whose value differs are listed. A "v" that does not begin with a number reads as 0. */
ParameterChanges missionParameterChanges (const juce::XmlElement& root,
                                          const std::vector<juce::RangedAudioParameter*>& parameters, bool keepMix,
                                          const std::map<juce::String, float>& fallbacks);

/** The moves of the document's "M" elements (a later one for an object replaces an earlier one),
    and a give-move event for each of them with a move, in document order. */
MissionMoves readMissionMoves (const juce::XmlElement& root, std::vector<MotionEvent>& events);

/** The document of the parameters' current values and the moves. With wholeMoveNotes, values of
    ids ending in "_movenote" are written as whole numbers. */
juce::XmlElement makeMissionDocument (const juce::String& name, const juce::String& machine,
                                      const std::vector<juce::RangedAudioParameter*>& parameters, bool wholeMoveNotes,
                                      const MissionMoves& moves);

/** The file text of a document: the XML declaration, an empty line, CR LF line ends and attribute
    lists wrapped at 60 characters. */
juce::String missionDocumentText (const juce::XmlElement& root);
} // namespace kesh
