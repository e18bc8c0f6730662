/*
 * Paints the pad's scene into the frame's picture, layer over layer, so later layers cover earlier
 * ones. First comes the background with the glow layer blended in, then the selection's guides,
 * then the dots' rings and names written straight into the picture's pixels, then the readouts,
 * spread overlay, compass and rubber band. The static draw functions work in the pad's coordinates
 * through a framework Graphics. drawDots instead converts centres with frame.toPicture and
 * multiplies radii and thicknesses by the placement's scale, because it writes pixels and has no
 * transform to do that for it.
 */
#include "PadPainter.h"

#include "AstrelColours.h"
#include "JuceCompat.h"
#include "ParameterText.h"

#include <map>

namespace
{
    using AstrelColours::withAlphaByte;
    using AstrelColours::withAlphaFraction;

    // Colours taken once from the shared palette; the alpha of each use is applied where it is
    // drawn.
    const juce::Colour blueColour (AstrelColours::accent);
    const juce::Colour purpleColour (AstrelColours::purple);
    const juce::Colour readoutColour (AstrelColours::lightText);

    // Used for the radial spread lines, which can run at any angle, so it keeps the framework's
    // path-based dashing.
    void drawDashedLine (juce::Graphics& g, juce::Line<float> line, float thickness)
    {
        // A line shorter than a tenth of a pixel draws nothing rather than a single speck.
        if (line.getLength() < 0.1f)
            return;

        // 4 pixels on and 4 off; the count 2 tells the framework how many entries the pattern has.
        const float dashes[] = { 4.0f, 4.0f };
        g.drawDashedLine (line, dashes, 2, thickness);
    }

    /** A dashed line across or down the field, dashed as the framework dashes it, 4 pixels on
        and 4 off from its start. Its dashes are rectangles, so they are filled as one list
        rather than as a path each, which would cost an edge table as tall as the picture per
        dash. */
    void drawStraightDashedLine (juce::Graphics& g, juce::Line<float> line, float thickness)
    {
        // The step along the line is worked out in doubles, so that on long lines the dash ends
        // drift less.
        const auto delta = (line.getEnd() - line.getStart()).toDouble();
        const auto length = delta.getDistanceFromOrigin();

        if (length < 0.1)
            return;

        // A line is taken as across when its two ends share the exact same y. Any other line is
        // treated as vertical, as both calls in drawGuides pass one or the other.
        const bool across = FloatCompare::exactlyEqual (line.getStartY(), line.getEndY());
        const auto halfThickness = thickness * 0.5f;
        juce::RectangleList<float> dashes;

        // Dash positions are fractions of the line from 0 to 1. A 200-pixel line gives 0.005 per
        // pixel, so each 4-pixel segment is 0.02 and about 50 segments fit, every other one drawn.
        const auto onePixel = 1.0 / length;
        bool on = true;

        // The increment flips `on` after every segment, including the skipped gaps, because
        // `continue` still runs the loop's increment.
        for (double along = 0.0; along < 1.0; on = ! on)
        {
            const auto start = along;
            along += 4.0 * onePixel;

            if (! on)
                continue;

            const auto from = line.getStart() + (delta * start).toFloat();
            // The last dash is cut off at the line's end, so a line that is not a multiple of 8
            // pixels long ends flush.
            const auto to = line.getStart() + (delta * std::min (1.0, along)).toFloat();
            const auto centreLine = juce::Rectangle<float> (from, to);
            // Each rectangle spans the dash's length and is widened by half the thickness on both
            // sides, across the line. Dashes never overlap, so no merging is needed.
            dashes.addWithoutMerging (across ? centreLine.expanded (0.0f, halfThickness)
                                             : centreLine.expanded (halfThickness, 0.0f));
        }

        // All dashes go out in one fill with the colour set by the caller.
        g.fillRectList (dashes);
    }
} // namespace

// The name's box starts 9 pixels right of and 10 pixels above the dot. The int casts truncate
// toward zero, so a dot at (100.6, 50.3) gives (109, 40).
juce::Point<float> PadPainter::nameCorner (juce::Point<float> dot) noexcept
{
    return { static_cast<float> (static_cast<int> (dot.x + 9.0f)),
             static_cast<float> (static_cast<int> (dot.y - 10.0f)) };
}

juce::Rectangle<float> PadPainter::nameBounds (juce::Point<float> dot, const juce::String& name)
{
    // The width comes from the sprites' measurement of that exact text, so hit tests match what
    // drawDots draws.
    return juce::Rectangle<float> (labels.widthOf (name), static_cast<float> (DotLabelSprites::boxHeight))
        .withPosition (nameCorner (dot));
}

