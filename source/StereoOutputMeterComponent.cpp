/*
 * Draws a stereo peak meter: setPeaks takes each new left and right peak, lets the bar jump up to
 * a louder peak at once and otherwise fall at a steady rate in decibels, and repaints only when a
 * bar moved. paint lays out a decibel scale and two bars within a width of at most 78 pixels,
 * mapping -60 dB to 0 dB onto the bar height.
 */
#include "StereoOutputMeterComponent.h"

#include "JuceCompat.h"

#include <cmath>
#include <utility>

namespace
{
    float sanitisedPeak (float peak) noexcept
    {
        // Peaks are clamped to 0 to 4 (up to about +12 dB); NaN, infinity and negatives read as
        // silence.
        return (! std::isfinite (peak) || peak < 0.0f) ? 0.0f : std::min (peak, 4.0f);
    }

    /** Decibels with a floor of -60: a level of 0 or less, or not finite, is -60 dB. */
    float decibelsFloored (float level) noexcept
    {
        if (! std::isfinite (level) || level <= 0.0f)
            return -60.0f;

        return std::max (-60.0f, 20.0f * std::log10 (level));
    }

    using AstrelColours::white;
} // namespace

StereoOutputMeterComponent::StereoOutputMeterComponent()
    : lastUpdateMs (juce::Time::getMillisecondCounterHiRes())
{
    // The meter only displays, so clicks pass to the components beneath it.
    setInterceptsMouseClicks (false, false);
}

void StereoOutputMeterComponent::resized()
{
    repaint();
}

void StereoOutputMeterComponent::reset()
{
    inputLeft = inputRight = levelLeft = levelRight = 0.0f;
    lastUpdateMs = juce::Time::getMillisecondCounterHiRes();
    repaint();
}

void StereoOutputMeterComponent::setPeaks (float left, float right)
{
    inputLeft = sanitisedPeak (left);
    inputRight = sanitisedPeak (right);

    const auto now = juce::Time::getMillisecondCounterHiRes();
    // The fall is scaled by the real time since the last call, so the decay speed does not depend
    // on how often peaks arrive; without a previous time a 60 Hz frame is assumed.
    const auto seconds = lastUpdateMs > 0.0 ? (now - lastUpdateMs) / 1000.0 : 1.0 / 60.0;
    lastUpdateMs = now;
    // 48 dB per second, with the step capped at 0.1 s (4.8 dB) so a long pause does not drop the
    // bar at once; at 60 calls a second the step is about 0.8 dB.
    const auto fall = static_cast<float> (48.0 * juce::jlimit (0.0, 0.1, seconds));

    const auto follow = [fall] (float& level, float peak) {
        const auto current = juce::jlimit (0.0f, 4.0f, level);

        // Rising peaks are shown immediately, with no attack smoothing.
        if (peak >= current)
        {
            level = peak;
            return;
        }

        // The bar falls by the step but never below the new peak: from 1.0 (0 dB) toward 0.5
        // (-6.02 dB) with a 0.8 dB step gives -0.8 dB, a level of about 0.912.
        const auto newDb = std::max (decibelsFloored (current) - fall, decibelsFloored (peak));

        // Once silence has fallen to the -60 dB floor the level snaps to exactly 0, so later
        // silent calls change nothing and trigger no repaint.
        if (peak <= 0.0f && newDb <= -59.99f)
        {
            level = 0.0f;
            return;
        }

        const auto gain = newDb <= -100.0f ? 0.0f : std::pow (10.0f, newDb / 20.0f);
        level = std::isfinite (gain) ? juce::jlimit (0.0f, 4.0f, gain) : 0.0f;
    };

    // The bars show the levels only: a meter that has fallen to rest draws nothing new.
    const auto shownBefore = std::make_pair (levelLeft, levelRight);
    follow (levelLeft, inputLeft);
    follow (levelRight, inputRight);

    if (std::make_pair (levelLeft, levelRight) != shownBefore)
        repaint();
}

float StereoOutputMeterComponent::proportionForLevel (float level) noexcept
{
    const auto db = decibelsFloored (level);
    // Linear in decibels from -60 (0) to 0 dB (1), clamped above: a level of 0.25 is -12.04 dB,
    // about 0.8, where the -12 dB mark is drawn.
    return db > 0.0f ? 1.0f : (db + 60.0f) / 60.0f;
}

