#pragma once

#include "machine/MachineDefinition.h"
#include "machine/product/EchoMachineDefinition.h"

namespace kesh::test
{
/** Hallwick's own definition with a one-chapter demonstration (when it has none of its own), so
    that its demonstration sandbox can run in tests. */
inline MachineDefinition echoDefinitionWithDemo()
{
    auto d = buildMachineDefinition();
    if (! d.makeDemoScript)
        d.makeDemoScript = [] {
            DemoScript script;
            script.chapters.push_back ({ 0.0, "ECHOES", {}, "" });
            script.length = 10.0;
            return script;
        };
    return d;
}
} // namespace kesh::test
