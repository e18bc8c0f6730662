/*
 * Compares RingRasteriser::fill with JUCE's own path filling, and a reused rasteriser with a fresh
 * one. The first test turns each case's rings into one juce::Path with RingRasteriser::addCircle:
 * two circles for a ring of positive width and one for a disc of width 0. It fills that path with
 * Graphics on one black 300×200 image and runs the rasteriser on another, allowing any channel to
 * differ by at most 3. The second test fills random opaque pictures with one long-lived rasteriser
 * and requires an exact match with a new rasteriser given the same rings.
 */
#include "RingRasteriser.h"

#include "ImageDifference.h"

#include <gtest/gtest.h>

// The rasteriser's rings against the framework filling the same rings as one path per colour,
// the way the pad used to draw them.

namespace
{
    // An opaque RGB software image, so fill can write its pixels directly through
    // Image::BitmapData.
    juce::Image blackImage (int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::black);
        return image;
    }
} // namespace

TEST (RingRasteriser, FillsLikeTheFrameworkFillsOnePathOfTheSameRings)
{
    // A fixed seed gives the same crowd of rings on every run.
    juce::Random random (11);
    std::vector<RingRasteriser::Ring> crowd, wide;

    // More rings of different sizes than the rasteriser keeps shapes for, in one fill.
    for (int i = 0; i < 5000; ++i)
        crowd.push_back ({ { random.nextFloat() * 300.0f, random.nextFloat() * 200.0f },
                           2.0f + random.nextFloat() * 12.0f,
                           random.nextBool() ? 1.35f : 0.0f });

    // Radii from 20 to 170 with width 1, so most of these rings run past the 300×200 edges.
    for (int i = 0; i < 40; ++i)
        wide.push_back ({ { random.nextFloat() * 300.0f, random.nextFloat() * 200.0f },
                          20.0f + random.nextFloat() * 150.0f,
                          1.0f });

    // Each case carries a name that is printed with any failure.
    const struct
    {
        const char* what;
        std::vector<RingRasteriser::Ring> rings;
    } cases[] = {
        { "a ring between pixels", { { { 100.3f, 80.7f }, 6.0f, 1.35f } } },
        { "a disc between pixels", { { { 50.55f, 60.125f }, 6.0f, 0.0f } } },
        { "two crossing rings", { { { 100.0f, 100.0f }, 30.0f, 1.0f }, { { 130.4f, 90.2f }, 25.3f, 1.0f } } },
        { "a ring reaching out of the image", { { { 5.5f, 190.25f }, 40.0f, 1.0f } } },
        { "forty wide rings", wide },
        { "five thousand small rings and discs", crowd },
    };

    // One rasteriser is used for every case and colour in turn.
    RingRasteriser rasteriser;

    for (const auto& testCase : cases)
    {
        // Opaque white, then white with alpha 0x59, then grey with alpha 0xb8, so both plain
        // overwriting and blending onto black are compared.
        for (const auto colour : { juce::Colour (0xffffffff), juce::Colour (0x59ffffff), juce::Colour (0xb8555555) })
        {
            auto framework = blackImage (300, 200), drawn = blackImage (300, 200);

            {
                juce::Path path;

                for (const auto& ring : testCase.rings)
                {
                    // A ring spans radius ± width/2. For example, radius 6 and width 1.35 give an
                    // outer circle of 6.675 and an inner one of 5.325. The inner circle is added
                    // with true as the last argument and forms the hole.
                    if (ring.width > 0.0f)
                    {
                        RingRasteriser::addCircle (path, ring.centre, ring.radius + ring.width * 0.5f, false);
                        RingRasteriser::addCircle (path, ring.centre, ring.radius - ring.width * 0.5f, true);
                    }
                    else
                    {
                        RingRasteriser::addCircle (path, ring.centre, ring.radius, false);
                    }
                }

                // Drawing happens inside this block, so the Graphics context is gone before the
                // images are compared.
                juce::Graphics g (framework);
                g.setColour (colour);
                g.fillPath (path);
            }

            {
                // The bitmap access is scoped the same way and is released before
                // largestChannelDifference reads drawn.
                juce::Image::BitmapData pixels (drawn, juce::Image::BitmapData::readWrite);
                rasteriser.fill (pixels, colour, testCase.rings);
            }

            // Up to 3 steps out of 255 per channel are allowed for edge coverage that the two
            // fillers compute differently.
            EXPECT_LE (largestChannelDifference (framework, drawn), 3)
                << testCase.what << ", colour " << colour.toString();
        }
    }
}

TEST (RingRasteriser, FillingTheSameRingsAgainBlendsWhatAFreshFillBlends)
{
    juce::Random random (23);
    std::vector<RingRasteriser::Ring> rings;

    // Crossing rings and small discs, some reaching out of the picture.
    for (int i = 0; i < 200; ++i)
    {
        // About one ring in four is a disc of radius 2 to 6.
        const auto disc = random.nextInt (4) == 0;
        // Centres from −20 to 320 and −20 to 220, so some rings cross every edge of a 300×200
        // picture.
        rings.push_back ({ { random.nextFloat() * 340.0f - 20.0f, random.nextFloat() * 240.0f - 20.0f },
                           disc ? 2.0f + random.nextFloat() * 4.0f : 2.0f + random.nextFloat() * 60.0f,
                           disc ? 0.0f : 1.0f + random.nextFloat() });
    }

    // Every pixel gets a random opaque colour, so any difference in how a covered pixel is blended
    // shows up.
    const auto noisy = [&random] (int width, int height) {
        juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (
                    x,
                    y,
                    juce::Colour (static_cast<juce::uint32> (random.nextInt (0x1000000))).withAlpha (1.0f));

        return image;
    };

    // A known ring goes last, and the moved copy grows its radius by 0.5 to test a changed ring
    // after identical fills.
    rings.push_back ({ { 150.3f, 100.6f }, 30.0f, 1.0f });
    auto moved = rings;
    moved.back().radius += 0.5f;
    const juce::Colour colour (0xb8a9a9a9);

    // Each fill onto a noisy picture, after the same rasteriser has filled the rings before.
    const struct
    {
        const char* what;
        const std::vector<RingRasteriser::Ring>& rings;
        // The last fill uses a 310-pixel width, so a change of picture size is tested too.
        int width, height;
    } fills[] = { { "the first fill", rings, 300, 200 },
                  { "the same rings again", rings, 300, 200 },
                  { "the same rings a third time", rings, 300, 200 },
                  { "one ring a little larger", moved, 300, 200 },
                  { "the same rings onto a wider picture", moved, 310, 200 } };

    // This rasteriser carries whatever it keeps from one fill to the next. The comparison below
    // builds a new one for every fill.
    RingRasteriser rasteriser;

    for (const auto& f : fills)
    {
        auto drawn = noisy (f.width, f.height);
        // Copied before either fill, so both start from the same noise.
        auto fresh = drawn.createCopy();

        {
            juce::Image::BitmapData pixels (drawn, juce::Image::BitmapData::readWrite);
            rasteriser.fill (pixels, colour, f.rings);
        }

        {
            juce::Image::BitmapData pixels (fresh, juce::Image::BitmapData::readWrite);
            RingRasteriser().fill (pixels, colour, f.rings);
        }

        // The two results must match exactly, not just closely.
        EXPECT_EQ (largestChannelDifference (fresh, drawn), 0) << f.what;
    }
}
