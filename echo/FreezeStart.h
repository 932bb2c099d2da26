#pragma once

#include "echo/EchoVoice.h"

#include <cstdint>

namespace kesh::echo
{
struct EchoConstants;
struct EchoTransport;
struct FreezeCapture;

/** Cuts the freeze out of the capture: the loops end on the last sixteenth note before now (at the freeze
    moment when the transport is stopped), every voice loops its own echo time of it, and the copy of the
    material into the current freeze rings starts. */
void startFreeze (FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices], const EchoTransport& transport,
                  const EchoConstants& constants, int32_t clockShift) noexcept;

/** Starts copying the captured material that the loops need (plus 20 ms and 32 samples after it) into the
    current freeze rings, a few samples per sample, so that the loops outlive the capture rings. */
void startFreezeCopy (FreezeCapture& capture, double sampleRate) noexcept;

/** Sets every voice's loop for a capture that ends `captureLength` samples before the freeze moment: the
    loop length is the voice's echo time (at least 8 samples), its position the capture length modulo it. */
void setVoiceLoops (EchoVoice (&voices)[numEchoVoices], double captureLength) noexcept;

/** Freeze add switched off during a full freeze: the running loops become the previous loop, which fades
    into a freshly taken freeze (in the other pair of freeze rings) that keeps what was added. */
void retakeFreeze (FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices], const EchoTransport& transport,
                   const EchoConstants& constants, int32_t clockShift) noexcept;
} // namespace kesh::echo
