#pragma once

#include "FloatCompare.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/**
    Everything the master pad shows, in its own coordinates: what a repaint of it draws, and
    all it draws from. Two equal scenes draw the same picture, so the pad paints again only
    when its scene changed.
*/
struct PadScene
{
    struct Dot
    {
        juce::Point<float> centre;
        bool audible = false, selected = false, bypassed = false;
        float levelRadius = 0.0f; // of the level ring, drawn only when audible
        juce::String name;
        bool nameShown = true, nameOnTop = false;

        bool operator== (const Dot& other) const noexcept
        {
            return centre == other.centre && audible == other.audible && selected == other.selected
                   && bypassed == other.bypassed && FloatCompare::exactlyEqual (levelRadius, other.levelRadius)
                   && name == other.name && nameShown == other.nameShown && nameOnTop == other.nameOnTop;
        }
    };

    /** A line's look: its alpha as a fraction and its thickness. */
    struct LineStyle
    {
        float alpha = 0.0f, thickness = 0.0f;

        bool operator== (const LineStyle& other) const noexcept
        {
            return FloatCompare::exactlyEqual (alpha, other.alpha)
                   && FloatCompare::exactlyEqual (thickness, other.thickness);
        }
    };

    /** The single selected dot's dashed guides and its two readouts. */
    struct Guides
    {
        juce::Point<float> dot;
        float pan = 0.0f, ratio = 0.0f;
        LineStyle depthGuide, panGuide;
        bool panEmphasised = false, depthEmphasised = false;

        bool operator== (const Guides& other) const noexcept
        {
            return dot == other.dot && FloatCompare::exactlyEqual (pan, other.pan)
                   && FloatCompare::exactlyEqual (ratio, other.ratio) && depthGuide == other.depthGuide
                   && panGuide == other.panGuide && panEmphasised == other.panEmphasised
                   && depthEmphasised == other.depthEmphasised;
        }
    };

    /** The spread of a multi-selection: lines to a centre, or the pan badge. */
    struct SpreadOverlay
    {
        bool radial = true, active = false;
        juce::Point<float> centre;
        std::vector<juce::Point<float>> positions;

        bool operator== (const SpreadOverlay& other) const noexcept
        {
            return radial == other.radial && active == other.active && centre == other.centre
                   && positions == other.positions;
        }
    };

    struct Compass
    {
        float purpleAlpha = 0.65f, blueAlpha = 0.65f;
        int dotAlpha = 0x6b;
        bool halo = false;

        bool operator== (const Compass& other) const noexcept
        {
            return FloatCompare::exactlyEqual (purpleAlpha, other.purpleAlpha)
                   && FloatCompare::exactlyEqual (blueAlpha, other.blueAlpha) && dotAlpha == other.dotAlpha
                   && halo == other.halo;
        }
    };

    int width = 0, height = 0;
    juce::Rectangle<float> field;
    std::vector<Dot> dots; // the visible ones, in the order they are drawn
    std::optional<Guides> guides;
    std::optional<SpreadOverlay> spread;
    Compass compass;
    std::optional<juce::Rectangle<float>> rubberBand;
    juce::uint64 glowStep = 0; // the glow layer's content changes with every step
    juce::Rectangle<int> glowArea;

    bool operator== (const PadScene& other) const noexcept
    {
        return width == other.width && height == other.height && field == other.field && dots == other.dots
               && guides == other.guides && spread == other.spread && compass == other.compass
               && rubberBand == other.rubberBand && glowStep == other.glowStep && glowArea == other.glowArea;
    }
    bool operator!= (const PadScene& other) const noexcept { return ! operator== (other); }
};
