#pragma once

#include "ChaosGlowLayer.h"
#include "DeviceFrame.h"

#include <functional>
#include <vector>

/**
    The pad's background, black with its axes, kept as a picture for one placement of the
    pad's picture, with the runs of each row that are not black.

    Most of the background is black, and a premultiplied pixel blended over black is just its
    own colour scaled by the opacity. So the glow layer is put over the background in one pass
    that writes each pixel once: the glow's scaled colour where the background is black, the
    framework's blend where it is not, and the background alone outside the glow's area. The
    layer lies on the picture's own pixels, at any scale of the display.
*/
class PadBackground
{
public:
    using Drawing = std::function<void (juce::Graphics&)>;

    /** Makes the background again, drawn in the component's coordinates, when the frame's
        placement or the field changed. */
    void prepare (const DeviceFrame& frame, juce::Rectangle<float> field, const Drawing& draw);

    /** Copies the background into the frame's picture with the area of the glow layer, in the
        picture's pixels, over it, blended as the framework blends the layer's image drawn
        there pixel for pixel with an opacity of `opacity` out of 255. */
    void copyToWithGlow (DeviceFrame& frame, const ChaosGlowLayer& glow, juce::Rectangle<int> area, int opacity);

private:
    juce::Image picture;
    std::vector<juce::PixelARGB> glowRow; // a row of them where they are blended
    DeviceFrame::Placement placement;
    juce::Rectangle<float> field;

    // Each row's runs that are not black: row y's are runs[rowStarts[y]] up to runs[rowStarts[y + 1]].
    std::vector<int> rowStarts;
    std::vector<juce::Range<int>> runs;
};
