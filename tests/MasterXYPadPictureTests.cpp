#include "TodaysPadDrawing.h"

#include <gtest/gtest.h>

// The pad draws from kept edge tables, name images and a picture at the display's resolution.
// These tests hold that picture to the one the framework draws shape by shape, as the pad used
// to, for a table of states at display scales 1, 1.25 and 2: no channel of any pixel may be off
// by more than 24 of 255, and the mean difference stays under 1 of 255. Names come from images
// made at eighths of a pixel, and the rings are rasterised by the pad's own code rather than by
// the framework's edge tables, which leaves differences of a few levels along their edges. The
// glow is drawn at the display's resolution, its steps taken after the pad was first shown there.

namespace
{
    struct Instance
    {
        float pan = 0.0f, ratio = 0.0f;
        juce::String name = {};
        bool visible = true, muted = false, soloed = false, bypass = false, selected = false;
        float midRms = 0.0f, sideRms = 0.0f, chaos = 0.0f;
    };

    struct PictureCase
    {
        const char* what = "";
        std::vector<Instance> instances = {};
        MasterXYPadComponent::SelectionSpreadMode spreadPreview = MasterXYPadComponent::SelectionSpreadMode::none;
        int glowSteps = 1;
    };

    juce::String idOf (size_t index)
    {
        return juce::String::toHexString (static_cast<juce::int64> (index) + 0x1000).paddedLeft ('0', 32);
    }

    /** A mix of n instances with everything a mix has: names long and short and in other
        scripts, hidden, muted, soloed, bypassed and selected ones, and levels. */
    std::vector<Instance> mixOf (int n, int seed, bool withSolo)
    {
        const char* names[] = {
            "Kick", "Snare Top", "Lead Vocal Double Tracked Take 12 (comp)", "Гитара слева", "ギター右", "Δ Bass DI",
            "",     "Overheads"
        };
        juce::Random random (seed);
        std::vector<Instance> mix;

        for (int i = 0; i < n; ++i)
        {
            Instance instance;
            instance.pan = random.nextFloat() * 2.0f - 1.0f;
            instance.ratio = random.nextFloat();
            instance.name =
                juce::String (juce::CharPointer_UTF8 (names[i % 8])) + (i >= 8 ? " " + juce::String (i) : "");
            instance.visible = i % 11 != 5;
            instance.muted = i % 7 == 3;
            instance.soloed = withSolo && i % 5 == 1;
            instance.bypass = i % 6 == 2;
            instance.selected = i % 9 == 4;
            instance.midRms = random.nextFloat() * 0.6f;
            instance.sideRms = random.nextFloat() * 0.3f;
            instance.chaos = random.nextFloat() * 0.4f;
            mix.push_back (instance);
        }

        return mix;
    }

    std::vector<PictureCase> pictureCases()
    {
        std::vector<PictureCase> cases;
        cases.push_back ({ "an empty field", {} });

        // Dots between pixels, each flag alone, and one selected for its guides and readouts.
        PictureCase flags { "every flag, between pixels" };
        flags.instances = { { -0.5013f, 0.3337f, "Plain" },
                            { -0.2291f, 0.7719f, "Muted", true, true },
                            { 0.1177f, 0.5555f, "Bypassed", true, false, false, true },
                            { 0.4141f, 0.2525f, "Hidden", false },
                            { 0.7303f, 0.8181f, "Selected", true, false, false, false, true },
                            { -0.8889f, 0.1111f, "Selected and bypassed", true, false, false, true, true } };

        for (auto& instance : flags.instances)
            instance.midRms = 0.2f;

        cases.push_back (flags);

        PictureCase solo { "one soloed, one muted and soloed" };
        solo.instances = { { -0.3f, 0.4f, "Soloed", true, false, true },
                           { 0.31f, 0.61f, "Muted soloed", true, true, true },
                           { 0.0f, 0.9f, "Dimmed" },
                           { -0.37f, 0.5f, "Selected dim", true, false, false, false, true } };
        cases.push_back (solo);

        PictureCase radial { "16 instances, two selected, radial spread overlay" };
        radial.instances = mixOf (16, 3, false);
        radial.instances[2].selected = radial.instances[10].selected = true;
        radial.spreadPreview = MasterXYPadComponent::SelectionSpreadMode::radial;
        radial.glowSteps = 40;
        cases.push_back (radial);

        PictureCase pan { "16 instances with a solo, pan spread badge" };
        pan.instances = mixOf (16, 4, true);
        pan.instances[0].selected = pan.instances[7].selected = true;
        pan.spreadPreview = MasterXYPadComponent::SelectionSpreadMode::panOnly;
        pan.glowSteps = 5;
        cases.push_back (pan);

        PictureCase busy { "128 instances after many glow steps" };
        busy.instances = mixOf (128, 5, false);
        busy.glowSteps = 300;
        cases.push_back (busy);

        return cases;
    }

    struct Display
    {
        float scale;
        juce::Point<int> corner;
    };

