/*
 * Puts AstrelKnob, StereoOutputMeterComponent and CorrelationMeterComponent on the desktop through
 * DesktopComponent and checks their drawn pixels, mouse handling and meter timing. Pixel checks
 * look for pixels that pass isValueBlue, which these tests treat as the drawn value. Knob pixels
 * are taken at points from onArc, which repeats the knob's arc geometry. Meter tests feed peaks or
 * correlation values, with real sleeps between calls where timing matters, and read back the
 * levels.
 */
#include "AstrelKnob.h"
#include "CorrelationMeterComponent.h"
#include "GuiHarness.h"
#include "StereoOutputMeterComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
    bool isValueBlue (juce::Colour c)
    {
        // A pixel counts as value blue when it is fairly opaque and its blue exceeds 120 and its
        // red by more than 50. For example, (r 40, g 90, b 200, a 255) passes.
        return c.getAlpha() > 100 && c.getBlue() > 120 && c.getBlue() > c.getRed() + 50;
    }

    /** How many pixels of a rectangle are close to the value blue. */
    int bluePixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += isValueBlue (image.getPixelAt (x, y)) ? 1 : 0;

        return count;
    }

    /** A point on the knob's arc circle at a knob angle (0 at 12 o'clock, clockwise). */
    juce::Point<int> onArc (float angle, float size = 60.0f)
    {
        // For size 60: inset 3.6, diameter 52.8, thickness 3.6 and radius 26.4 − 2.1 − 1.8 = 22.5.
        // Angle 1.5π (9 o'clock) then lands at about (7.5, 30).
        const auto inset = std::max (0.06f * size, 2.0f);
        const auto diameter = size - 2.0f * inset;
        const auto thickness = juce::jlimit (2.4f, 4.2f, 0.06f * size);
        const auto radius = diameter / 2.0f - std::max (0.035f * size, 2.0f) - thickness / 2.0f;
        return { juce::roundToInt (size / 2.0f + radius * std::sin (angle)),
                 juce::roundToInt (size / 2.0f - radius * std::cos (angle)) };
    }

    // Every fixture knob starts with range 0 to 1 and value 0.5.
    struct Knob : testing::Test
    {
        Knob()
        {
            knob.setRange (0.0, 1.0);
            knob.setValue (0.5, juce::dontSendNotification);
        }

        AstrelKnob knob;
    };

    constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

TEST_F (Knob, TooSmallToDrawDrawsNothing)
{
    // A knob narrower or shorter than 12 px draws nothing, while 12 by 12 is just large enough to
    // draw.
    for (const auto& [w, h] : { std::pair { 11, 40 }, { 40, 11 }, { 11, 11 } })
    {
        DesktopComponent shown (knob, w, h);
        EXPECT_FALSE (anythingDrawnIn (shown.snapshot(), knob.getLocalBounds(), juce::Colours::transparentBlack))
            << w << "x" << h;
    }

    DesktopComponent shown (knob, 12, 12);
    EXPECT_TRUE (anythingDrawnIn (shown.snapshot(), knob.getLocalBounds(), juce::Colours::transparentBlack));
}

TEST_F (Knob, TheArcRunsFromTheStartOrFromTheCentreValue)
{
    DesktopComponent shown (knob, 60, 60);

    knob.setValue (0.0, juce::dontSendNotification);
    // At the range start there is no arc at all. At the maximum, the arc covers both 9 o'clock and
    // 12 o'clock.
    EXPECT_EQ (bluePixels (shown.snapshot(), knob.getLocalBounds()), 0) << "no arc at the minimum";

    knob.setValue (1.0, juce::dontSendNotification);
    auto image = shown.snapshot();
    EXPECT_TRUE (isValueBlue (image.getPixelAt (onArc (1.5f * pi).x, onArc (1.5f * pi).y))) << "9 o'clock";
    EXPECT_TRUE (isValueBlue (image.getPixelAt (onArc (2.0f * pi).x, onArc (2.0f * pi).y))) << "12 o'clock";

    // Centre mode: at the centre value only a short mark at the top.
    knob.setRange (-1.0, 1.0);
    knob.setArcMode (AstrelKnob::ArcMode::fromCentre, 0.0);
    knob.setValue (0.0, juce::dontSendNotification);
    image = shown.snapshot();
    const auto top = onArc (2.0f * pi);
    EXPECT_TRUE (isValueBlue (image.getPixelAt (top.x, top.y)));
    EXPECT_FALSE (isValueBlue (image.getPixelAt (onArc (2.0f * pi - 0.2f).x, onArc (2.0f * pi - 0.2f).y)));
    EXPECT_FALSE (isValueBlue (image.getPixelAt (onArc (2.0f * pi + 0.2f).x, onArc (2.0f * pi + 0.2f).y)));
    // The pixel count of the centre mark alone, used as the baseline for the off-centre arc.
    const auto mark = bluePixels (image, knob.getLocalBounds());

    // Just off the centre: an arc from the centre to the value, on that side only.
    knob.setValue (-0.3, juce::dontSendNotification);
    image = shown.snapshot();
    EXPECT_TRUE (isValueBlue (image.getPixelAt (onArc (2.0f * pi - 0.2f).x, onArc (2.0f * pi - 0.2f).y)));
    // Value −0.3 lies left of the centre, so only angles below 12 o'clock fill.
    EXPECT_FALSE (isValueBlue (image.getPixelAt (onArc (2.0f * pi + 0.3f).x, onArc (2.0f * pi + 0.3f).y)));
    EXPECT_GT (bluePixels (image, knob.getLocalBounds()), 3 * mark);
}

