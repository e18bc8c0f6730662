#pragma once

#include <functional>

/** Comparisons of floating-point values that say what they mean. */
namespace FloatCompare
{
    /** The very same value, for the places where that is the point: a gain of exactly 1 leaves
        samples bit for bit as they are, and only an exact 0 reads as "off". (JUCE 8 has it as
        juce::exactlyEqual; JUCE 7 does not.) */
    template <typename Type>
    constexpr bool exactlyEqual (Type a, Type b) noexcept
    {
        return std::equal_to<Type>() (a, b);
    }
} // namespace FloatCompare