// A 36-pixel square, centred on the component's width, whose bottom sits 1 pixel above the field's
// top. For a width of 400 its x is 182.
juce::Rectangle<float> PadPainter::compassBoundsFor (int width, juce::Rectangle<float> field) noexcept
{
    return { static_cast<float> (width) / 2.0f - 18.0f, field.getY() - 37.0f, 36.0f, 36.0f };
}

// The background and glow go in first, because the copy writes every pixel of the picture and
// would erase anything drawn before it.
void PadPainter::paint (DeviceFrame& frame, const PadScene& scene, const ChaosGlowLayer& glow)
{
    // The lambda holds the scene by reference; it is only used during this call.
    background.prepare (frame, scene.field, [&scene] (juce::Graphics& g) { drawField (g, scene.field); });

    background.copyToWithGlow (frame, glow, scene.glowArea, glowOpacity);

    {
        // This Graphics lives only in this block, so it is gone before drawDots writes the same
        // image's pixels through BitmapData. A new one is made afterwards for the layers that go
        // over the dots.
        const auto g = frame.createGraphics();

        if (scene.guides)
            drawGuides (*g, *scene.guides, scene.field);
    }

    drawDots (frame, scene);

    const auto g = frame.createGraphics();

    if (scene.guides)
        drawReadouts (*g, *scene.guides, scene.field);

    if (scene.spread)
        drawSpreadOverlay (*g, *scene.spread);

    // The compass is placed from the component's width rather than the field, so it stays centred
    // on the whole pad.
    drawCompass (*g, scene.compass, compassBoundsFor (scene.width, scene.field));

    if (scene.rubberBand)
        drawRubberBand (*g, *scene.rubberBand);
}

// The field is all black except two half-pixel axes, which is what lets the background treat most
// pixels as black when blending the glow.
void PadPainter::drawField (juce::Graphics& g, juce::Rectangle<float> field)
{
    g.fillAll (juce::Colours::black);
    g.setColour (AstrelColours::white (0xb2));
    // The horizontal axis runs along the field's bottom edge, and the vertical one up its centre
    // line.
    g.drawLine ({ field.getBottomLeft(), field.getBottomRight() }, 0.5f);
    g.drawLine (field.getCentreX(), field.getBottom(), field.getCentreX(), field.getY(), 0.5f);
}

// A faint fill with a brighter 1-pixel outline over the same rectangle.
void PadPainter::drawRubberBand (juce::Graphics& g, juce::Rectangle<float> band)
{
    g.setColour (AstrelColours::white (0x26));
    g.fillRect (band);
    g.setColour (AstrelColours::white (0x80));
    g.drawRect (band, 1.0f);
}

// The depth guide runs across the whole field at the dot's height, and the pan guide runs from the
// field's bottom to its top at the dot's x. Each has its own alpha and thickness from the scene.
void PadPainter::drawGuides (juce::Graphics& g, const PadScene::Guides& guides, juce::Rectangle<float> field)
{
    g.setColour (withAlphaFraction (blueColour, guides.depthGuide.alpha));
    drawStraightDashedLine (g,
                            { field.getX(), guides.dot.y, field.getRight(), guides.dot.y },
                            guides.depthGuide.thickness);

    g.setColour (withAlphaFraction (blueColour, guides.panGuide.alpha));
    drawStraightDashedLine (g,
                            { guides.dot.x, field.getBottom(), guides.dot.x, field.getY() },
                            guides.panGuide.thickness);
}

