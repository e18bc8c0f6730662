#pragma once

#include "AstrelColours.h"
#include "JuceCompat.h"
#include "MasterXYPadComponent.h"
#include "PadPainter.h"
#include "RingRasteriser.h"

#include <map>

/**
    The pad's drawing as it was before it drew from kept edge tables, name images and a picture
    at the display's resolution: every shape and text drawn by the framework straight onto the
    display, on every paint. Kept as the reference the new drawing is held to.

    It draws the dots from the pad's tables as the pad had them, the glow layer as an image on
    the display's pixels, and the guides with a path for every dash. The field, readouts, overlay,
    compass and rubber band were never drawn differently: they come from the scene the pad
    reports, through the painter's own framework drawing, so what is compared there is where
    and at what scale they land.
*/
namespace TodaysPadDrawing
{
    using AstrelColours::withAlphaByte;
    using AstrelColours::withAlphaFraction;

    inline const juce::Colour blue (AstrelColours::accent);

    struct Tables
    {
        SharedStatusManager::StatusMap statuses;
        SharedStatusManager::MeteringMap frames;
        const SelectionModel& selection;
    };

    inline void drawDots (juce::Graphics& g, const MasterXYPadComponent& pad, const Tables& tables)
    {
        std::map<juce::uint32, juce::Path> outlines, fills;

        const auto addRing = [&outlines] (juce::Colour colour, juce::Point<float> centre, float radius, float width) {
            auto& path = outlines[colour.getARGB()];
            RingRasteriser::addCircle (path, centre, radius + width * 0.5f, false);
            RingRasteriser::addCircle (path, centre, std::max (0.0f, radius - width * 0.5f), true);
        };

        for (const auto& [id, status] : tables.statuses)
        {
            if (! status.visible)
                continue;

            const auto centre = pad.dotPositionFor (status);
            const bool audible = pad.isAudible (status);
            const bool selected = tables.selection.isSelected (id);

            if (selected)
                RingRasteriser::addCircle (fills[withAlphaFraction (blue, audible ? 1.0f : 0.45f).getARGB()],
                                           centre,
                                           6.0f,
                                           false);
            else
                addRing (AstrelColours::white (audible ? 0xeb : 0x59), centre, 6.0f, 1.35f);

            if (audible)
            {
                const auto frame = tables.frames.find (id);
                const auto midRms = frame != tables.frames.end() ? std::max (frame->second.midRms, 0.0f) : 0.0f;
                const auto radius = 6.0f + 68.0f * std::sqrt (midRms);
                const auto colour = status.bypass ? withAlphaByte (juce::Colours::darkgrey, 0xb8)
                                                  : (selected ? blue : juce::Colours::white);
                addRing (colour, centre, radius, 1.0f);
            }
        }

        for (const auto* shapes : { &outlines, &fills })
        {
            for (const auto& [argb, path] : *shapes)
            {
                g.setColour (juce::Colour (argb));
                g.fillPath (path);
            }
        }

        // Names that give way are a newer rule than this drawing; it takes which names show,
        // and which go on top, from the pad's scene.
        const auto scene = pad.makeScene();

        for (const bool onTop : { false, true })
        {
            size_t index = 0;

            for (const auto& [id, status] : tables.statuses)
            {
                if (! status.visible)
                    continue;

                const auto& dot = scene.dots[index++];

                if (status.trackName.isEmpty() || ! dot.nameShown || dot.nameOnTop != onTop)
                    continue;

                const auto centre = pad.dotPositionFor (status);
                const juce::Rectangle<int> labelArea ((int) (centre.x + 9.0f), (int) (centre.y - 10.0f), 80, 15);
                juce::GlyphArrangement layout;
                layout.addCurtailedLineOfText (JuceCompat::defaultFont (12.0f),
                                               status.trackName,
                                               0.0f,
                                               0.0f,
                                               80.0f,
                                               true);
                layout.justifyGlyphs (0,
                                      layout.getNumGlyphs(),
                                      0.0f,
                                      0.0f,
                                      80.0f,
                                      15.0f,
                                      juce::Justification::centredLeft);
                g.setColour (pad.isAudible (status) ? juce::Colours::white : AstrelColours::white (0x59));
                layout.draw (g,
                             juce::AffineTransform::translation ((float) labelArea.getX(), (float) labelArea.getY()));
            }
        }
    }

    /** The single selection's guides, every dash a path of its own. */
    inline void drawGuides (juce::Graphics& g, const PadScene::Guides& guides, juce::Rectangle<float> field)
    {
        const float dashes[] = { 4.0f, 4.0f };
        const auto drawDashed = [&] (juce::Line<float> line, float thickness) {
            if (line.getLength() >= 0.1f)
                g.drawDashedLine (line, dashes, 2, thickness);
        };

        g.setColour (withAlphaFraction (blue, guides.depthGuide.alpha));
        drawDashed ({ field.getX(), guides.dot.y, field.getRight(), guides.dot.y }, guides.depthGuide.thickness);

        g.setColour (withAlphaFraction (blue, guides.panGuide.alpha));
        drawDashed ({ guides.dot.x, field.getBottom(), guides.dot.x, field.getY() }, guides.panGuide.thickness);
    }

    /** The whole paint, in the pad's coordinates, its corner lying that fraction of a physical
        pixel into one. */
    inline void
    paint (juce::Graphics& g, const MasterXYPadComponent& pad, const Tables& tables, juce::Point<float> cornerFraction)
    {
        const auto scene = pad.makeScene();
        const auto fieldArea = pad.getFieldArea();

        PadPainter::drawField (g, fieldArea);

        // Drawn with the axes' colour still set, as it always was: its alpha is the opacity.
        g.setColour (AstrelColours::white (0xb2));

        // The layer holds the pad's picture, pixel for pixel from the physical pixel its corner
        // lies in.
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        g.drawImageTransformed (pad.getChaosGlowImage(),
                                juce::AffineTransform::translation (-cornerFraction).scaled (1.0f / scale));

        if (scene.guides)
            drawGuides (g, *scene.guides, fieldArea);

        drawDots (g, pad, tables);

        if (scene.guides)
            PadPainter::drawReadouts (g, *scene.guides, fieldArea);

        if (scene.spread)
            PadPainter::drawSpreadOverlay (g, *scene.spread);

        PadPainter::drawCompass (g, scene.compass, pad.getCompassBounds());

        if (scene.rubberBand)
            PadPainter::drawRubberBand (g, *scene.rubberBand);
    }
} // namespace TodaysPadDrawing
