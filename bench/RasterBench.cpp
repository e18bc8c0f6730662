// The pad's two rasterisers on their own, at 128 instances on a 1000 x 560 picture, with sizes
// that change on every frame as they do under music: the level rings and outlines of one paint,
// and one step of the glow layer; and the level rings again with their sizes kept.

#include "AstrelColours.h"
#include "ChaosGlowLayer.h"
#include "RingRasteriser.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr int instances = 128, width = 1000, height = 560;

    juce::Point<float> centreOf (juce::Random& random)
    {
        return { 40.0f + random.nextFloat() * (width - 80), 40.0f + random.nextFloat() * (height - 80) };
    }

    /** How far an instance's level or side signal has drifted by a frame. */
    float wobble (int frame, int instance)
    {
        return 1.0f + 0.3f * std::sin (0.37f * static_cast<float> (frame + instance));
    }

    /** The level rings and outlines of one paint at 128 instances, their sizes changing on
        every frame (as under music) when `drifting`, or kept (a steady signal). */
    void levelRings (benchmark::State& state, bool drifting)
    {
        juce::Image picture (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        juce::Random random (128);
        std::vector<juce::Point<float>> centres;
        std::vector<float> levels;

        for (int i = 0; i < instances; ++i)
        {
            centres.push_back (centreOf (random));
            levels.push_back (0.05f + 0.2f * random.nextFloat());
        }

        RingRasteriser rings;
        std::vector<RingRasteriser::Ring> outlines, levelRings;
        int frame = 0;

        for (auto _ : state)
        {
            outlines.clear();
            levelRings.clear();

            for (int i = 0; i < instances; ++i)
            {
                outlines.push_back ({ centres[(size_t) i], 6.0f, 1.35f });
                const auto level = levels[(size_t) i] * (drifting ? wobble (frame, i) : 1.0f);
                levelRings.push_back ({ centres[(size_t) i], 6.0f + 68.0f * std::sqrt (level), 1.0f });
            }

            juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);
            rings.fill (pixels, juce::Colours::white.withAlpha ((juce::uint8) 0xeb), outlines);
            rings.fill (pixels, juce::Colours::white, levelRings);
            ++frame;
        }
    }

    void levelRings128 (benchmark::State& state)
    {
        levelRings (state, true);
    }

    void levelRingsSteady128 (benchmark::State& state)
    {
        levelRings (state, false);
    }

    void glowStep128 (benchmark::State& state)
    {
        ChaosGlowLayer layer (juce::Colour (AstrelColours::purple), juce::Colours::darkgrey);
        layer.setSize (width, height);
        juce::Random random (128);
        std::vector<juce::Point<float>> centres;
        std::vector<float> sizes;

        for (int i = 0; i < instances / 2; ++i)
        {
            centres.push_back (centreOf (random));
            const auto chaos = random.nextFloat(), side = 0.1f * random.nextFloat();
            sizes.push_back ((chaos * 20.0f + 1.0f) * 5.0f * (std::sqrt (side) * 7.0f + 1.0f));
        }

        int frame = 0;

        for (auto _ : state)
        {
            layer.fade (layer.getBounds());

            for (size_t i = 0; i < centres.size(); ++i)
                layer.drawRing (centres[i],
                                sizes[i] * wobble (frame, (int) i),
                                ChaosGlowLayer::Tint::first,
                                { 2.5f, 0x2e },
                                { 1.5f, 0xf2 });

            ++frame;
        }
    }
} // namespace

BENCHMARK (levelRings128)->Unit (benchmark::kMicrosecond);
BENCHMARK (levelRingsSteady128)->Unit (benchmark::kMicrosecond);
BENCHMARK (glowStep128)->Unit (benchmark::kMicrosecond);