void StereoOutputMeterComponent::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = std::max (static_cast<float> (getHeight()), 0.0f);

    // Too small to hold the label row and a usable bar, so nothing is drawn.
    if (height <= 24.0f)
        return;

    const auto meterWidth = std::min (width, 78.0f);
    const auto innerWidth = std::max (meterWidth - 2.0f, 0.0f);

    if (innerWidth <= 48.0f)
        return;

    // For a width of 100 the meter is 78 wide, starting at x 12: a 30 px scale, a 3 px gap, then
    // 42 px of bars centred in the 43 left, from x 45.5, as two 19.5 px bars 3 px apart.
    const auto x0 = (width - meterWidth) / 2.0f + 1.0f;
    const auto scaleWidth = std::min (innerWidth, 30.0f);
    const auto scaleGap = std::min (innerWidth - scaleWidth, 3.0f);
    const auto rest = innerWidth - scaleWidth - scaleGap;
    const auto barsWidth = std::min (rest, 42.0f);
    const auto barsX = x0 + scaleWidth + scaleGap + (rest - barsWidth) / 2.0f;
    const auto leftWidth = std::min (barsWidth, (barsWidth - 3.0f) / 2.0f);
    const auto barGap = std::min (barsWidth - leftWidth, 3.0f);
    const auto rightWidth = barsWidth - leftWidth - barGap;

    const auto labelHeight = std::min (height, 10.0f);
    const auto labelY = height - labelHeight;
    // The bars stop 1 px above the 10 px label row at the bottom.
    const auto barHeight = height - labelHeight - std::min (height - labelHeight, 1.0f);

    drawMeterBar (g,
                  { barsX, 0.0f, leftWidth, barHeight },
                  { barsX, labelY, leftWidth, labelHeight },
                  proportionForLevel (levelLeft),
                  "L");
    drawMeterBar (g,
                  { barsX + leftWidth + barGap, 0.0f, rightWidth, barHeight },
                  { barsX + leftWidth + barGap, labelY, rightWidth, labelHeight },
                  proportionForLevel (levelRight),
                  "R");

    g.setFont (JuceCompat::defaultFont (7.5f));

    for (const auto& [decibels, fraction] : { std::pair { -12, 0.8f }, { -24, 0.6f }, { -36, 0.4f }, { -48, 0.2f } })
    {
        // Marks sit where proportionForLevel puts their level, measured up from the bar's bottom.
        const auto markY = barHeight - fraction * barHeight;
        g.setColour (white (0x6b));
        g.drawFittedText (juce::String (decibels) + " dB",
                          juce::Rectangle<float> (x0, markY - 4.5f, scaleWidth - 4.0f, 9.0f).toNearestInt(),
                          juce::Justification::centredRight,
                          1);

        // The tick line runs from the scale's edge to the bars only when there is room between
        // them; its y is rounded so the 1 px line stays sharp.
        if (barsX > x0 + scaleWidth - 3.0f)
        {
            g.setColour (white (0x29));
            g.fillRect (juce::Rectangle<float> (x0 + scaleWidth - 3.0f,
                                                std::round (markY),
                                                barsX - (x0 + scaleWidth - 3.0f),
                                                1.0f));
        }
    }
}

void StereoOutputMeterComponent::drawMeterBar (juce::Graphics& g,
                                               juce::Rectangle<float> bar,
                                               juce::Rectangle<float> labelArea,
                                               float proportion,
                                               const juce::String& label) const
{
    const auto p = juce::jlimit (0.0f, 1.0f, proportion);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x61));
    g.fillRect (bar);

    g.setColour (juce::Colour (valueColour));
    // The fill grows up from the bar's bottom in proportion to the level.
    g.fillRect (bar.withTop (bar.getBottom() - p * bar.getHeight()));

    g.setColour (white (0x38));
    g.drawRect (bar, 0.8f);

    g.setColour (white (0x75));
    g.setFont (JuceCompat::defaultFont (8.0f));
    g.drawFittedText (label, labelArea.toNearestInt(), juce::Justification::centred, 1);
}