// Rings are grouped by their packed ARGB value, so each colour is filled in one call. The map's
// key order sets which colour covers which where rings of different colours overlap.
void PadPainter::drawDots (DeviceFrame& frame, const PadScene& scene)
{
    // The outlines and level rings of one colour cover like one path, colour by colour, then
    // the filled dots of the selection, then every name on top.
    std::map<juce::uint32, std::vector<RingRasteriser::Ring>> outlines, fills;
    // Dots' sizes are given in pad pixels; the scale turns them into picture pixels.
    const auto scale = frame.getPlacement().scale;

    for (const auto& dot : scene.dots)
    {
        const auto centre = frame.toPicture (dot.centre);

        // A selected dot is a blue disc of radius 6 with zero thickness in the fills list, at full
        // alpha when audible and 0.45 when not. Unselected dots get a white outline of width 1.35
        // instead.
        if (dot.selected)
            fills[withAlphaFraction (blueColour, dot.audible ? 1.0f : 0.45f).getARGB()].push_back (
                { centre, 6.0f * scale, 0.0f });
        else
            outlines[AstrelColours::white (dot.audible ? 0xeb : 0x59).getARGB()].push_back (
                { centre, 6.0f * scale, 1.35f * scale });

        // Only audible dots get a level ring.
        if (dot.audible)
        {
            // The level ring is dark grey when bypassed, blue when selected and white otherwise,
            // whatever the selection.
            const auto colour = dot.bypassed ? withAlphaByte (juce::Colours::darkgrey, 0xb8)
                                             : (dot.selected ? blueColour : juce::Colours::white);
            outlines[colour.getARGB()].push_back ({ centre, dot.levelRadius * scale, 1.0f * scale });
        }
    }

    // The pixel access stays open for the rest of the function; rings and names both write through
    // it.
    juce::Image::BitmapData pixels (frame.getImage(), juce::Image::BitmapData::readWrite);

    // Outlines and level rings go first and the selected discs after, so a disc covers any ring
    // under it.
    for (const auto* shapes : { &outlines, &fills })
        for (const auto& [argb, shapesOfColour] : *shapes)
            rings.fill (pixels, juce::Colour (argb), shapesOfColour);

    // The names that gave way are left out; the selected and hovered ones go on top.
    for (const bool onTop : { false, true })
    {
        // Two passes over the same dots: names not marked on top are drawn first, then the on-top
        // ones over them.
        for (const auto& dot : scene.dots)
        {
            // A name with nameShown false is skipped in both passes.
            if (! dot.nameShown || dot.nameOnTop != onTop)
                continue;

            // A name is white for an audible dot and dimmed for an inaudible one.
            labels.draw (pixels,
                         dot.name,
                         dot.audible ? juce::Colours::white : AstrelColours::white (0x59),
                         frame.toPicture (nameCorner (dot.centre)),
                         scale);
        }
    }

    // The number of kept name images is bounded by the scene's size. With 10 dots, at most 4 × 10
    // + 64 = 104 are kept.
    labels.keepAtMost (4 * scene.dots.size() + 64);
}

// Draws short ticks from the field's edge to the selected dot's row and column, each ending at a
// small boxed readout. A tick is bolder and brighter when its value is emphasised.
void PadPainter::drawReadouts (juce::Graphics& g, const PadScene::Guides& guides, juce::Rectangle<float> field)
{
    const auto dot = guides.dot;
    const auto tickColour = [] (bool emphasised) { return emphasised ? blueColour : withAlphaByte (blueColour, 0xa6); };

    g.setColour (tickColour (guides.panEmphasised));
    g.drawLine (dot.x, field.getBottom(), dot.x, field.getBottom() + 5.0f, guides.panEmphasised ? 1.2f : 0.8f);

    // A pan of exactly zero counts as right, so the depth readout then sits on the right side.
    const bool onTheRight = guides.pan >= 0.0f;
    // On the left the 49-pixel box starts 55 pixels out, so it ends 6 pixels from the field, where
    // the tick's outer end is. The 8.5 offset centres the 17-pixel box on the dot's row.
    const juce::Point<float> depthCorner (onTheRight ? field.getRight() + 6.0f : field.getX() - 55.0f, dot.y - 8.5f);
    const auto depthThickness = guides.depthEmphasised ? 1.2f : 0.8f;
    g.setColour (tickColour (guides.depthEmphasised));

    if (onTheRight)
        g.drawLine (field.getRight(), dot.y, field.getRight() + 6.0f, dot.y, depthThickness);
    else
        g.drawLine (field.getX() - 6.0f, dot.y, field.getX(), dot.y, depthThickness);

    // The box has a translucent black fill, a blue outline and text inset 3 pixels on each side,
    // all stronger when emphasised.
    const auto drawBox = [&g] (juce::Point<float> corner, const juce::String& text, bool emphasised) {
        const juce::Rectangle<float> box (corner.x, corner.y, 49.0f, 17.0f);
        g.setColour (withAlphaByte (juce::Colours::black, emphasised ? 0xe0 : 0xc2));
        g.fillRoundedRectangle (box, 3.5f);
        g.setColour (withAlphaFraction (blueColour, emphasised ? 1.0f : 0.72f));
        g.drawRoundedRectangle (box, 3.5f, emphasised ? 1.0f : 0.75f);
        g.setColour (withAlphaFraction (readoutColour, emphasised ? 1.0f : 0.82f));
        g.setFont (JuceCompat::defaultFont (10.5f));
        // `false` keeps the text from being shortened with an ellipsis if it is too wide.
        g.drawText (text,
                    juce::Rectangle<float> (corner.x + 3.0f, corner.y, 43.0f, 17.0f),
                    juce::Justification::centred,
                    false);
    };

    // 24.5 is half the box's width, so the pan readout sits centred under the dot, just below its
    // tick.
    drawBox ({ dot.x - 24.5f, field.getBottom() + 5.0f }, ParameterText::panReadout (guides.pan), guides.panEmphasised);
    drawBox (depthCorner, ParameterText::depthReadout (guides.ratio), guides.depthEmphasised);
}