    /** A pad fed the way the editor feeds it, shown on a display, with its metering varying
        from step to step. */
    struct ScenePad
    {
        ScenePad (const PictureCase& pictureCase, const Display& display)
            : selection (juce::String())
        {
            pad = std::make_unique<MasterXYPadComponent> (selection);
            pad->setBounds (0, 0, 899, 519);
            SelectionModel::IDSet selected;

            for (size_t i = 0; i < pictureCase.instances.size(); ++i)
            {
                const auto& instance = pictureCase.instances[i];
                auto& status = statuses[idOf (i)];
                status.pluginID = idOf (i);
                status.trackName = instance.name;
                status.pan = instance.pan;
                status.ratio = instance.ratio;
                status.visible = instance.visible;
                status.muted = instance.muted;
                status.soloed = instance.soloed;
                status.bypass = instance.bypass;

                if (instance.selected)
                    selected.insert (idOf (i));
            }

            selection.setSelection (selected);
            pad->setSpreadPreviewMode (pictureCase.spreadPreview);
            pad->setStatuses (statuses);
            renderNew (display);

            for (int step = 0; step < pictureCase.glowSteps; ++step)
            {
                frames.clear();

                for (size_t i = 0; i < pictureCase.instances.size(); ++i)
                {
                    const auto& instance = pictureCase.instances[i];
                    const auto wobble = 1.0f + 0.3f * std::sin (0.37f * static_cast<float> (step + (int) i));
                    auto& frame = frames[idOf (i)];
                    frame.midRms = instance.midRms * wobble;
                    frame.sideRms = instance.sideRms * wobble;
                    frame.chaos = instance.chaos * wobble;
                }

                pad->setMeteringFrames (frames);
                pad->updateChaosGlowBuffer();
            }
        }

        /** The pad as the framework draws it onto a display of the scale, its corner at the
            given point of its window. */
        juce::Image renderNew (const Display& display)
        {
            const auto [scale, corner] = display;
            juce::Component window;
            window.setBounds (0, 0, pad->getRight() + corner.x, pad->getBottom() + corner.y);
            pad->setTopLeftPosition (corner);
            window.addAndMakeVisible (*pad);
            auto image = window.createComponentSnapshot (window.getLocalBounds(), true, scale);
            window.removeChildComponent (pad.get());
            pad->setTopLeftPosition (0, 0);
            return image;
        }

        juce::Image renderToday (const Display& display)
        {
            const auto [scale, corner] = display;
            const auto width = juce::roundToInt (scale * static_cast<float> (pad->getWidth() + corner.x));
            const auto height = juce::roundToInt (scale * static_cast<float> (pad->getHeight() + corner.y));
            juce::Image image (juce::Image::ARGB, width, height, true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setOrigin (corner);
            g.reduceClipRegion (pad->getLocalBounds());
            const auto physicalCorner = corner.toFloat() * scale;
            TodaysPadDrawing::paint (g,
                                     *pad,
                                     { pad->getStatuses(), frames, selection },
                                     physicalCorner - physicalCorner.toInt().toFloat());
            return image;
        }

        SelectionModel selection;
        std::unique_ptr<MasterXYPadComponent> pad;
        SharedStatusManager::StatusMap statuses;
        SharedStatusManager::MeteringMap frames;
    };

    struct Difference
    {
        int largest = 0;
        double mean = 0.0;
        juce::Point<int> where;
    };

    Difference differenceBetween (const juce::Image& a, const juce::Image& b)
    {
        Difference result;
        double total = 0.0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                for (const auto d : { std::abs (p.getRed() - q.getRed()),
                                      std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()),
                                      std::abs (p.getAlpha() - q.getAlpha()) })
                {
                    total += d;

                    if (d > result.largest)
                    {
                        result.largest = d;
                        result.where = { x, y };
                    }
                }
            }
        }

        result.mean = total / (4.0 * a.getWidth() * a.getHeight());
        return result;
    }
} // namespace

TEST (MasterXYPadPicture, DrawsWhatTheFrameworkDrewShapeByShape)
{
    // At 1.25 a corner one pixel into the window falls a quarter of a physical pixel in; the
    // window is then 900 by 520, a whole number of physical pixels.
    const Display displays[] = { { 1.0f, { 0, 0 } }, { 1.25f, { 1, 1 } }, { 2.0f, { 0, 0 } } };

    for (const auto& pictureCase : pictureCases())
    {
        for (const auto& display : displays)
        {
            ScenePad scenePad (pictureCase, display);
            const auto drawn = scenePad.renderNew (display);
            const auto today = scenePad.renderToday (display);
            ASSERT_EQ (drawn.getBounds(), today.getBounds());

            const auto difference = differenceBetween (drawn, today);

            EXPECT_LE (difference.largest, 24)
                << pictureCase.what << " at scale " << display.scale << ", pixel " << difference.where.toString();
            EXPECT_LT (difference.mean, 1.0) << pictureCase.what << " at scale " << display.scale;
        }
    }
}
