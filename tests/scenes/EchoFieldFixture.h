#pragma once

// The echo field's drawing on its own: the scene of the real processor's window draws into a raster
// prepared as the frame renderer prepares it (intensity 0, every cell the phosphor colour, the field's
// clip rows), with a time step and a clock that the test chooses. The editor's own frames are only run
// to bring the scene up to date with the parameters, before the field is cleared.

#include "EchoSceneFixture.h"

#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"
#include "screen/ScreenScheme.h"

#include <algorithm>
#include <cmath>

namespace kesh::test
{
class EchoFieldTest : public EchoSceneTest
{
protected:
    // The window has been open a while: times of the past (a pass's end, a landing) are positive.
    EchoFieldTest() { clock.advance (10.0); }

    static constexpr float phosphor[3] = { 0.2f, 0.9f, 0.3f }; // marks cells the compositing left alone

    /** Empty layers, lists and frost, no traces, and the field's clock at 0. */
    void clearField()
    {
        EchoScene& s = scene();
        for (auto* layer : { &s.freshLayer, &s.afterglowLayer, &s.iceLayer, &s.colorR, &s.colorG, &s.colorB,
                             &s.frameLayer, &s.overlayLayer })
            std::fill (layer->begin(), layer->end(), 0.0f);
        s.pulses.clear();
        s.ripples.clear();
        s.sparks.clear();
        s.freezeParticles.clear();
        s.freezeShown = false;
        s.iceMelting = false;
        s.fieldClock = 0.0;
        for (auto& trace : s.traces)
            trace = {};
    }

    /** The raster as the frame renderer hands it to the field (in place: nothing is allocated). */
    void freshRaster()
    {
        std::fill (raster.intensity.begin(), raster.intensity.end(), 0.0f);
        for (int i = 0; i < ScreenBuffers::cellCount; ++i)
            std::copy (phosphor, phosphor + 3, &raster.colour[(size_t) (3 * i)]);
        raster.clipTop = 21;
        raster.clipBottom = 168;
    }

    /** One drawing of the field, `dt` seconds after the previous one, at the interface clock's present. */
    void draw (double dt = 1.0 / 60.0)
    {
        freshRaster();
        fieldFrame.timeStep = dt;
        fieldFrame.sceneClock = editor->nowSeconds();
        scene().renderField (raster, fieldFrame, screenSchemeAt (0));
    }

    static float at (const std::vector<float>& layer, int x, int y) { return layer[(size_t) (x + 256 * y)]; }
    float shown (int x, int y) const { return raster.intensity[(size_t) (x + 256 * y)]; }
    const float* colourAt (int x, int y) const { return &raster.colour[(size_t) (3 * (x + 256 * y))]; }

    /** The field column of an echo length in beats, by the field's delay mapping (1/32 note at 0.1,
        seven octaves up to 16 beats at 1; below 0.1 a quadratic rise). */
    static double columnOfBeats (double beats)
    {
        const double r = beats / 0.125;
        const double position = r < 1.0 ? 0.1 * std::sqrt (r) : std::min (1.0, 0.1 + std::log2 (r) * 0.9 / 7.0);
        return 26.0 + 212.0 * position;
    }
    /** The field position of an echo length in beats. */
    static double positionOfBeats (double beats) { return (columnOfBeats (beats) - 26.0) / 212.0; }

    ScreenBuffers raster;
    ScreenFrame fieldFrame;
};
} // namespace kesh::test