// The spread overlay has two forms. A radial spread draws dashed lines from the centre to every
// position plus a ringed marker; otherwise a pill-shaped badge with a double-headed arrow shows a
// pan-only spread.
void PadPainter::drawSpreadOverlay (juce::Graphics& g, const PadScene::SpreadOverlay& overlay)
{
    const auto centre = overlay.centre;

    // The marker is three circles around the centre: a black backing 1.5 pixels wider, the purple
    // disc, and a thin white ring 3 pixels out.
    if (overlay.radial)
    {
        g.setColour (withAlphaByte (blueColour, overlay.active ? 0xb8 : 0x85));

        for (const auto& p : overlay.positions)
            drawDashedLine (g, { centre, p }, 1.0f);

        // When active, the marker's radius grows from 3.2 to 4.
        const auto m = overlay.active ? 4.0f : 3.2f;
        const auto circle = [&centre] (float radius) {
            return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
        };
        // The black backing separates the marker from the dashed lines under it.
        g.setColour (withAlphaByte (juce::Colours::black, 0xb8));
        g.fillEllipse (circle (m + 1.5f));
        g.setColour (withAlphaByte (purpleColour, overlay.active ? 0xff : 0xd1));
        g.fillEllipse (circle (m));
        g.setColour (AstrelColours::white (0x8c));
        g.drawEllipse (circle (m + 3.0f), 1.0f);
        return;
    }

    // A 44 by 18 badge centred on the point; a corner radius of 9, half its height, makes its ends
    // round.
    const juce::Rectangle<float> badge (centre.x - 22.0f, centre.y - 9.0f, 44.0f, 18.0f);
    g.setColour (withAlphaByte (juce::Colours::black, 0xb8));
    g.fillRoundedRectangle (badge, 9.0f);

    g.setColour (withAlphaByte (blueColour, overlay.active ? 0xff : 0xe0));
    g.drawLine (centre.x - 15.0f, centre.y, centre.x + 15.0f, centre.y, 1.5f);

    // Each arrowhead's tip is at one end of the 30-pixel shaft, and its base is 5 pixels further
    // in and 8 pixels tall.
    juce::Path heads;
    heads
        .addTriangle (centre.x - 15.0f, centre.y, centre.x - 10.0f, centre.y - 4.0f, centre.x - 10.0f, centre.y + 4.0f);
    heads
        .addTriangle (centre.x + 15.0f, centre.y, centre.x + 10.0f, centre.y - 4.0f, centre.x + 10.0f, centre.y + 4.0f);
    g.fillPath (heads);

    g.setColour (AstrelColours::white (0x33));
    g.drawRoundedRectangle (badge, 9.0f, 1.0f);
}

// Draws the trim compass: an optional faint halo 3 pixels beyond its bounds, two purple triangles
// pointing up and down, two blue ones pointing left and right, and a 4-pixel dot in the middle.
void PadPainter::drawCompass (juce::Graphics& g, const PadScene::Compass& compass, juce::Rectangle<float> bounds)
{
    if (compass.halo)
    {
        // The halo is a filled ellipse with a slightly brighter outline on the same ellipse.
        const auto halo = bounds.expanded (3.0f);
        g.setColour (AstrelColours::white (0x09));
        g.fillEllipse (halo);
        g.setColour (AstrelColours::white (0x13));
        g.drawEllipse (halo, 1.0f);
    }

    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto cx = bounds.getCentreX(), cy = bounds.getCentreY();

    juce::Path vertical, horizontal;
    // The vertical triangles have their tips 2 pixels inside the top and bottom, and 10-pixel
    // bases 6 pixels from the centre.
    vertical.addTriangle (cx, y + 2.0f, cx - 5.0f, cy - 6.0f, cx + 5.0f, cy - 6.0f);
    vertical.addTriangle (cx, y + h - 2.0f, cx - 5.0f, cy + 6.0f, cx + 5.0f, cy + 6.0f);
    // The horizontal triangles are laid out the same way about the centre, on the other axis.
    horizontal.addTriangle (x + 2.0f, cy, cx - 6.0f, cy - 5.0f, cx - 6.0f, cy + 5.0f);
    horizontal.addTriangle (x + w - 2.0f, cy, cx + 6.0f, cy - 5.0f, cx + 6.0f, cy + 5.0f);

    g.setColour (withAlphaFraction (purpleColour, compass.purpleAlpha));
    g.fillPath (vertical);
    g.setColour (withAlphaFraction (blueColour, compass.blueAlpha));
    g.fillPath (horizontal);

    g.setColour (AstrelColours::white (static_cast<juce::uint8> (compass.dotAlpha)));
    g.fillEllipse (cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
}
