/*
 * Draws the left/right correlation as a bar filled from its centre towards a smoothed value, with
 * a one-pixel marker at that value. Each new reading and a millisecond clock go to
 * showCorrelation. It eases the drawn value towards the reading and hands both to setState, which
 * clamps them and repaints only on a change. Until a valid reading seeds the meter, and again
 * after reset, only the empty bar, centre line, title and scale are drawn. An invalid reading
 * pulls the value towards 0 and hides the fill.
 */
#include "CorrelationMeterComponent.h"

#include "JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
    using AstrelColours::white;
} // namespace

CorrelationMeterComponent::CorrelationMeterComponent()
    : lastUpdateMs (juce::Time::getMillisecondCounterHiRes())
{
    // The meter only displays, so mouse clicks pass through it.
    setInterceptsMouseClicks (false, false);
}

void CorrelationMeterComponent::resized()
{
    repaint();
}

void CorrelationMeterComponent::reset()
{
    target = displayed = 0.0f;
    valid = initialised = false;
    lastUpdateMs = juce::Time::getMillisecondCounterHiRes();
    repaint();
}

void CorrelationMeterComponent::setState (float newTarget, float newDisplayed, bool isValid, bool isInitialised)
{
    const auto before = std::make_tuple (target, displayed, valid, initialised);
    // A non-finite value becomes 0 before clamping, so paint never sees NaN or infinity.
    target = juce::jlimit (-1.0f, 1.0f, std::isfinite (newTarget) ? newTarget : 0.0f);
    displayed = juce::jlimit (-1.0f, 1.0f, std::isfinite (newDisplayed) ? newDisplayed : 0.0f);
    valid = isValid;
    initialised = isInitialised;

    // Comparing with the previous state keeps a steady meter from repainting on every call.
    if (std::make_tuple (target, displayed, valid, initialised) != before)
        repaint();
}

void CorrelationMeterComponent::showCorrelation (float correlation, bool isValid, double nowMs)
{
    const auto validNow = isValid && std::isfinite (correlation);
    const auto newTarget = validNow ? juce::jlimit (-1.0f, 1.0f, correlation) : 0.0f;

    if (validNow && ! initialised)
    {
        // The first value after opening or after a change of instance is shown at once.
        setState (newTarget, newTarget, true, true);
        lastUpdateMs = nowMs;
        return;
    }

    const auto dt = lastUpdateMs > 0.0 ? (nowMs - lastUpdateMs) / 1000.0 : 1.0 / 60.0;
    lastUpdateMs = nowMs;
    // Smoothing factor with a 100 ms time constant. Gaps longer than 100 ms are capped, so one
    // step covers at most about 63% of the distance. A negative dt leaves the value where it was.
    // At 60 Hz, dt ≈ 0.0167 s gives k ≈ 0.846, so a move from 0 towards 0.5 reaches about 0.077.
    const auto k = dt < 0.0 ? 1.0 : std::exp (-std::min (dt, 0.1) / 0.1);
    auto next = juce::jlimit (-1.0f, 1.0f, displayed + (newTarget - displayed) * static_cast<float> (1.0 - k));

    // A ten-thousandth of the scale is far less than a pixel: the marker has arrived, and the
    // meter stops repainting instead of creeping on through ever smaller numbers.
    if (std::abs (next - newTarget) < 1.0e-4f)
        next = newTarget;

    setState (newTarget, next, validNow, initialised);
}

void CorrelationMeterComponent::paint (juce::Graphics& g)
{
    if (getWidth() <= 23 || getHeight() <= 25)
        return;

    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    g.setColour (white (0x7a));
    g.setFont (JuceCompat::defaultFont (9.5f));
    const auto titleHeight = std::min (height, 10.0f);
    g.drawFittedText ("CORRELATION",
                      juce::Rectangle<float> (0.0f, 0.0f, width, titleHeight).toNearestInt(),
                      juce::Justification::centred,
                      1);

    // The title sits on top and the scale labels, up to 10 pixels, at the bottom. The bar, at most
    // 12 pixels high, is centred in what remains, with 2-pixel gaps.
    const auto restTop = titleHeight + 2.0f;
    const auto rest = std::max (height - restTop, 0.0f);
    const auto scaleHeight = std::min (rest, 10.0f);
    const auto scaleY = height - scaleHeight;
    const auto areaHeight = std::max (scaleY - 2.0f - restTop, 0.0f);
    const auto barHeight = std::min (areaHeight, 12.0f);
    const juce::Rectangle<float> bar (0.0f, restTop + (areaHeight - barHeight) / 2.0f, width, barHeight);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x61));
    g.fillRoundedRectangle (bar, 1.5f);

    g.setColour (white (0x38));
    g.fillRect (
        juce::Rectangle<float> (std::round (bar.getCentreX()), bar.getY() - 1.0f, 1.0f, bar.getHeight() + 2.0f));

    if (valid && initialised)
    {
        // Maps -1..+1 onto the full width. With a width of 120 and 0.5 shown, px is 90, so the
        // fill runs from the centre at 60 to 90.
        const auto px = (displayed + 1.0f) / 2.0f * width;
        const auto centre = bar.getCentreX();
        g.setColour (juce::Colour (valueColour));
        g.fillRect (
            juce::Rectangle<float> (std::min (px, centre), bar.getY(), std::abs (px - centre), bar.getHeight()));
        g.fillRect (juce::Rectangle<float> (std::round (px), bar.getY() - 1.0f, 1.0f, bar.getHeight() + 2.0f));
    }

    g.setColour (white (0x38));
    g.drawRoundedRectangle (bar, 1.5f, 0.8f);

    g.setColour (white (0x6b));
    g.setFont (JuceCompat::defaultFont (8.0f));
    const auto third = width / 3.0f;
    const auto row = [&] (float x) { return juce::Rectangle<float> (x, scaleY, third, scaleHeight).toNearestInt(); };
    g.drawText ("-1", row (0.0f), juce::Justification::centredLeft, true);
    g.drawText ("0", row (third), juce::Justification::centred, true);
    g.drawText ("+1", row (2.0f * third), juce::Justification::centredRight, true);
}
