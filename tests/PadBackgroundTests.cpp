#include "PadBackground.h"

#include "ImageDifference.h"

#include <gtest/gtest.h>

// The background with the glow over it, written in one pass, against the background copied and
// the glow blended over it afterwards, as the framework blends or stretches an image.

namespace
{
    const juce::Rectangle<float> field (10.0f, 10.0f, 140.0f, 80.0f);

    // A field whose lines cross the glow's area.
    void drawField (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
        g.drawLine ({ field.getBottomLeft(), field.getBottomRight() }, 0.5f);
        g.drawLine (field.getCentreX(), field.getBottom(), field.getCentreX(), field.getY(), 0.5f);
        g.setColour (juce::Colours::white);
        g.fillRect (100, 20, 4, 4);
    }

    // A glow that is clear, faint and strong on both sides of the field's lines: rings of all
    // sizes, faded between, in the first colour only or in both.
    ChaosGlowLayer noisyGlow (bool bothColours)
    {
        ChaosGlowLayer glow (juce::Colour (0xff7a3cc8), juce::Colours::darkgrey);
        glow.setSize (160, 100);
        juce::Random random (5);

        for (int ring = 0; ring < 60; ++ring)
        {
            const auto tint =
                bothColours && random.nextBool() ? ChaosGlowLayer::Tint::second : ChaosGlowLayer::Tint::first;
            glow.drawRing ({ random.nextFloat() * 160.0f, random.nextFloat() * 100.0f },
                           random.nextFloat() * 60.0f,
                           tint,
                           { 1.0f + random.nextFloat() * 12.0f, static_cast<juce::uint8> (random.nextInt (256)) },
                           { 1.0f + random.nextFloat() * 4.0f, static_cast<juce::uint8> (random.nextInt (256)) });

            if (random.nextInt (4) == 0)
                glow.fade (glow.getBounds());
        }

        return glow;
    }
} // namespace

TEST (PadBackground, WithTheGlowIsTheBackgroundWithTheGlowBlendedOverIt)
{
    DeviceFrame frame;
    frame.prepare ({ 1.0f, {}, 160, 100 });

    juce::Image background (juce::Image::RGB, 160, 100, false, juce::SoftwareImageType());
    {
        juce::Graphics g (background);
        drawField (g);
    }

    PadBackground padBackground;
    padBackground.prepare (frame, field, drawField);

    const struct
    {
        juce::Rectangle<int> area;
        int opacity;
    } cases[] = { { { 30, 15, 100, 80 }, 0xb2 }, { { 0, 0, 160, 100 }, 255 }, { { -20, 60, 400, 400 }, 0x40 } };

    for (const bool bothColours : { false, true })
    {
        const auto glow = noisyGlow (bothColours);
        const auto glowImage = glow.toImage();

        for (const auto& c : cases)
        {
            auto expected = background.createCopy();
            {
                juce::Image::BitmapData target (expected, juce::Image::BitmapData::readWrite);
                const juce::Image::BitmapData source (glowImage, juce::Image::BitmapData::readOnly);
                const auto area = c.area.getIntersection (glowImage.getBounds());
                DeviceFrame::blendImageAt (target, source, area, area.getPosition(), c.opacity);
            }

            padBackground.copyToWithGlow (frame, glow, c.area, c.opacity);

            for (int y = 0; y < expected.getHeight(); ++y)
                for (int x = 0; x < expected.getWidth(); ++x)
                    ASSERT_EQ (frame.getImage().getPixelAt (x, y), expected.getPixelAt (x, y))
                        << x << ", " << y << " at opacity " << c.opacity << (bothColours ? ", both colours" : "");
        }

        padBackground.copyToWithGlow (frame, glow, {}, 0xb2);

        for (int y = 0; y < background.getHeight(); y += 7)
            for (int x = 0; x < background.getWidth(); ++x)
                ASSERT_EQ (frame.getImage().getPixelAt (x, y), background.getPixelAt (x, y)) << x << ", " << y;
    }
}

TEST (PadBackground, OnAScaledDisplayTheGlowIsStretchedAsTheFrameworkStretchesIt)
{
    const auto glow = noisyGlow (true);
    const auto glowImage = glow.toImage();
    const struct
    {
        DeviceFrame::Placement placement;
        juce::Rectangle<int> area;
    } cases[] = { { { 2.0f, {}, 160, 100 }, { 30, 15, 100, 80 } },
                  { { 1.25f, { 0.25f, 0.5f }, 160, 100 }, { 0, 0, 160, 100 } },
                  { { 1.5f, { 0.5f, 0.0f }, 160, 100 }, { 7, 40, 61, 13 } } };

    for (const auto& c : cases)
    {
        DeviceFrame frame;
        frame.prepare (c.placement);

        PadBackground padBackground;
        padBackground.prepare (frame, field, drawField);
        padBackground.copyToWithGlow (frame, glow, c.area, 0xb2);

        // The framework's own drawing: the background, then the layer drawn with the axes'
        // colour set, whose alpha it takes as the opacity.
        DeviceFrame expected;
        expected.prepare (c.placement);
        {
            const auto g = expected.createGraphics();
            drawField (*g);
            g->setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
            g->drawImage (glowImage,
                          c.area.getX(),
                          c.area.getY(),
                          c.area.getWidth(),
                          c.area.getHeight(),
                          c.area.getX(),
                          c.area.getY(),
                          c.area.getWidth(),
                          c.area.getHeight());
        }

        EXPECT_LE (largestChannelDifference (frame.getImage(), expected.getImage()), 2)
            << "at scale " << c.placement.scale;
    }
}
