#include "PadBackground.h"

#include <gtest/gtest.h>

// The background with the glow over it, written in one pass, against the background the framework
// draws with the glow blended over it afterwards, pixel for pixel, at the display's scale.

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
    ChaosGlowLayer noisyGlow (bool bothColours, juce::Rectangle<int> bounds)
    {
        ChaosGlowLayer glow (juce::Colour (0xff7a3cc8), juce::Colours::darkgrey);
        glow.setSize (bounds.getWidth(), bounds.getHeight());
        juce::Random random (5);
        const auto width = static_cast<float> (bounds.getWidth()), height = static_cast<float> (bounds.getHeight());

        for (int ring = 0; ring < 60; ++ring)
        {
            const auto tint =
                bothColours && random.nextBool() ? ChaosGlowLayer::Tint::second : ChaosGlowLayer::Tint::first;
            glow.drawRing ({ random.nextFloat() * width, random.nextFloat() * height },
                           random.nextFloat() * 0.4f * width,
                           tint,
                           { 1.0f + random.nextFloat() * 12.0f, static_cast<juce::uint8> (random.nextInt (256)) },
                           { 1.0f + random.nextFloat() * 4.0f, static_cast<juce::uint8> (random.nextInt (256)) });

            if (random.nextInt (4) == 0)
                glow.fade (glow.getBounds());
        }

        return glow;
    }
} // namespace

TEST (PadBackground, WithTheGlowIsTheBackgroundWithTheGlowBlendedOverItPixelForPixel)
{
    // The areas are in the picture's pixels; the last reaches beyond it.
    const struct
    {
        DeviceFrame::Placement placement;
        juce::Rectangle<int> area;
        int opacity;
    } cases[] = { { { 1.0f, {}, 160, 100 }, { 30, 15, 100, 80 }, 0xb2 },
                  { { 1.0f, {}, 160, 100 }, { 0, 0, 160, 100 }, 255 },
                  { { 1.25f, { 0.25f, 0.5f }, 160, 100 }, { 0, 0, 201, 126 }, 0xb2 },
                  { { 2.0f, {}, 160, 100 }, { -20, 60, 400, 400 }, 0x40 } };

    for (const bool bothColours : { false, true })
    {
        for (const auto& c : cases)
        {
            DeviceFrame expected;
            expected.prepare (c.placement);
            drawField (*expected.createGraphics());

            PadBackground padBackground;
            DeviceFrame frame;
            frame.prepare (c.placement);
            padBackground.prepare (frame, field, drawField);

            const auto glow = noisyGlow (bothColours, frame.getImage().getBounds());
            const auto glowImage = glow.toImage();
            {
                juce::Image::BitmapData target (expected.getImage(), juce::Image::BitmapData::readWrite);
                const juce::Image::BitmapData source (glowImage, juce::Image::BitmapData::readOnly);
                const auto area = c.area.getIntersection (glowImage.getBounds());
                DeviceFrame::blendImageAt (target, source, area, area.getPosition(), c.opacity);
            }

            padBackground.copyToWithGlow (frame, glow, c.area, c.opacity);
            const auto& image = expected.getImage();

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    ASSERT_EQ (frame.getImage().getPixelAt (x, y), image.getPixelAt (x, y))
                        << x << ", " << y << " at scale " << c.placement.scale << ", opacity " << c.opacity
                        << (bothColours ? ", both colours" : "");

            // With no area the background alone.
            padBackground.copyToWithGlow (frame, glow, {}, 0xb2);
            DeviceFrame background;
            background.prepare (c.placement);
            drawField (*background.createGraphics());

            for (int y = 0; y < image.getHeight(); y += 7)
                for (int x = 0; x < image.getWidth(); ++x)
                    ASSERT_EQ (frame.getImage().getPixelAt (x, y), background.getImage().getPixelAt (x, y))
                        << x << ", " << y << " at scale " << c.placement.scale;
        }
    }
}
