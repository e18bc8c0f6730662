/*
 * Tests for the master XY pad: how pan and depth map onto the drawing field and back, the readout
 * texts and their agreement with the inspector, how dots, rings, labels, glow and spread overlays
 * are drawn, and whether the glow layer matches juce::Graphics. Most drawing tests follow the same
 * steps. They build a PadRig with some instances, place them, change flags or the selection, call
 * refresh() so the pad takes the new statuses, and then check the pixels of render() or of the
 * glow image. The helpers in the anonymous namespace classify pixels, and the black background is
 * what strayPixels treats as empty.
 */
#include "ChaosGlowLayer.h"
#include "GuiHarness.h"
#include "InspectorComponent.h"
#include "PadRig.h"

#include <limits>

namespace
{
    // Only exact zero red, green and blue count as black, and alpha is ignored, so any antialiased
    // edge left next to an axis counts as drawn.
    bool isBlack (juce::Colour c)
    {
        return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
    }

    // Green is not checked. For example, (60, 60, 200) passes because 200 > 140 and 200 > 60 + 40.
    bool isBlue (juce::Colour c)
    {
        return c.getBlue() > 140 && c.getBlue() > c.getRed() + 40;
    }

    // Passes black to the harness check because black is the pad's background in these renders.
    bool anythingIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return anythingDrawnIn (image, area, juce::Colours::black);
    }

    // Starts at 0, so an empty area gives 0 brightness. Brightness is the HSB value in 0..1.
    float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        float brightest = 0.0f;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());

        return brightest;
    }

    /** Pixels that are not black, outside the axes and the compass. */
    int strayPixels (const juce::Image& image, const MasterXYPadComponent& pad)
    {
        // The field is rounded to whole pixels, so the axes can be found by exact row and column.
        const auto field = pad.getFieldArea().toNearestInt();
        // The compass is grown by 2 px so its antialiased edges are not counted as stray.
        const auto compass = pad.getCompassBounds().toNearestInt().expanded (2);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // A pixel within 1 px of the field's bottom row or its centre column belongs to
                // the horizontal or vertical axis line.
                const bool onAxis = std::abs (y - field.getBottom()) <= 1 || std::abs (x - field.getCentreX()) <= 1;

                if (! onAxis && ! compass.contains (x, y) && ! isBlack (image.getPixelAt (x, y)))
                    ++count;
            }

        return count;
    }
} // namespace

// For a 1000 x 560 pad, the field keeps 58 px margins at the sides and 40 px at the top and
// bottom. The 36 px compass is centred at x = 500, 3 px from the top.
TEST (MasterXYPadField, MapsPanAndDepthToTheFieldAndBack)
{
    SelectionModel selection ({});
    MasterXYPadComponent pad (selection);
    pad.setBounds (0, 0, 1000, 560);
    EXPECT_EQ (pad.getFieldArea(), juce::Rectangle<float> (58.0f, 40.0f, 884.0f, 480.0f));
    EXPECT_EQ (pad.getCompassBounds(), juce::Rectangle<float> (482.0f, 3.0f, 36.0f, 36.0f));

    PluginStatus status;
    status.pan = -1.0f;
    status.ratio = 1.0f;
    // Pan runs left to right and ratio runs bottom to top, so pan -1 with ratio 1 lands on the
    // field's top-left corner.
    EXPECT_EQ (pad.dotPositionFor (status), juce::Point<float> (58.0f, 40.0f));
    status.pan = 0.5f;
    status.ratio = 0.25f;
    // Pan 0.5 gives (0.5 + 1) / 2 = 0.75 of the width. Ratio 0.25 gives 1 - 0.25 = 0.75 of the
    // height down from the top.
    EXPECT_EQ (pad.dotPositionFor (status), juce::Point<float> (58.0f + 0.75f * 884.0f, 40.0f + 0.75f * 480.0f));
    EXPECT_EQ (pad.panAndRatioAt (pad.dotPositionFor (status)), juce::Point<float> (0.5f, 0.25f));
    // A point left of and below the field clamps to pan -1 and ratio 0.
    EXPECT_EQ (pad.panAndRatioAt ({ -100.0f, 900.0f }), juce::Point<float> (-1.0f, 0.0f)) << "clamped into the field";

    // At 100 x 60 the margins (2 x 58 and 2 x 40) leave no field.
    pad.setBounds (0, 0, 100, 60);
    EXPECT_TRUE (pad.getFieldArea().isEmpty());
    pad.setBounds (0, 0, 0, 0);
    // Even at zero bounds the glow image keeps at least one pixel.
    EXPECT_GE (pad.getChaosGlowImage().getWidth(), 1);
    EXPECT_GE (pad.getChaosGlowImage().getHeight(), 1);
}

