#pragma once

#include "DeviceFrame.h"
#include "DotLabelSprites.h"
#include "PadBackground.h"
#include "PadScene.h"
#include "RingRasteriser.h"

/**
    Draws the master pad's scene into its picture: the black field with its axes, the glow
    layer, the single selection's guides, the dots with their outlines and level rings, their
    names, the readouts, the spread overlay, the compass and the rubber band, in that order.

    The dots' rings and the names come from kept edge tables and images, everything else is
    drawn by the framework into the picture as it would be onto the display.
*/
class PadPainter
{
public:
    void paint (DeviceFrame& frame, const PadScene& scene, const ChaosGlowLayer& glow);

    static juce::Rectangle<float> compassBoundsFor (int width, juce::Rectangle<float> field) noexcept;

    /** Where a dot's name box begins, to the right of the dot, on whole pixels. */
    static juce::Point<float> nameCorner (juce::Point<float> dot) noexcept;

    /** Where a dot's name is drawn: from its box's corner, as wide as its text, one line high. */
    juce::Rectangle<float> nameBounds (juce::Point<float> dot, const juce::String& name);

    /** The parts the framework draws, in the pad's coordinates. */
    static void drawField (juce::Graphics& g, juce::Rectangle<float> field);
    static void drawGuides (juce::Graphics& g, const PadScene::Guides& guides, juce::Rectangle<float> field);
    static void drawReadouts (juce::Graphics& g, const PadScene::Guides& guides, juce::Rectangle<float> field);
    static void drawSpreadOverlay (juce::Graphics& g, const PadScene::SpreadOverlay& overlay);
    static void drawCompass (juce::Graphics& g, const PadScene::Compass& compass, juce::Rectangle<float> bounds);
    static void drawRubberBand (juce::Graphics& g, juce::Rectangle<float> band);

private:
    void drawDots (DeviceFrame& frame, const PadScene& scene);

    // The glow layer has always been drawn with the axes' colour still set, whose alpha the
    // framework applies to an image as its opacity.
    static constexpr juce::uint8 glowOpacity = 0xb2;

    PadBackground background;
    RingRasteriser rings;
    DotLabelSprites labels;
};