TEST_F (Knob, ShowsHoverOnlyWhenEnabledAndDrawsDisabledAtReducedOpacity)
{
    DesktopComponent shown (knob, 60, 60);
    // A point in the knob's upper body, away from the arc, where the hover colour can be read.
    const juce::Point<int> upperBody (30, 10);

    const auto normal = shown.snapshot().getPixelAt (upperBody.x, upperBody.y);
    shown.move (30.0f, 30.0f);
    ASSERT_TRUE (knob.isMouseOver());
    const auto hovered = shown.snapshot().getPixelAt (upperBody.x, upperBody.y);
    EXPECT_GT (hovered.getRed(), normal.getRed() + 10) << "the hover colour lightens the body";

    knob.setEnabled (false);
    const auto disabledUnderMouse = shown.snapshot();
    // A disabled knob is drawn at 42% opacity: 0.42 × 255 rounds to 107, checked within 3.
    EXPECT_NEAR (disabledUnderMouse.getPixelAt (30, 30).getAlpha(), juce::roundToInt (0.42f * 255.0f), 3);

    shown.leave();
    const auto disabledAlone = shown.snapshot();
    EXPECT_EQ (disabledUnderMouse.getPixelAt (upperBody.x, upperBody.y),
               disabledAlone.getPixelAt (upperBody.x, upperBody.y))
        << "no hover colour while disabled";
}

