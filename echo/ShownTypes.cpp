#include "echo/ShownTypes.h"

#include "echo/EchoEngine.h"

namespace kesh::echo
{
// Copies each voice's effective type and the default type into their atomics with relaxed
// ordering. Each store is atomic on its own, so a reader can see values from two different blocks
// mixed together.
void publishShownTypes (EchoEngine& e) noexcept
{
    for (int k = 0; k < EchoEngine::numVoices; ++k)
        e.shownVoiceTypes[k].store (e.settings.effectiveType[k], std::memory_order_relaxed);
    e.shownDefaultType.store (e.settings.defaultType, std::memory_order_relaxed);
}
} // namespace kesh::echo
