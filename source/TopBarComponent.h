#pragma once

#include "AstrelColours.h"
#include "PrimaryClick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The strip across the top of the editor: listen mono, Bypass All, Store with the four
    wholefield slots, and undo and redo. It draws its own buttons and reports clicks: a press
    of the primary button released over the same button. */
class TopBarComponent : public juce::Component, private juce::Timer
{
public:
    /** A pill with a text label. */
    class TextButton : public PrimaryClickButton
    {
    public:
        explicit TextButton (juce::String label);

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void setActive (bool shouldBeActive);
        void setPulsing (bool shouldPulse);
        bool isActive() const noexcept { return active; }
        bool isPulsing() const noexcept { return pulsing; }

        juce::Justification justification = juce::Justification::centred;

    private:
        bool active = false, pulsing = false;
    };

    /** An undo or redo glyph: a three-quarter circle with an arrow head. */
    class IconButton : public PrimaryClickButton
    {
    public:
        enum class Icon
        {
            undo = 0,
            redo = 1
        };

        explicit IconButton (Icon iconToShow);

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        Icon icon;
    };

    /** One of the four wholefield slots. */
    class StoreSlotButton : public PrimaryClickButton
    {
    public:
        explicit StoreSlotButton (int index);

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void setStored (bool isStored);
        void setCurrent (bool isCurrent);
        void setModified (bool isModified);
        void setArmed (bool isArmed);
        void setFlashStartMs (double startMs);

        bool isStored() const noexcept { return stored; }
        bool isCurrent() const noexcept { return current; }
        bool isModified() const noexcept { return modified; }
        bool isArmed() const noexcept { return armed; }
        double getFlashStartMs() const noexcept { return flashStartMs; }
        int getSlotIndex() const noexcept { return slotIndex; }

        /** Whether the slot pulses (armed) or its flash is still fading at that time. */
        bool isAnimating (double nowMs) const noexcept;

        static constexpr double flashMs = 360.0;

        /** Called with the slot index for a click on a stored slot, or on any slot while armed. */
        std::function<void (int)> onClick;

    private:
        void clicked() override;
        void updateCursor();
        void updateTooltip();

        int slotIndex;
        bool stored = false, current = false, modified = false, armed = false;
        double flashStartMs = -1.0;
    };

    TopBarComponent();
    ~TopBarComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Arms the slots for storing (or disarms them); the Store button and the slots pulse. */
    void setStoreArmed (bool armed);
    bool isStoreArmed() const noexcept { return storeArmed; }

    /** Starts the flash of a slot that was just stored; indices outside 0 to 3 do nothing. */
    void flashSlot (int slot);

    /** Whether listen mono, and bypass, are on for every instance. */
    void setListenMonoActive (bool active);
    void setBypassAllActive (bool active);

    /** Enables or disables the undo and redo buttons, repainting only those that change. */
    void setUndoRedoEnabled (bool canUndo, bool canRedo);

    /** The names of the steps undo and redo would take back or make again, for their
        tooltips; an empty name when there is none. */
    void setUndoRedoSteps (const juce::String& undoStep, const juce::String& redoStep);

    std::function<void()> onListenMono, onBypassAll, onStore;
    std::function<void (int)> onSlotClicked;
    std::function<void()> onUndo, onRedo;

    TextButton listenMonoButton { "listen mono" };
    TextButton bypassAllButton { "Bypass All" };
    TextButton storeButton { "Store" };
    std::array<StoreSlotButton, 4> slotButtons {
        StoreSlotButton (0), StoreSlotButton (1), StoreSlotButton (2), StoreSlotButton (3)
    };
    IconButton undoButton { IconButton::Icon::undo };
    IconButton redoButton { IconButton::Icon::redo };

    static constexpr juce::uint32 accentColour = AstrelColours::accent;
    static constexpr juce::uint32 lightTextColour = AstrelColours::lightText;

private:
    void timerCallback() override;

    bool storeArmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};
