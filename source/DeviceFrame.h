#pragma once

#include "FloatCompare.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    An opaque picture of a component, held at the display's physical resolution and lined up
    with its pixels, so that showing it again is a plain copy rather than a resampling.

    The component draws into it through `createGraphics()` in its own coordinates, and shows it
    with `drawTo()`. Where the component's corner falls between two physical pixels (a display
    scale such as 1.25), the picture is drawn with that fraction already applied, so that what
    it holds is exactly what drawing straight onto the display would give.
*/
class DeviceFrame
{
public:
    /** How the component's pixels fall on the display's. */
    struct Placement
    {
        float scale = 1.0f;
        juce::Point<float> fraction; // of a physical pixel, where the component's corner lies
        int width = 0, height = 0;   // the component's size

        bool operator== (const Placement& other) const noexcept
        {
            return FloatCompare::exactlyEqual (scale, other.scale) && fraction == other.fraction && width == other.width
                   && height == other.height;
        }
        bool operator!= (const Placement& other) const noexcept { return ! operator== (other); }
    };

    /** Where the component is being painted to, from inside its paint(). */
    static Placement placementFor (const juce::Component& component, juce::Graphics& g);

    /** The picture's size for a placement: the component's size in physical pixels, with the
        pixels its corner's fraction reaches into. */
    static juce::Rectangle<int> pictureBoundsFor (const Placement& placement) noexcept;

    /** Makes the picture ready for this placement, as an opaque image of the physical size. */
    void prepare (const Placement& newPlacement);

    const Placement& getPlacement() const noexcept { return placement; }
    juce::Image& getImage() noexcept { return image; }
    const juce::Image& getImage() const noexcept { return image; }

    /** Draws into the picture in the component's coordinates. */
    std::unique_ptr<juce::Graphics> createGraphics();

    /** Where a point of the component lies in the picture. */
    juce::Point<float> toPicture (juce::Point<float> position) const noexcept;
    juce::AffineTransform componentToPicture() const noexcept;

    /** Shows the picture, pixel for pixel. */
    void drawTo (juce::Graphics& g) const;

    /** Blends an ARGB image's area onto an RGB picture with its corner at a pixel, the way
        the framework blends an image drawn at a whole-pixel position with an opacity of
        `opacity` out of 255. */
    static void blendImageAt (juce::Image::BitmapData& target,
                              const juce::Image::BitmapData& source,
                              juce::Rectangle<int> sourceArea,
                              juce::Point<int> targetCorner,
                              int opacity = 255);

    /** Blends a row of ARGB pixels onto RGB ones as the framework blends them with an extra
        alpha of `extraAlpha` out of 256. */
    static void blendRow (juce::PixelRGB* to, const juce::PixelARGB* from, int count, juce::uint32 extraAlpha);

private:
    Placement placement;
    juce::Image image;
};
