/*
 * Reads a mission as XML, either from a user file or from built-in factory text, turns it into
 * parameter changes and move events, and writes a mission back out. A caller gets the root from
 * readMissionDocument, may pass it to legacyMoveFallbacks to get plain values for the per-object
 * move parameters, and feeds those to missionParameterChanges as the values used when a "P"
 * element is absent. readMissionMoves turns "M" elements into move events. makeMissionDocument and
 * missionDocumentText produce the same element and attribute layout that the readers accept.
 */
#include "machine/MissionDocument.h"

#include "machine/ParameterLayout.h"

#include <charconv>
#include <cmath>

namespace kesh
{
namespace
{
constexpr int numObjects = 8;

/** An integer attribute; the fallback when it is absent, false when it is not a whole number
    within +-1,000,000. */
bool readInt (const juce::XmlElement& e, const char* name, int fallback, int& out)
{
    if (! e.hasAttribute (name))
    {
        out = fallback;
        return true;
    }
    // The whole trimmed text must parse as a number: "12" gives 12, while "12x", "1.5" and "+3"
    // fail, because std::from_chars accepts no leading plus sign.
    const auto text = e.getStringAttribute (name).trim().toStdString();
    long long v = 0;
    const auto result = std::from_chars (text.data(), text.data() + text.size(), v);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || v < -1000000 || v > 1000000)
        return false;
    out = (int) v;
    return true;
}

/** The object index of an "M" element, or -1 for any other element or an index outside 0..7. */
int moveObject (const juce::XmlElement& child)
{
    int z = -1;
    // A missing "z" falls back to -1, so an "M" element without an index is rejected like an
    // out-of-range one.
    if (! child.getTagName().equalsIgnoreCase ("M") || ! readInt (child, "z", -1, z) || z < 0 || z > 7)
        return -1;
    return z;
}
} // namespace

std::unique_ptr<juce::XmlElement> readMissionDocument (const MissionEntry& entry,
                                                       const std::vector<FactoryMission>& factoryMissions)
{
    std::unique_ptr<juce::XmlElement> root;
    if (entry.isUser)
    {
        if (entry.file.existsAsFile())
            root = juce::XmlDocument::parse (entry.file);
    }
    else if (entry.factoryNumber >= 1 && entry.factoryNumber <= (int) factoryMissions.size())
    {
        // factoryNumber counts from 1, so number 1 reads element 0 of the factory list.
        const char* xml = factoryMissions[(size_t) entry.factoryNumber - 1].xml;
        if (xml != nullptr)
            root = juce::XmlDocument::parse (juce::String::fromUTF8 (xml));
    }
    // The tag is compared without regard to case; a missing file, a parse failure or any other
    // root tag all give null.
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("VELDMACHINEMISSION"))
        return nullptr;
    return root;
}

std::map<juce::String, float> legacyMoveFallbacks (const juce::XmlElement& root)
{
    std::map<juce::String, float> fallbacks;
    // A document that already stores z1_movedepth is taken to hold the move parameters itself, so
    // no fallbacks are derived and the map stays empty.
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute ("id") == "z1_movedepth")
            return fallbacks;

    int lengths[8] = { 4, 4, 4, 4, 4, 4, 4, 4 };
    int amounts[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    for (auto* child : root.getChildIterator())
    {
        const int z = moveObject (*child);
        if (z < 0)
            continue;
        int length = 4, amount = 1;
        // When an attribute fails to parse, the object keeps its earlier value. Several "M"
        // elements for the same object overwrite one another, so the last one wins.
        if (readInt (*child, "rate", 4, length))
            lengths[z] = length;
        if (readInt (*child, "depth", 1, amount))
            amounts[z] = amount;
    }
    for (int i = 0; i < numObjects; ++i)
    {
        const auto v = legacyMoveParameters (juce::jlimit (0, 7, lengths[i]), juce::jlimit (0, 2, amounts[i]));
        fallbacks[objectParamId (i, "movedepth")] = v.depth;
        fallbacks[objectParamId (i, "moverate")] = v.rate;
        fallbacks[objectParamId (i, "movesync")] = v.sync;
        fallbacks[objectParamId (i, "movenote")] = v.note;
    }
    return fallbacks;
}

