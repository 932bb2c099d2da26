/*
 * Turns the plug-in's state into the framework's binary XML and back. Writing copies the parameter
 * tree, rounds move notes, tags the machine name, and adds the mission, motion and engine
 * attributes. Reading first rejects malformed bytes or a foreign root tag. It then restores
 * mission names, motion and engine text, fills in and sanitizes every parameter value, and
 * replaces the tree. The mission reference is handed over last. Both directions hold the mission
 * lock for their whole run.
 */
#include "machine/PluginStateCodec.h"

#include "machine/DemoSandbox.h"
#include "machine/MissionKeeper.h"
#include "machine/MissionMove.h"
#include "machine/ParameterLayout.h"
#include "machine/core/MachineEngine.h"
#include "machine/core/MotionEngine.h"
#include "machine/core/MotionText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kesh
{
namespace
{
constexpr int numObjects = 8;
// The engine text buffer's size; reading truncates to the same bound.
constexpr int maxEngineTextBytes = 4096;

/** The XML of a state in the framework's binary form, or null. Text that is not valid UTF-8 is
    refused before parsing: the framework's parser steps past the end of text that ends inside a
    multi-byte character. */
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
{
    // The text follows an 8-byte header whose bytes 4 to 7 hold its length, so 8 bytes or fewer
    // hold no text.
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    // Only bytes both claimed and present are checked: a 100-byte buffer claiming 500 has its 92
    // bytes after the header checked.
    if (length > 0 && ! juce::CharPointer_UTF8::isValidString (bytes + 8, juce::jmin (sizeInBytes - 8, length)))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
} // namespace

void PluginStateCodec::write (juce::MemoryBlock& destData)
{
    const juce::ScopedLock missionGuard (p.missions.getLock());
    // copyState writes the current values into the tree and copies it under the tree's lock.
    auto xml = p.parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    // Move notes are saved as whole numbers, so 59.6 is stored as 60.
    if (p.definition.objectMoveParams)
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id").endsWith ("_movenote"))
                param->setAttribute ("value", (int) std::round (param->getDoubleAttribute ("value")));

    xml->setAttribute ("machine", p.processor.getName());
    // A restored tree may still carry the attributes of an earlier state.
    for (auto* name :
         { "missionFile", "missionGone", "missionRef", "missionFactory", "missionMoves", "motion", "engine" })
        xml->removeAttribute (name);
    p.missions.writeState (*xml);

    writeMotionAndEngine (*xml);
    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void PluginStateCodec::writeMotionAndEngine (juce::XmlElement& xml)
{
    // The motion text is parsed back before saving. It is stored only when it parses and some
    // object is driven; otherwise read falls back to a freshly initialised model.
    MotionModel model;
    p.motion.readModel (model);
    const std::string text = writeMotionText (model);
    MotionModel check;
    initMotionModel (check);
    if (parseMotionText (text, check))
    {
        bool driven = false;
        for (const auto& o : check.objects)
            driven = driven || o.driven;
        if (driven)
            xml.setAttribute ("motion", juce::String (text));
    }

    std::vector<char> engineText (maxEngineTextBytes, '\0');
    // A count of zero or less leaves the attribute out, and a count above the buffer size is
    // clamped so it cannot read past it.
    const int written = p.engine.writeState (engineText.data(), (int) engineText.size());
    if (written > 0)
        xml.setAttribute ("engine",
                          juce::String::fromUTF8 (engineText.data(), juce::jmin (written, (int) engineText.size())));
}

void PluginStateCodec::read (const void* data, int sizeInBytes)
{
    const juce::ScopedLock missionGuard (p.missions.getLock());
    auto xml = xmlFromBinary (data, sizeInBytes);
    // Data whose root tag differs from the parameter tree's type is ignored entirely, before
    // anything is cancelled or changed.
    if (xml == nullptr || ! xml->hasTagName (p.parameters.state.getType()))
        return;

    p.demo.cancelFromOutside();

    p.missions.readStateNames (*xml);

    MotionModel restored;
    initMotionModel (restored);
    // A missing attribute or a failed parse resets the model, so no half-parsed values survive.
    const bool motionParsed = parseMotionText (xml->getStringAttribute ("motion").toStdString(), restored);
    if (! motionParsed)
        initMotionModel (restored);

    if (p.definition.objectMoveParams)
        addMissingMoveParameters (*xml, restored);

    p.motion.handInModel (restored);
    readEngineText (*xml);

    const auto missionRefText = xml->getStringAttribute ("missionRef");
    const auto missionMovesText = xml->getStringAttribute ("missionMoves");
    // The motion and engine texts are removed so they do not become properties of the restored
    // parameter tree.
    for (auto* name : { "motion", "engine" })
        xml->removeAttribute (name);

    makeParameterValuesSafe (*xml);
    replaceParameters (*xml);

    p.missions.readStateReference (missionRefText, missionMovesText, restored);
}

void PluginStateCodec::addMissingMoveParameters (juce::XmlElement& xml, const MotionModel& restored) const
{
    // States saved before the per-object move parameters existed keep their moves.
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& o = restored.objects[i];
        // The legacy length and amount become the four per-object move parameters; an id already
        // in the state keeps its saved value.
        const auto values = legacyMoveParameters (o.moveLength, o.moveAmount);
        const std::pair<const char*, float> entries[] = {
            { "movedepth", values.depth },
            { "moverate", values.rate },
            { "movesync", values.sync },
            { "movenote", values.note },
        };
        for (const auto& [name, value] : entries)
        {
            const auto id = objectParamId (i, name);
            if (xml.getChildByAttribute ("id", id) == nullptr)
            {
                auto* param = xml.createNewChildElement ("PARAM");
                param->setAttribute ("id", id);
                param->setAttribute ("value", (double) value);
            }
        }
    }
}

void PluginStateCodec::readEngineText (const juce::XmlElement& xml)
{
    if (! xml.hasAttribute ("engine"))
        return;
    // The engine never sees more than it can have written.
    auto text = xml.getStringAttribute ("engine").toStdString();
    if (text.size() > (size_t) maxEngineTextBytes)
        text.resize ((size_t) maxEngineTextBytes);
    // Processing is suspended around readState so the engine is not run while its state changes.
    p.processor.suspendProcessing (true);
    p.engine.readState (text.data(), (int) text.size());
    p.processor.suspendProcessing (false);
}

void PluginStateCodec::makeParameterValuesSafe (juce::XmlElement& xml) const
{
    // Every value made safe; missing parameters get their defaults.
    for (auto* param : p.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            auto* child = xml.getChildByAttribute ("id", ranged->paramID);
            if (child == nullptr)
            {
                child = xml.createNewChildElement ("PARAM");
                child->setAttribute ("id", ranged->paramID);
                // The default goes in in the parameter's real units, as the tree stores values,
                // not as the 0-to-1 value.
                child->setAttribute ("value", (double) ranged->convertFrom0to1 (ranged->getDefaultValue()));
                continue;
            }
            const auto text = child->getStringAttribute ("value").trim().toStdString();
            double value = std::numeric_limits<double>::quiet_NaN();
            // Text that is not a number leaves value as NaN, and sanitizeParameterValue then puts
            // in the default.
            std::from_chars (text.data(), text.data() + text.size(), value);
            child->setAttribute ("value", (double) sanitizeParameterValue (*ranged, value));
        }
}

void PluginStateCodec::replaceParameters (const juce::XmlElement& xml)
{
    p.restoringState.store (true);
    p.parameters.replaceState (juce::ValueTree::fromXml (xml)); // under the tree's lock
    for (auto* param : p.processor.getParameters())
        if (auto* b = dynamic_cast<juce::AudioParameterBool*> (param))
        {
            // A boolean stored as, say, 0.7 is made a clean 1 (or 0 below one half).
            auto& asParameter = static_cast<juce::AudioProcessorParameter&> (*b);
            const float want = b->get() ? 1.0f : 0.0f;
            // Only a value that differs from its clean form is set, so the host hears just about
            // booleans that needed it.
            if (asParameter.getValue() != want)
                asParameter.setValueNotifyingHost (want);
        }
    p.restoringState.store (false);
}
} // namespace kesh
