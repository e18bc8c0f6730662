#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    Which of the pad's dot names show. In a crowded field the names would run into one another:
    a name that would overlap a name already shown gives way, going through the dots in the
    order they are drawn. The names that are always shown (the selected and hovered dots') come
    first, and are drawn last, on top.
*/
class ShownNames
{
public:
    struct Candidate
    {
        juce::String id;
        juce::Rectangle<float> bounds; // of the drawn name
        bool alwaysShown = false;

        bool operator== (const Candidate& other) const noexcept
        {
            return alwaysShown == other.alwaysShown && bounds == other.bounds && id == other.id;
        }
    };

    /** Decides again only when the candidates differ from the last ones. */
    void update (std::vector<Candidate> candidates);

    /** Parallel to the candidates: whether each name shows. */
    const std::vector<bool>& shown() const noexcept { return isShown; }
    const std::vector<Candidate>& candidates() const noexcept { return current; }

    /** The dot whose shown name lies under the point (one drawn on top first), or an empty id. */
    juce::String nameAt (juce::Point<float> point) const;

private:
    std::vector<Candidate> current;
    std::vector<bool> isShown;
};
