#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The X keyboard focus of an editor that sits inside a host's window.

    The framework's X11 peer asks the server for the input focus on every button press in its
    window. For a window of our own that is what a user expects; for a window embedded in a
    host's, it takes the keyboard from the host, and every shortcut of the host (Space for the
    transport, its own undo) goes dead after any click on the editor.

    So while install() is in force, the framework's requests for the focus are refused for
    embedded windows: the keyboard stays with the host, which may pass keys on to the plug-in
    as it sees fit. A component that needs the keys on purpose (a name being typed, a panel
    that closes on Escape) calls takeForTyping(), which remembers the window that had the
    focus and takes it; giveBack() returns it there. A window of its own on the desktop (the
    Standalone's) keeps the framework's behaviour throughout.

    Keys still reach an embedded window while it holds the focus, and whenever the pointer is
    over it while the host's own top-level window has the focus (the server sends them to the
    window under the pointer then). passUnusedKeyToHost() hands such a key, when nothing of the
    plug-in used it, to the window that has the focus, or had it before the plug-in took it.

    Message thread only. Nothing happens on systems without X11.
*/
namespace EmbeddedWindowFocus
{
    /** Puts the refusal in place for the framework's peers, and notes each key the framework
        reads, for passUnusedKeyToHost(); safe to call again. */
    void install();

    /** When the key the framework is handling now came to the component's embedded window:
        sends it, pressed and released, to the host's window that should have had it. True
        when it did. */
    bool passUnusedKeyToHost (juce::Component& component);

    /** When the component's window is embedded: remembers which window has the input focus,
        unless it is this one already, and gives the focus to this one. */
    void takeForTyping (juce::Component& component);

    /** When the component's window holds the input focus that takeForTyping() took: gives it
        back to the window it came from (or, if that window is gone, to the host's window that
        holds this one). Otherwise it only ends the typing. */
    void giveBack (juce::Component& component);
} // namespace EmbeddedWindowFocus
