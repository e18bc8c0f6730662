#include "DeviceFrame.h"

#include <algorithm>
#include <cmath>

DeviceFrame::Placement DeviceFrame::placementFor (const juce::Component& component, juce::Graphics& g)
{
    Placement result;
    result.scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    result.width = component.getWidth();
    result.height = component.getHeight();

    if (! (result.scale > 0.0f && result.scale < 64.0f))
        result.scale = 1.0f;

    // A window paints its components from its top-level one, whose corner is a physical pixel;
    // a component's own corner lies at its position from there times the scale.
    const auto* top = component.getTopLevelComponent();
    const auto corner = top->getLocalPoint (&component, juce::Point<float>()) * result.scale;
    result.fraction = { corner.x - std::floor (corner.x), corner.y - std::floor (corner.y) };

    // Within a thousandth of a pixel is on the pixel.
    const auto snapped = [] (float fraction) { return fraction < 0.001f || fraction > 0.999f ? 0.0f : fraction; };
    result.fraction = { snapped (result.fraction.x), snapped (result.fraction.y) };
    return result;
}

juce::Rectangle<int> DeviceFrame::pictureBoundsFor (const Placement& placement) noexcept
{
    const auto physical = [&placement] (float fraction, int size) {
        return std::max (1, static_cast<int> (std::ceil (fraction + placement.scale * static_cast<float> (size))));
    };

    return { physical (placement.fraction.x, placement.width), physical (placement.fraction.y, placement.height) };
}

void DeviceFrame::prepare (const Placement& newPlacement)
{
    placement = newPlacement;
    const auto bounds = pictureBoundsFor (placement);

    if (image.getBounds() != bounds)
        image = juce::Image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false, juce::SoftwareImageType());
}

juce::AffineTransform DeviceFrame::componentToPicture() const noexcept
{
    return juce::AffineTransform::scale (placement.scale).translated (placement.fraction);
}

juce::Point<float> DeviceFrame::toPicture (juce::Point<float> position) const noexcept
{
    return position * placement.scale + placement.fraction;
}

std::unique_ptr<juce::Graphics> DeviceFrame::createGraphics()
{
    auto g = std::make_unique<juce::Graphics> (image);
    g->addTransform (componentToPicture());
    return g;
}

void DeviceFrame::drawTo (juce::Graphics& g) const
{
    if (! image.isValid())
        return;

    // The inverse of the picture's transform lands its pixels on the display's whole pixels;
    // low quality keeps the framework from resampling over the rounding of that inverse.
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (image, componentToPicture().inverted());
}

void DeviceFrame::blendImageAt (juce::Image::BitmapData& target,
                                const juce::Image::BitmapData& source,
                                juce::Rectangle<int> sourceArea,
                                juce::Point<int> targetCorner,
                                int opacity)
{
    if (target.pixelFormat != juce::Image::RGB || source.pixelFormat != juce::Image::ARGB)
        return;

    // What of the area lands inside the target.
    sourceArea = sourceArea.getIntersection ({ source.width, source.height });
    const auto landing = sourceArea.withPosition (targetCorner).getIntersection ({ target.width, target.height });

    if (landing.isEmpty())
        return;

    const auto shift = landing.getPosition() - targetCorner;

    // The framework scales a pixel by one more than the opacity.
    const auto extraAlpha = static_cast<juce::uint32> (juce::jlimit (0, 255, opacity) + 1);

    for (int row = 0; row < landing.getHeight(); ++row)
        blendRow (reinterpret_cast<juce::PixelRGB*> (target.getPixelPointer (landing.getX(), landing.getY() + row)),
                  reinterpret_cast<const juce::PixelARGB*> (
                      source.getPixelPointer (sourceArea.getX() + shift.x, sourceArea.getY() + shift.y + row)),
                  landing.getWidth(),
                  extraAlpha);
}

void DeviceFrame::blendRow (juce::PixelRGB* to, const juce::PixelARGB* from, int count, juce::uint32 extraAlpha)
{
    // A clear pixel blends to what was there; skipping it spares most of a sparse image. The
    // framework skips the scaling when it is nearly full.
    if (extraAlpha >= 0xfe)
    {
        for (int column = 0; column < count; ++column)
            if (from[column].getAlpha() != 0)
                to[column].blend (from[column]);
    }
    else
    {
        for (int column = 0; column < count; ++column)
            if (from[column].getAlpha() != 0)
                to[column].blend (from[column], extraAlpha);
    }
}