TEST_F (Knob, ShiftDragsFinelyAndTheWheelDoesNothing)
{
    DesktopComponent shown (knob, 60, 60);

    // Drags straight up from the centre in ten equal steps, starting from 0.5 each time, and
    // returns the change in value.
    const auto dragBy = [&] (float distance, juce::ModifierKeys mods) {
        knob.setValue (0.5, juce::dontSendNotification);
        shown.press (30.0f, 30.0f, mods);

        for (int step = 1; step <= 10; ++step)
            shown.drag (30.0f, 30.0f - distance * static_cast<float> (step) / 10.0f, mods);

        shown.release (30.0f, 30.0f - distance, mods);
        return knob.getValue() - 0.5;
    };

    const auto plain = dragBy (52.0f, {});
    // The full range spans 260 px, so 52 px moves the value by 0.2.
    EXPECT_NEAR (plain, 52.0 / 260.0, 0.02) << "the full range takes 260 px";

    const auto fine = dragBy (52.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_GT (fine, 0.0);
    EXPECT_LT (fine, plain / 3.0);

    // Neither a plain wheel move nor a Shift wheel move changes the value.
    knob.setValue (0.3, juce::dontSendNotification);
    shown.wheel (30.0f, 30.0f, 0.5f);
    shown.wheel (30.0f, 30.0f, -0.5f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (knob.getValue(), 0.3);
}

TEST (KnobFineDrag, MovesATenthAsFarAsAPlainDragAtAnyEventRate)
{
    // The Gain Trim knob: -12 to 12 dB in steps of 0.1 dB, the full range over 260 px.
    AstrelKnob knob;
    knob.setRange (-12.0, 12.0, 0.1);
    DesktopComponent shown (knob, 60, 60);

    const auto dragUp = [&] (float distance, float pixelsPerEvent, juce::ModifierKeys mods) {
        knob.setValue (0.0, juce::dontSendNotification);
        shown.press (30.0f, 50.0f, mods);

        for (float moved = pixelsPerEvent; moved <= distance + 0.001f; moved += pixelsPerEvent)
            shown.drag (30.0f, 50.0f - moved, mods);

        shown.release (30.0f, 50.0f - distance, mods);
        return knob.getValue();
    };

    // A 20 px plain drag over 24 dB gives 20/260 × 24 ≈ 1.85 dB. The 0.051 tolerance allows for
    // the 0.1 dB step.
    const auto plain = dragUp (20.0f, 1.0f, {});
    ASSERT_NEAR (plain, 20.0 / 260.0 * 24.0, 0.051);

    // The fine drag must cover a tenth of the plain distance, about 0.18 dB, whether events arrive
    // 1 px or 20 px apart.
    for (const auto pixelsPerEvent : { 1.0f, 2.0f, 5.0f, 20.0f })
    {
        const auto fine = dragUp (20.0f, pixelsPerEvent, juce::ModifierKeys::shiftModifier);
        EXPECT_NEAR (fine, plain / 10.0, 0.051) << pixelsPerEvent << " px per event";
        EXPECT_GT (fine, 0.0) << pixelsPerEvent << " px per event";
    }

    // Pressing Shift during a drag slows it from there on, without a jump.
    knob.setValue (0.0, juce::dontSendNotification);
    shown.press (30.0f, 50.0f);

    for (int moved = 1; moved <= 10; ++moved)
        shown.drag (30.0f, 50.0f - static_cast<float> (moved));

    const auto beforeShift = knob.getValue();

    for (int moved = 11; moved <= 30; ++moved)
        shown.drag (30.0f, 50.0f - static_cast<float> (moved), juce::ModifierKeys::shiftModifier);

    shown.release (30.0f, 20.0f, juce::ModifierKeys::shiftModifier);
    // The first 10 px move at the plain rate. The following 20 px with Shift move 20/2600 × 24 ≈
    // 0.18 dB beyond that point.
    EXPECT_NEAR (knob.getValue(), beforeShift + 20.0 / 2600.0 * 24.0, 0.051);
}

TEST_F (Knob, DoubleClickAndOptionClickReturnToZero)
{
    DesktopComponent shown (knob, 60, 60);
    juce::ModifierKeys pressed;
    // Records the modifiers the knob reports on a press, so the test can check the Alt click
    // below.
    knob.onMouseDownWithModifiers = [&] (const juce::ModifierKeys& mods) { pressed = mods; };

    knob.setValue (0.7, juce::dontSendNotification);
    shown.doubleClick (30.0f, 30.0f);
    // A double-click returns the value to 0 here, which is also this range's minimum.
    EXPECT_EQ (knob.getValue(), 0.0);

    knob.setValue (0.7, juce::dontSendNotification);
    shown.click (30.0f, 30.0f, juce::ModifierKeys::altModifier);
    EXPECT_EQ (knob.getValue(), 0.0);
    EXPECT_TRUE (pressed.isAltDown()) << "the owner hears of the press with its modifiers";
}

TEST_F (Knob, ReportsHoverChanges)
{
    DesktopComponent shown (knob, 60, 60);
    std::vector<bool> hovers;
    // Entering and then leaving must report exactly one true followed by one false.
    knob.onHoverChanged = [&] (bool hovering, const juce::ModifierKeys&) { hovers.push_back (hovering); };

    shown.move (30.0f, 30.0f);
    shown.leave();
    EXPECT_EQ (hovers, (std::vector<bool> { true, false }));
}

//==============================================================================
TEST (OutputMeter, SanitisesPeaksAndAttacksAtOnce)
{
    StereoOutputMeterComponent meter;

    // NaN and negative peaks read as 0. Infinity also reads as 0, and 9 is capped at 4.
    meter.setPeaks (std::nanf (""), -1.0f);
    EXPECT_EQ (meter.getLevelLeft(), 0.0f);
    EXPECT_EQ (meter.getLevelRight(), 0.0f);

    meter.setPeaks (INFINITY, 9.0f);
    EXPECT_EQ (meter.getLevelLeft(), 0.0f);
    EXPECT_EQ (meter.getLevelRight(), 4.0f);

    meter.setPeaks (0.5f, 4.0f);
    // The left level rises from 0 to 0.5 within this single call, with no attack ramp.
    EXPECT_EQ (meter.getLevelLeft(), 0.5f) << "a peak above the level shows at once";
}

TEST (OutputMeter, ReleasesAt48DecibelsASecondAtMost4Point8PerCall)
{
    StereoOutputMeterComponent meter;
    meter.setPeaks (1.0f, 1.0f);

    // However long the pause, one call falls by 4.8 dB at most.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));

    // The meter times the next fall from inside this call, so the span that bounds it starts
    // before the call: a thread paused between the two would otherwise stretch the fall.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    // After the 150 ms pause, the left level falls from 0 dB by only 4.8 dB. The right peak of 0.5
    // is about −6 dB, yet that level also stops at −4.8 dB.
    meter.setPeaks (0.0f, 0.5f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (meter.getLevelLeft()), -4.8f, 0.01f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (meter.getLevelRight()), -4.8f, 0.01f) << "never below the peak";

    // Over a short call the fall follows the time that passed.
    const auto levelBefore = juce::Decibels::gainToDecibels (meter.getLevelLeft());
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    meter.setPeaks (0.0f, 0.0f);
    const auto after = juce::Time::getMillisecondCounterHiRes();
    const auto fall = levelBefore - juce::Decibels::gainToDecibels (meter.getLevelLeft());
    // A 20 ms sleep gives at least 48 × 0.019 ≈ 0.91 dB of fall. The upper bound uses the time
    // since before, capped at 0.1 s.
    EXPECT_GE (fall, 48.0f * 0.019f);
    EXPECT_LE (fall, 48.0f * static_cast<float> (std::min (0.1, (after - before) / 1000.0)) + 0.01f);

    meter.setPeaks (0.0f, 0.0f);
    meter.reset();
    EXPECT_EQ (meter.getLevelLeft(), 0.0f);
}

TEST (OutputMeter, SnapsToZeroOnceItReachesTheBottomOfTheScale)
{
    StereoOutputMeterComponent meter;
    meter.setPeaks (juce::Decibels::decibelsToGain (-57.0f), 0.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (120));
    meter.setPeaks (0.0f, 0.0f);
    // From −57 dB a 4.8 dB fall passes the bottom of the scale, so the level becomes exactly 0.
    // From −40 dB it stops at −44.8 dB.
    EXPECT_EQ (meter.getLevelLeft(), 0.0f);

    meter.setPeaks (juce::Decibels::decibelsToGain (-40.0f), 0.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (120));
    meter.setPeaks (0.0f, 0.0f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (meter.getLevelLeft()), -44.8f, 0.01f);
}

TEST (OutputMeter, ScaleMarksAndFullScaleFill)
{
    // Full scale maps to 1, −12 dB maps to 0.8, gain above full scale is capped at 1, and silence
    // maps to 0.
    EXPECT_FLOAT_EQ (StereoOutputMeterComponent::proportionForLevel (1.0f), 1.0f);
    EXPECT_NEAR (StereoOutputMeterComponent::proportionForLevel (juce::Decibels::decibelsToGain (-12.0f)),
                 0.8f,
                 1.0e-5f);
    EXPECT_FLOAT_EQ (StereoOutputMeterComponent::proportionForLevel (2.0f), 1.0f);
    EXPECT_FLOAT_EQ (StereoOutputMeterComponent::proportionForLevel (0.0f), 0.0f);

    StereoOutputMeterComponent meter;
    DesktopComponent shown (meter, 78, 200);
    meter.setPeaks (1.0f, juce::Decibels::decibelsToGain (-12.0f));
    const auto image = shown.snapshot();

    // Bars 189 px high; the -12 dB tick sits at 189 - 0.8 x 189 = 37.8, drawn on row 38.
    EXPECT_EQ (image.getPixelAt (30, 38).getAlpha(), 0x29);
    EXPECT_EQ (image.getPixelAt (30, 36).getAlpha(), 0);
    // x 40 lies in the left bar and x 65 in the right bar. At −12 dB the right bar's fill reaches
    // row 40 but not row 30.
    EXPECT_TRUE (isValueBlue (image.getPixelAt (40, 2))) << "full scale fills the left bar";
    EXPECT_FALSE (isValueBlue (image.getPixelAt (65, 30))) << "the right bar stops at -12 dB";
    EXPECT_TRUE (isValueBlue (image.getPixelAt (65, 40)));
}

TEST (OutputMeter, DrawsNothingWhenTooSmall)
{
    // Among these sizes, 51 px wide and 25 px tall are the smallest that draw. At 50 px wide or 24
    // px tall, nothing is drawn.
    for (const auto& [w, h, drawn] :
         { std::tuple { 78, 24, false }, { 50, 100, false }, { 51, 100, true }, { 78, 25, true } })
    {
        StereoOutputMeterComponent meter;
        DesktopComponent shown (meter, w, h);
        meter.setPeaks (1.0f, 1.0f);
        EXPECT_EQ (anythingDrawnIn (shown.snapshot(), meter.getLocalBounds(), juce::Colours::transparentBlack), drawn)
            << w << "x" << h;
    }
}

TEST (CorrelationMeter, ShowsTheFirstValueAtOnceThenGlidesWithA100MillisecondConstant)
{
    CorrelationMeterComponent meter;

    // An invalid first value leaves the meter uninitialised, so the next valid value shows at
    // once.
    meter.showCorrelation (0.8f, false, 1000.0);
    EXPECT_FALSE (meter.isValid());
    EXPECT_FALSE (meter.isInitialised()) << "no valid value yet";

    meter.showCorrelation (0.8f, true, 1016.0);
    EXPECT_TRUE (meter.isValid());
    EXPECT_FLOAT_EQ (meter.getDisplayed(), 0.8f);

    meter.showCorrelation (-0.2f, true, 1116.0);
    EXPECT_FLOAT_EQ (meter.getTarget(), -0.2f);
    // A 100 ms step with a 100 ms time constant closes 1 − e⁻¹ ≈ 0.632 of the gap: 0.8 − 1.0 ×
    // 0.632 ≈ 0.168.
    EXPECT_NEAR (meter.getDisplayed(), 0.8f - 1.0f * (1.0f - std::exp (-1.0f)), 0.0001f);

    // A step longer than 100 ms moves no further than one of 100 ms; a value that is not finite
    // counts as none.
    meter.showCorrelation (std::numeric_limits<float>::quiet_NaN(), true, 2116.0);
    EXPECT_FALSE (meter.isValid());
    EXPECT_FLOAT_EQ (meter.getTarget(), 0.0f);

    meter.reset();
    // After a reset, the next value is again shown at once, capped to the scale maximum of 1.
    meter.showCorrelation (2.0f, true, 3000.0);
    EXPECT_FLOAT_EQ (meter.getDisplayed(), 1.0f) << "clamped to the scale";
}

TEST (CorrelationMeter, FillsFromTheCentreOnlyWithAValidValue)
{
    CorrelationMeterComponent meter;
    DesktopComponent shown (meter, 120, 40);

    // With the third argument false, no blue fill appears, though the track across rows 12 to 28
    // is still drawn.
    meter.setState (1.0f, 1.0f, false, true);
    auto image = shown.snapshot();
    EXPECT_EQ (bluePixels (image, meter.getLocalBounds()), 0);
    EXPECT_TRUE (anythingDrawnIn (image, { 0, 12, 120, 16 }, juce::Colours::transparentBlack)) << "the track";

    meter.setState (1.0f, 1.0f, true, true);
    image = shown.snapshot();
    // The bar's vertical middle: top row 12 plus half of its 16 px height.
    const auto barMiddle = 12 + 8;
    // The fill starts at the centre, x 60. For +1 it runs to the right edge.
    EXPECT_TRUE (isValueBlue (image.getPixelAt (90, barMiddle)));
    EXPECT_TRUE (isValueBlue (image.getPixelAt (118, barMiddle)));
    EXPECT_FALSE (isValueBlue (image.getPixelAt (30, barMiddle)));

    meter.setState (-0.5f, -0.5f, true, true);
    image = shown.snapshot();
    // For −0.5 the fill runs from the centre to x 30, so x 40 is blue and x 20 and x 80 are not.
    EXPECT_TRUE (isValueBlue (image.getPixelAt (40, barMiddle)));
    EXPECT_FALSE (isValueBlue (image.getPixelAt (20, barMiddle)));
    EXPECT_FALSE (isValueBlue (image.getPixelAt (80, barMiddle)));

    meter.reset();
    EXPECT_FALSE (meter.isValid());
    EXPECT_EQ (bluePixels (shown.snapshot(), meter.getLocalBounds()), 0);

    CorrelationMeterComponent tooSmall;
    DesktopComponent small (tooSmall, 23, 40);
    // A meter 23 px wide draws nothing at all.
    EXPECT_FALSE (anythingDrawnIn (small.snapshot(), tooSmall.getLocalBounds(), juce::Colours::transparentBlack));
}