TEST (MasterXYPadField, ReadoutTexts)
{
    EXPECT_EQ (MasterXYPadComponent::panReadoutText (0.0f), "C");
    // -0.0004 rounds to 0 %, so it shows as centre instead of "0% L".
    EXPECT_EQ (MasterXYPadComponent::panReadoutText (-0.0004f), "C");
    EXPECT_EQ (MasterXYPadComponent::panReadoutText (-0.37f), "37% L");
    EXPECT_EQ (MasterXYPadComponent::panReadoutText (1.0f), "100% R");
    EXPECT_EQ (MasterXYPadComponent::depthReadoutText (0.756f), "76%");
    // Depth is clamped, so 3 reads as 100 %.
    EXPECT_EQ (MasterXYPadComponent::depthReadoutText (3.0f), "100%");
}

TEST (MasterXYPadField, ThePadAndTheInspectorShowTheSameReadouts)
{
    // The values sit at rounding boundaries, out of range or non-finite, so the two formatters
    // must agree on rounding, clamping and NaN or infinity.
    const float values[] = { 0.0f,
                             0.0004f,
                             -0.0004f,
                             0.005f,
                             -0.005f,
                             0.125f,
                             -0.37f,
                             0.756f,
                             1.0f,
                             -1.0f,
                             3.0f,
                             -3.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() };

    for (const auto value : values)
    {
        EXPECT_EQ (MasterXYPadComponent::panReadoutText (value), InspectorComponent::formatPan (value)) << value;
        EXPECT_EQ (MasterXYPadComponent::depthReadoutText (value), InspectorComponent::formatDepth (value)) << value;
    }

    // A NaN pan shows as centre.
    EXPECT_EQ (MasterXYPadComponent::panReadoutText (std::numeric_limits<float>::quiet_NaN()), "C");
    EXPECT_EQ (InspectorComponent::formatDepth (3.0f), "100%");
}

TEST (MasterXYPadDrawing, AnEmptyTableDrawsOnlyTheBackgroundAxesAndCompass)
{
    // The rig has no instances, so only the background, axes and compass can be drawn.
    PadRig rig (0);
    const auto image = rig.render();
    EXPECT_EQ (strayPixels (image, *rig.pad), 0);
    // y = 300 lies inside the field (40..520), on the vertical centre axis.
    EXPECT_FALSE (isBlack (image.getPixelAt (rig.pad->getFieldArea().toNearestInt().getCentreX(), 300)))
        << "the centre axis";
    // (500, 12) lies inside the compass, which spans 482..518 by 3..39.
    EXPECT_FALSE (isBlack (image.getPixelAt (500, 12))) << "the compass's up arrow";
}

TEST (MasterXYPadDrawing, HiddenInstancesDrawNothing)
{
    PadRig rig (1);
    rig.place (0, 0.4f, 0.6f);
    rig.selection.selectOnly (rig.link.id (0));
    // The instance stays selected while hidden, so the test also shows that selection does not
    // bring back its guides or readout.
    rig.setFlag (0, &AstrelCommand::visible, false);
    rig.refresh();

    EXPECT_EQ (strayPixels (rig.render(), *rig.pad), 0) << "no dot, ring, label, glow, guide or readout";
}

