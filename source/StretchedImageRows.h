#pragma once

#include "DeviceFrame.h"

#include <cstdint>
#include <vector>

/**
    An area of a premultiplied ARGB image, in a component's coordinates, stretched onto the
    pixels of the component's picture at the display's scale, row by row, the way the
    framework's default resampling stretches an image drawn at that scale.

    The framework weighs the four source pixels around each sample by how near the sample
    lies to each, in 256ths of a pixel, and takes the pixels at the image's edge where a sample
    lies beyond it. Those weights are the products of a weight across and a weight down, so
    nearly the same result comes from mixing across first, once for each source row the
    picture's rows need, and then down for each of the picture's rows, rounding to a byte
    after each: a channel is at most one step away from the framework's. That is far fewer
    multiplications than four source pixels for every pixel of a picture that is larger than
    the image, and every step down is sixteen bits wide.
*/
class StretchedImageRows
{
public:
    /** Prepares the stretch, and returns the picture's pixels the area reaches. */
    juce::Rectangle<int>
    prepare (const juce::Image& image, juce::Rectangle<int> area, const DeviceFrame::Placement& placement);

    /** One row of the picture's pixels the area reaches, across all of them. Where the area's
        edges fall between the picture's pixels, those pixels are covered in part. */
    const juce::PixelARGB* row (int y);

private:
    /** Where a pixel of the picture samples the area: the first of its two source pixels,
        and the weight of the second, out of 256. */
    struct Sample
    {
        int first;
        std::uint32_t weight;
        std::uint32_t cover; // out of 256
    };

    Sample sampleAt (int pixel, float start, float end, int size) const noexcept;
    const juce::uint8* mixedAcross (int sourceRow);

    juce::Image image;
    const juce::uint8* firstLine = nullptr; // the area's first row in the image
    int lineStride = 0;
    juce::Rectangle<int> area, reach;
    float scale = 1.0f;
    juce::Point<float> start, end; // where the area's corners lie in the picture

    std::vector<Sample> columns;

    // Two source rows mixed across, four channels a pixel, kept by the row's parity.
    std::vector<juce::uint8> across[2];
    int acrossRow[2] = { -1, -1 };

    std::vector<juce::PixelARGB> pixels;
};
