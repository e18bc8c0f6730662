#pragma once

#include "AstrelColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A horizontal bar showing the left/right correlation from -1 to +1, smoothed with a 100 ms
    time constant. */
class CorrelationMeterComponent : public juce::Component
{
public:
    CorrelationMeterComponent();

    void paint (juce::Graphics& g) override;
    void resized() override;

    void reset();

    /** Moves the bar towards a newly received correlation, or towards 0 when none is valid.
        The first valid value after a reset is shown at once. */
    void showCorrelation (float correlation, bool isValid, double nowMs);

    /** Sets the received target, the smoothed value drawn, whether a valid correlation is
        coming in, and whether the smoothed value has been seeded. */
    void setState (float newTarget, float newDisplayed, bool isValid, bool isInitialised);

    float getTarget() const noexcept { return target; }
    float getDisplayed() const noexcept { return displayed; }
    bool isValid() const noexcept { return valid; }
    bool isInitialised() const noexcept { return initialised; }

    static constexpr juce::uint32 valueColour = AstrelColours::value;

private:
    float target = 0.0f;
    float displayed = 0.0f;
    bool valid = false;
    bool initialised = false;
    double lastUpdateMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorrelationMeterComponent)
};