TEST (MasterXYPadDrawing, SoloDimsTheOthersAndRemovesTheirRings)
{
    PadRig rig (3);
    rig.place (0, -0.6f, 0.5f);
    rig.place (1, 0.0f, 0.5f);
    rig.place (2, 0.6f, 0.5f);

    // Each instance plays a tone so that it has a metering level and therefore a level ring.
    for (size_t i = 0; i < 3; ++i)
        rig.playTone (i);

    // Soloing the middle instance makes the other two inaudible.
    rig.setFlag (1, &AstrelCommand::soloed, true);
    rig.refresh();

    const auto statuses = rig.link.registry().getStatuses();
    EXPECT_FALSE (rig.pad->isAudible (statuses.at (rig.link.id (0))));
    EXPECT_TRUE (rig.pad->isAudible (statuses.at (rig.link.id (1))));

    // A tone of RMS 0.35 gives a level ring of radius 6 + 68 sqrt (0.35), about 46 px.
    const auto image = rig.render();
    // Samples a 3 x 3 box at the top of an instance's ring, straight above the dot by the ring
    // radius derived from midRms.
    const auto ringArea = [&] (size_t index) {
        const auto radius = 6.0f + 68.0f * std::sqrt (rig.link[index].getLatestMeteringFrame().midRms);
        return juce::Rectangle<int> (3, 3).withCentre (rig.dot (index)
                                                       - juce::Point<int> (0, juce::roundToInt (radius)));
    };

    EXPECT_GT (brightestIn (image, ringArea (1)), 0.4f) << "the soloed one keeps its ring";
    EXPECT_LT (brightestIn (image, ringArea (0)), 0.05f);
    EXPECT_LT (brightestIn (image, ringArea (2)), 0.05f);

    const auto outline = [&] (size_t index) {
        // Samples 6 px left of the dot centre, on the dot's outline.
        return brightestIn (image, juce::Rectangle<int> (3, 3).withCentre (rig.dot (index) - juce::Point<int> (6, 0)));
    };
    // The outline of the soloed dot must be brighter than a dimmed one by more than 0.3.
    EXPECT_GT (outline (1), outline (0) + 0.3f) << "the others' dots are dimmed";
}

TEST (MasterXYPadDrawing, AMutedInstanceIsNeverAudibleEvenWhenSoloed)
{
    PadRig rig (2);
    rig.setFlag (0, &AstrelCommand::soloed, true);
    rig.refresh();
    auto status = rig.link.registry().getStatuses().at (rig.link.id (0));
    status.muted = true; // both flags at once can only come from a copy edited by a gesture
    EXPECT_FALSE (rig.pad->isAudible (status));

    // A mute flag alone, with no solo, also makes the instance inaudible.
    rig.setFlag (1, &AstrelCommand::muted, true);
    rig.refresh();
    EXPECT_FALSE (rig.pad->isAudible (rig.link.registry().getStatuses().at (rig.link.id (1))));
}

TEST (MasterXYPadDrawing, ASelectedBypassedDotIsBlueWithADarkGreyRing)
{
    PadRig rig (1);
    rig.place (0, 0.2f, 0.3f);
    rig.playTone (0);
    // Sets the plain bypass value to 1, which is the bypassed state this test checks.
    rig.link[0].setParameterPlainValue ("bypass", 1.0f);
    rig.selection.selectOnly (rig.link.id (0));
    rig.refresh();

    const auto image = rig.render();
    const auto centre = rig.dot (0);
    // Selection still paints the dot centre blue while it is bypassed.
    EXPECT_TRUE (isBlue (image.getPixelAt (centre.x, centre.y)));

    // Up and to the right on the ring, clear of the guides and the label.
    const auto radius = 6.0f + 68.0f * std::sqrt (rig.link[0].getLatestMeteringFrame().midRms);
    // Dividing by sqrt 2 gives the 45-degree point. For a 46 px radius the offset is about 33 px
    // on each axis.
    const auto offset = juce::roundToInt (radius / std::sqrt (2.0f));
    const juce::Rectangle<int> onRing (centre.x + offset - 1, centre.y - offset - 1, 3, 3);
    EXPECT_GT (brightestIn (image, onRing), 0.15f);

    for (int y = onRing.getY(); y < onRing.getBottom(); ++y)
        for (int x = onRing.getX(); x < onRing.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Red and blue within 12 of each other read as grey. A blue ring would fail here.
            EXPECT_LT (std::abs ((int) pixel.getRed() - (int) pixel.getBlue()), 12) << "grey, not blue";
        }
}

