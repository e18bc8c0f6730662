#pragma once

#include "AstrelColours.h"
#include "JuceCompat.h"
#include "MasterXYPadComponent.h"
#include "ParameterText.h"

#include <map>

/**
    The pad's drawing as it was before it drew from kept edge tables, name images and a picture
    at the display's resolution: every shape and text drawn by the framework straight onto the
    display, on every paint. Kept as the reference the new drawing is held to.

    It draws the dots from the pad's tables as the pad had them, and the guides, readouts,
    overlay, compass and rubber band from the scene the pad reports.
*/
namespace TodaysPadDrawing
{
    using AstrelColours::withAlphaByte;
    using AstrelColours::withAlphaFraction;

    inline const juce::Colour blue (AstrelColours::accent);
    inline const juce::Colour purple (AstrelColours::purple);

    inline void drawDashedLine (juce::Graphics& g, juce::Line<float> line, float thickness)
    {
        if (line.getLength() < 0.1f)
            return;

        const float dashes[] = { 4.0f, 4.0f };
        g.drawDashedLine (line, dashes, 2, thickness);
    }

    inline void addCircle (juce::Path& path, juce::Point<float> c, float r, bool anticlockwise)
    {
        const auto k = r * 0.55228475f;
        const auto s = anticlockwise ? -1.0f : 1.0f;
        path.startNewSubPath (c.x, c.y - r);
        path.cubicTo (c.x + s * k, c.y - r, c.x + s * r, c.y - k, c.x + s * r, c.y);
        path.cubicTo (c.x + s * r, c.y + k, c.x + s * k, c.y + r, c.x, c.y + r);
        path.cubicTo (c.x - s * k, c.y + r, c.x - s * r, c.y + k, c.x - s * r, c.y);
        path.cubicTo (c.x - s * r, c.y - k, c.x - s * k, c.y - r, c.x, c.y - r);
        path.closeSubPath();
    }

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
            addCircle (path, centre, radius + width * 0.5f, false);
            addCircle (path, centre, std::max (0.0f, radius - width * 0.5f), true);
        };

        for (const auto& [id, status] : tables.statuses)
        {
            if (! status.visible)
                continue;

            const auto centre = pad.dotPositionFor (status);
            const bool audible = pad.isAudible (status);
            const bool selected = tables.selection.isSelected (id);

            if (selected)
                addCircle (fills[withAlphaFraction (blue, audible ? 1.0f : 0.45f).getARGB()], centre, 6.0f, false);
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

    inline void drawReadouts (juce::Graphics& g, const PadScene::Guides& guides, juce::Rectangle<float> fieldArea)
    {
        const auto dot = guides.dot;
        const auto tickColour = [] (bool emphasised) { return emphasised ? blue : withAlphaByte (blue, 0xa6); };

        g.setColour (tickColour (guides.panEmphasised));
        g.drawLine (dot.x,
                    fieldArea.getBottom(),
                    dot.x,
                    fieldArea.getBottom() + 5.0f,
                    guides.panEmphasised ? 1.2f : 0.8f);

        const bool onTheRight = guides.pan >= 0.0f;
        const juce::Point<float> depthCorner (onTheRight ? fieldArea.getRight() + 6.0f : fieldArea.getX() - 55.0f,
                                              dot.y - 8.5f);
        g.setColour (tickColour (guides.depthEmphasised));

        if (onTheRight)
            g.drawLine (fieldArea.getRight(),
                        dot.y,
                        fieldArea.getRight() + 6.0f,
                        dot.y,
                        guides.depthEmphasised ? 1.2f : 0.8f);
        else
            g.drawLine (fieldArea.getX() - 6.0f, dot.y, fieldArea.getX(), dot.y, guides.depthEmphasised ? 1.2f : 0.8f);

        const auto drawBox = [&g] (juce::Point<float> corner, const juce::String& text, bool emphasised) {
            const juce::Rectangle<float> box (corner.x, corner.y, 49.0f, 17.0f);
            g.setColour (withAlphaByte (juce::Colours::black, emphasised ? 0xe0 : 0xc2));
            g.fillRoundedRectangle (box, 3.5f);
            g.setColour (withAlphaFraction (blue, emphasised ? 1.0f : 0.72f));
            g.drawRoundedRectangle (box, 3.5f, emphasised ? 1.0f : 0.75f);
            g.setColour (withAlphaFraction (juce::Colour (AstrelColours::lightText), emphasised ? 1.0f : 0.82f));
            g.setFont (JuceCompat::defaultFont (10.5f));
            g.drawText (text,
                        juce::Rectangle<float> (corner.x + 3.0f, corner.y, 43.0f, 17.0f),
                        juce::Justification::centred,
                        false);
        };

        drawBox ({ dot.x - 24.5f, fieldArea.getBottom() + 5.0f },
                 ParameterText::panReadout (guides.pan),
                 guides.panEmphasised);
        drawBox (depthCorner, ParameterText::depthReadout (guides.ratio), guides.depthEmphasised);
    }

    inline void drawSpreadOverlay (juce::Graphics& g, const PadScene::SpreadOverlay& overlay)
    {
        const auto centre = overlay.centre;

        if (overlay.radial)
        {
            g.setColour (withAlphaByte (blue, overlay.active ? 0xb8 : 0x85));

            for (const auto& p : overlay.positions)
                drawDashedLine (g, { centre, p }, 1.0f);

            const auto m = overlay.active ? 4.0f : 3.2f;
            const auto circle = [&centre] (float radius) {
                return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
            };
            g.setColour (withAlphaByte (juce::Colours::black, 0xb8));
            g.fillEllipse (circle (m + 1.5f));
            g.setColour (withAlphaByte (purple, overlay.active ? 0xff : 0xd1));
            g.fillEllipse (circle (m));
            g.setColour (AstrelColours::white (0x8c));
            g.drawEllipse (circle (m + 3.0f), 1.0f);
            return;
        }

        const juce::Rectangle<float> badge (centre.x - 22.0f, centre.y - 9.0f, 44.0f, 18.0f);
        g.setColour (withAlphaByte (juce::Colours::black, 0xb8));
        g.fillRoundedRectangle (badge, 9.0f);
        g.setColour (withAlphaByte (blue, overlay.active ? 0xff : 0xe0));
        g.drawLine (centre.x - 15.0f, centre.y, centre.x + 15.0f, centre.y, 1.5f);

        juce::Path heads;
        heads.addTriangle (centre.x - 15.0f,
                           centre.y,
                           centre.x - 10.0f,
                           centre.y - 4.0f,
                           centre.x - 10.0f,
                           centre.y + 4.0f);
        heads.addTriangle (centre.x + 15.0f,
                           centre.y,
                           centre.x + 10.0f,
                           centre.y - 4.0f,
                           centre.x + 10.0f,
                           centre.y + 4.0f);
        g.fillPath (heads);

        g.setColour (AstrelColours::white (0x33));
        g.drawRoundedRectangle (badge, 9.0f, 1.0f);
    }

    inline void drawCompass (juce::Graphics& g, const PadScene::Compass& compass, juce::Rectangle<float> bounds)
    {
        if (compass.halo)
        {
            const auto halo = bounds.expanded (3.0f);
            g.setColour (AstrelColours::white (0x09));
            g.fillEllipse (halo);
            g.setColour (AstrelColours::white (0x13));
            g.drawEllipse (halo, 1.0f);
        }

        const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
        const auto cx = bounds.getCentreX(), cy = bounds.getCentreY();

        juce::Path vertical, horizontal;
        vertical.addTriangle (cx, y + 2.0f, cx - 5.0f, cy - 6.0f, cx + 5.0f, cy - 6.0f);
        vertical.addTriangle (cx, y + h - 2.0f, cx - 5.0f, cy + 6.0f, cx + 5.0f, cy + 6.0f);
        horizontal.addTriangle (x + 2.0f, cy, cx - 6.0f, cy - 5.0f, cx - 6.0f, cy + 5.0f);
        horizontal.addTriangle (x + w - 2.0f, cy, cx + 6.0f, cy - 5.0f, cx + 6.0f, cy + 5.0f);

        g.setColour (withAlphaFraction (purple, compass.purpleAlpha));
        g.fillPath (vertical);
        g.setColour (withAlphaFraction (blue, compass.blueAlpha));
        g.fillPath (horizontal);
        g.setColour (AstrelColours::white (static_cast<juce::uint8> (compass.dotAlpha)));
        g.fillEllipse (cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
    }

    /** The whole paint, in the pad's coordinates. */
    inline void paint (juce::Graphics& g, const MasterXYPadComponent& pad, const Tables& tables)
    {
        const auto scene = pad.makeScene();
        const auto fieldArea = pad.getFieldArea();

        g.fillAll (juce::Colours::black);
        g.setColour (AstrelColours::white (0xb2));
        g.drawLine ({ fieldArea.getBottomLeft(), fieldArea.getBottomRight() }, 0.5f);
        g.drawLine (fieldArea.getCentreX(), fieldArea.getBottom(), fieldArea.getCentreX(), fieldArea.getY(), 0.5f);

        // Drawn with the axes' colour still set, as it always was.
        if (const auto glow = scene.glowArea.getIntersection (g.getClipBounds()); ! glow.isEmpty())
            g.drawImage (pad.getChaosGlowImage(),
                         glow.getX(),
                         glow.getY(),
                         glow.getWidth(),
                         glow.getHeight(),
                         glow.getX(),
                         glow.getY(),
                         glow.getWidth(),
                         glow.getHeight());

        if (scene.guides)
        {
            const auto& guides = *scene.guides;
            g.setColour (withAlphaFraction (blue, guides.depthGuide.alpha));
            drawDashedLine (g,
                            { fieldArea.getX(), guides.dot.y, fieldArea.getRight(), guides.dot.y },
                            guides.depthGuide.thickness);
            g.setColour (withAlphaFraction (blue, guides.panGuide.alpha));
            drawDashedLine (g,
                            { guides.dot.x, fieldArea.getBottom(), guides.dot.x, fieldArea.getY() },
                            guides.panGuide.thickness);
        }

        drawDots (g, pad, tables);

        if (scene.guides)
            drawReadouts (g, *scene.guides, fieldArea);

        if (scene.spread)
            drawSpreadOverlay (g, *scene.spread);

        drawCompass (g, scene.compass, pad.getCompassBounds());

        if (scene.rubberBand)
        {
            g.setColour (AstrelColours::white (0x26));
            g.fillRect (*scene.rubberBand);
            g.setColour (AstrelColours::white (0x80));
            g.drawRect (*scene.rubberBand, 1.0f);
        }
    }
} // namespace TodaysPadDrawing