ParameterChanges missionParameterChanges (const juce::XmlElement& root,
                                          const std::vector<juce::RangedAudioParameter*>& parameters, bool keepMix,
                                          const std::map<juce::String, float>& fallbacks)
{
    ParameterChanges changes;
    for (auto* p : parameters)
    {
        if (keepMix && p->paramID == "mix")
            continue;
        const auto fallback = fallbacks.find (p->paramID);
        // The value comes from the "v" attribute if there is one, otherwise from a fallback,
        // otherwise from the parameter's default.
        double value = fallback != fallbacks.end()
            ? (double) fallback->second
            : (double) p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getDefaultValue()));
        if (auto* child = root.getChildByAttribute ("id", p->paramID))
            if (child->hasAttribute ("v"))
            {
                // A "v" that does not begin with a number reads as 0.
                const auto text = child->getStringAttribute ("v").trim().toStdString();
                double read = 0.0;
                // The parse result is ignored, so a partly numeric text such as "1.5abc" reads as
                // 1.5.
                std::from_chars (text.data(), text.data() + text.size(), read);
                value = sanitizeParameterValue (*p, read);
            }
        // Passing the value through normalised, plain and normalised form again lets the range
        // apply its own rounding before the comparison. Only parameters whose value would actually
        // differ produce a change.
        const float target = p->convertTo0to1 (p->convertFrom0to1 (p->convertTo0to1 ((float) value)));
        if (target != p->getValue())
            changes.emplace_back (p, target);
    }
    return changes;
}

MissionMoves readMissionMoves (const juce::XmlElement& root, std::vector<MotionEvent>& events)
{
    MissionMoves moves {};
    for (auto* child : root.getChildIterator())
    {
        const int z = moveObject (*child);
        if (z < 0)
            continue;
        int kind = 0, length = 4, amount = 1;
        // A single attribute that fails to parse drops the whole element, not just that one field.
        if (! readInt (*child, "move", 0, kind) || ! readInt (*child, "rate", 4, length)
            || ! readInt (*child, "depth", 1, amount))
            continue;
        // A move kind of 0 means the object has no move, so it produces no event.
        if (kind == 0)
            continue;
        MotionEvent e;
        e.type = MotionEvent::giveMove;
        e.object = z;
        e.moveKind = juce::jlimit (0, 4, kind);
        e.moveLength = juce::jlimit (0, 7, length);
        e.moveAmount = juce::jlimit (0, 2, amount);
        e.keepMoveParams = false;
        // Events are appended to the caller's vector in document order, and the vector is never
        // cleared. Its slot in moves keeps the last element read for that object.
        events.push_back (e);
        moves[(size_t) z] = { e.moveKind, e.moveLength, e.moveAmount };
    }
    return moves;
}

juce::XmlElement makeMissionDocument (const juce::String& name, const juce::String& machine,
                                      const std::vector<juce::RangedAudioParameter*>& parameters, bool wholeMoveNotes,
                                      const MissionMoves& moves)
{
    juce::XmlElement root ("VELDMACHINEMISSION");
    root.setAttribute ("name", name);
    root.setAttribute ("machine", machine);
    for (auto* p : parameters)
    {
        auto* child = root.createNewChildElement ("P");
        child->setAttribute ("id", p->paramID);
        const float plain = p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue()));
        // With wholeMoveNotes set, a plain value of 2.6 is written as 3.
        if (wholeMoveNotes && p->paramID.endsWith ("_movenote"))
            child->setAttribute ("v", (int) std::round (plain));
        else
            child->setAttribute ("v", (double) plain);
    }
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& move = moves[(size_t) i];
        // Objects whose move kind is 0 get no "M" element, which matches readMissionMoves skipping
        // kind 0.
        if (move.kind == 0)
            continue;
        auto* m = root.createNewChildElement ("M");
        m->setAttribute ("z", i);
        m->setAttribute ("move", move.kind);
        m->setAttribute ("rate", move.length);
        m->setAttribute ("depth", move.amount);
    }
    return root;
}

juce::String missionDocumentText (const juce::XmlElement& root)
{
    juce::XmlElement::TextFormat format;
    // Lines end in CR LF and long lines wrap at 60 characters.
    format.newLineChars = "\r\n";
    format.lineWrapLength = 60;
    return root.toString (format);
}
} // namespace kesh