TEST (MasterXYPadDrawing, TheDepthReadoutSitsOnTheDotsSide)
{
    PadRig rig (1);
    rig.selection.selectOnly (rig.link.id (0));
    const auto field = rig.pad->getFieldArea();

    rig.place (0, -0.37f, 0.5f);
    rig.refresh();
    auto image = rig.render();
    const auto y = rig.dot (0).y;
    // Each 49 x 17 box sits 6 px outside one side of the field and is centred on the dot's row (y
    // - 8 to y + 8).
    const juce::Rectangle<int> leftBox ((int) field.getX() - 55, y - 8, 49, 17);
    const juce::Rectangle<int> rightBox ((int) field.getRight() + 6, y - 8, 49, 17);
    EXPECT_TRUE (anythingIn (image, leftBox)) << "left of the field";
    EXPECT_FALSE (anythingIn (image, rightBox));

    // Pan 0 counts as the right side, so the readout moves to the right.
    rig.place (0, 0.0f, 0.5f);
    rig.refresh();
    image = rig.render();
    EXPECT_FALSE (anythingIn (image, leftBox));
    EXPECT_TRUE (anythingIn (image, rightBox)) << "right of the field";
}

TEST (MasterXYPadDrawing, TheGlowFadesAndClearsWhenTheAudibleOrBypassSetChanges)
{
    PadRig rig (1);
    rig.place (0, 0.0f, 0.5f);
    rig.refresh();

    // A silent steady instance draws its glow ring at radius 5.
    const auto centre = rig.dot (0);
    // The glow of a silent dot is a ring of radius 5, so a point 5 px right of the centre lies on
    // it.
    const auto glowAlpha = [&] { return rig.pad->getChaosGlowImage().getPixelAt (centre.x + 5, centre.y).getAlpha(); };
    // A second refresh lets the glow settle before the baseline is read.
    rig.refresh();
    const auto settled = glowAlpha();
    ASSERT_GT (settled, 0x80);

    // Fading: the same ring redrawn over a faded copy keeps its level; a moved ring leaves a
    // trail that fades by 3.8 % per step.
    rig.place (0, 0.3f, 0.5f);
    // Once the dot moves, the old ring position holds only the trail.
    rig.refresh();
    const auto trail = glowAlpha();
    rig.refresh();
    // One more step multiplies the trail by 1 - 0.038 = 0.962, with 2 alpha levels of tolerance
    // for rounding.
    EXPECT_NEAR (glowAlpha(), trail * 0.962, 2.0);

    rig.setFlag (0, &AstrelCommand::muted, true);
    rig.refresh();
    // Muting changes the audible set, which clears the glow, and the muted dot draws no new ring.
    EXPECT_EQ (glowAlpha(), 0) << "cleared, and a muted instance draws no glow";
}

TEST (MasterXYPadSpread, FactorsAndConstellationProportions)
{
    PadRig rig (2);
    rig.selection.setSelection ({ rig.link.id (0), rig.link.id (1) });

    rig.place (0, 0.1f, 0.5f);
    rig.place (1, 0.1f, 0.5f);
    rig.refresh();
    // Two dots at one point give no proportion at all, not 0.
    EXPECT_FALSE (rig.pad->getConstellationSpreadProportion (false).has_value()) << "two dots at one point";

    rig.place (0, -1.0f, 0.5f);
    rig.place (1, 1.0f, 0.5f);
    rig.refresh();
    EXPECT_FLOAT_EQ (*rig.pad->getConstellationSpreadProportion (true), 1.0f) << "already at the edges";

    rig.place (0, -0.1f, 0.5f);
    rig.place (1, 0.1f, 0.5f);
    rig.refresh();
    const auto positions = rig.pad->getSelectedVisibleDotPositionsFromCurrentStatus();
    const auto centre = rig.pad->getFieldArea().getCentre();
    // Dots at pan ±0.1 around the centre reach the edges at ±1 when spread by a factor of 10 in
    // panOnly mode.
    EXPECT_NEAR (rig.pad->getMaxSelectionSpreadFactorForPositions (positions,
                                                                   centre,
                                                                   MasterXYPadComponent::SelectionSpreadMode::panOnly),
                 10.0f,
                 0.01f);
    EXPECT_NEAR (*rig.pad->getConstellationSpreadProportion (true), (0.1f - 0.08f) / 0.92f, 1.0e-4f);
}

TEST (MasterXYPadDrawing, GlowRingsAndFadeMatchTheFrameworksDrawing)
{
    const auto purple = juce::Colour (MasterXYPadComponent::purple);
    const auto newLayer = [purple] {
        // Tint::first is the purple given here, and Tint::second is dark grey.
        ChaosGlowLayer layer (purple, juce::Colours::darkgrey);
        layer.setSize (400, 400);
        return layer;
    };

    const struct
    {
        // The rings cover fractional centres, a 5 px and a 140 px radius, and one ring clipped at
        // the left edge (x = 10, r = 60).
        float x, y, radius;
    } rings[] = { { 100.0f, 100.0f, 5.0f },
                  { 150.3f, 120.7f, 37.4f },
                  { 200.5f, 180.25f, 140.0f },
                  { 10.0f, 300.0f, 60.0f } };

    for (const auto& ring : rings)
    {
        // The reference draws the same two strokes with juce::Graphics: a wide faint stroke under
        // a narrow strong one.
        juce::Image framework (juce::Image::ARGB, 400, 400, true);

        {
            juce::Graphics g (framework);
            const auto bounds =
                juce::Rectangle<float> (2.0f * ring.radius, 2.0f * ring.radius).withCentre ({ ring.x, ring.y });
            g.setColour (purple.withAlpha ((juce::uint8) 0x2e));
            g.drawEllipse (bounds, 2.5f);
            g.setColour (purple.withAlpha ((juce::uint8) 0xf2));
            g.drawEllipse (bounds, 1.5f);
        }

        auto layer = newLayer();
        // Each stroke pair is given as a width and an alpha, in the same order as the reference.
        layer.drawRing ({ ring.x, ring.y }, ring.radius, ChaosGlowLayer::Tint::first, { 2.5f, 0x2e }, { 1.5f, 0xf2 });
        const auto fast = layer.toImage();

        double frameworkTotal = 0.0, fastTotal = 0.0;
        int strongInOneOnly = 0;

        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
            {
                const int a = framework.getPixelAt (x, y).getAlpha(), b = fast.getPixelAt (x, y).getAlpha();
                frameworkTotal += a;
                fastTotal += b;
                // A pixel that is strong (over 128) in one image and almost empty (under 16) in
                // the other would mean the circles differ by a whole pixel.
                strongInOneOnly += (std::max (a, b) > 128 && std::min (a, b) < 16) ? 1 : 0;
            }

        // The total coverage must agree within 4 %.
        EXPECT_NEAR (fastTotal, frameworkTotal, 0.04 * frameworkTotal) << ring.radius;
        EXPECT_EQ (strongInOneOnly, 0) << "the same circle, at most a fraction of a pixel apart; radius "
                                       << ring.radius;

        // Fading is the framework's alpha multiplication: exactly in alpha, and in colour
        // within the rounding of a colour's share of a pixel, which the layer rounds once from
        // the faded amount rather than after rounding it.
        auto multiplied = fast.createCopy();
        // The reference fade multiplies every alpha by 0.962, the same factor the glow test sees
        // per step.
        multiplied.multiplyAllAlphas (0.962f);
        layer.fade (layer.getBounds());
        const auto faded = layer.toImage();
        const juce::Image::BitmapData gotPixels (faded, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData wantPixels (multiplied, juce::Image::BitmapData::readOnly);

        // Every third pixel in each direction is checked, about 17,800 samples.
        for (int y = 0; y < 400; y += 3)
        {
            for (int x = 0; x < 400; x += 3)
            {
                // The stored PixelARGB values are compared rather than the Colour conversions.
                const auto got = *reinterpret_cast<const juce::PixelARGB*> (gotPixels.getPixelPointer (x, y));
                const auto want = *reinterpret_cast<const juce::PixelARGB*> (wantPixels.getPixelPointer (x, y));
                ASSERT_EQ (got.getAlpha(), want.getAlpha()) << x << ", " << y;
                ASSERT_NEAR (got.getRed(), want.getRed(), 1) << x << ", " << y;
                ASSERT_NEAR (got.getGreen(), want.getGreen(), 1) << x << ", " << y;
                ASSERT_NEAR (got.getBlue(), want.getBlue(), 1) << x << ", " << y;
            }
        }
    }

    // Over a layer that already holds the other colour, the two strokes compose like the
    // framework's: exactly where both cover the pixel in full, and not at all away from the
    // circle.
    {
        auto layer = newLayer();
        const juce::Point<float> centre (200.5f, 200.5f);
        const auto radius = 40.0f;
        // A 40 px wide ring at radius 25 covers radii 5 to 45, so the radius-40 ring lands on
        // pixels that already hold colour.
        layer.drawRing (centre, 25.0f, ChaosGlowLayer::Tint::second, { 40.0f, 0x90 }, { 30.0f, 0x40 });
        const auto before = layer.toImage();
        layer.drawRing (centre, radius, ChaosGlowLayer::Tint::first, { 2.5f, 0x2e }, { 1.5f, 0xf2 });
        const auto after = layer.toImage();

        // A pixel whose centre lies on the circle, where the circle runs straight down: both
        // strokes cover all of it.
        const juce::Point<int> onCircle (200 + (int) radius, 200);
        ASSERT_GT (before.getPixelAt (onCircle.x, onCircle.y).getAlpha(), 0x40);
        juce::Image drawnOver (juce::Image::ARGB, 1, 1, true);
        // Both rects below are composed over a 1 x 1 image prefilled with the pixel the layer held
        // before.
        drawnOver.clear (drawnOver.getBounds(), before.getPixelAt (onCircle.x, onCircle.y));

        {
            juce::Graphics g (drawnOver);
            g.setColour (purple.withAlpha ((juce::uint8) 0x2e));
            g.fillRect (0, 0, 1, 1);
            g.setColour (purple.withAlpha ((juce::uint8) 0xf2));
            g.fillRect (0, 0, 1, 1);
        }

        const auto got = after.getPixelAt (onCircle.x, onCircle.y);
        const auto expected = drawnOver.getPixelAt (0, 0);

        // Each channel must match within 2.
        for (const auto& [value, want] : { std::pair { got.getRed(), expected.getRed() },
                                           { got.getGreen(), expected.getGreen() },
                                           { got.getBlue(), expected.getBlue() },
                                           { got.getAlpha(), expected.getAlpha() } })
            EXPECT_NEAR (value, want, 2) << radius;

        // These points are the centre, a far corner and a point 4 px beyond the circle. All of
        // them are outside both strokes, so the second ring must leave them unchanged.
        for (const auto& away : { juce::Point<int> (200, 200), { 0, 0 }, { 200 + (int) radius + 4, 200 } })
            EXPECT_EQ (after.getPixelAt (away.x, away.y), before.getPixelAt (away.x, away.y)) << away.toString();
    }
}

TEST (MasterXYPadSpread, TheKnobsPreviewDrawsTheOverlayOfItsMode)
{
    PadRig rig (3);
    rig.place (0, -0.6f, 0.2f);
    rig.place (1, 0.2f, 0.8f);
    rig.place (2, 0.6f, 0.3f);
    rig.selection.setSelection ({ rig.link.id (0), rig.link.id (1), rig.link.id (2) });
    rig.refresh();

    juce::Point<float> sum;

    for (size_t i = 0; i < 3; ++i)
        sum += rig.dot (i).toFloat();

    // The spread overlays are centred on the mean of the three dot positions.
    const auto centre = (sum / 3.0f).roundToInt();
    const auto isPurple = [] (juce::Colour c) { return c.getRed() > 120 && c.getBlue() > 120 && c.getGreen() < 80; };
    using Mode = MasterXYPadComponent::SelectionSpreadMode;

    struct Case
    {
        Mode mode;
        bool purpleCentre, blueArrow;
    };

    // Mode none draws no overlay. Radial draws purple at the centre. PanOnly draws a blue arrow 12
    // px right of the centre.
    for (const auto& c :
         { Case { Mode::none, false, false }, Case { Mode::radial, true, false }, Case { Mode::panOnly, false, true } })
    {
        rig.pad->setSpreadPreviewMode (c.mode);
        const auto image = rig.render();
        const auto arrowPixel = image.getPixelAt (centre.x + 12, centre.y);

        EXPECT_EQ (isPurple (image.getPixelAt (centre.x, centre.y)), c.purpleCentre) << static_cast<int> (c.mode);
        EXPECT_EQ (isBlue (arrowPixel), c.blueArrow) << static_cast<int> (c.mode);
    }
}
