// An editor put into a host's window, as a plug-in's editor is, clicked and typed on through
// the X server: the host keeps its keyboard except while a name is typed.

#include "GuiHarness.h"
#include "LinkedProcessors.h"
#include "PluginEditor.h"

// After the framework: it brings the X11 headers, whose macros clash with framework names.
#include "HostWindow.h"
#include "ServerKeyboard.h"
#include "ServerPointer.h"

namespace
{
    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** The editor in a window that a host made, as the plug-in formats put it there: inside a
        component of the format's own, which is the one on the desktop. */
    struct EmbeddedEditor
    {
        EmbeddedEditor()
        {
            editor.reset (dynamic_cast<AstrelAudioProcessorEditor*> (linked[0].createEditor()));
            DesktopComponent::parkThePointer();
            host = std::make_unique<HostWindow> (editor->getWidth(), editor->getHeight());
            formatWindow.setSize (editor->getWidth(), editor->getHeight());
            formatWindow.addAndMakeVisible (*editor);
            formatWindow.addToDesktop (0, host->nativeHandle());
            formatWindow.setVisible (true);
            runMessageLoopFor (300);
            host->takeTheKeyboard();
        }

        ~EmbeddedEditor()
        {
            formatWindow.removeFromDesktop();
            editor.reset();
            runMessageLoopFor (50);
        }

        void clickOn (const juce::Component& part)
        {
            pointer.moveTo (part.getScreenBounds().getCentre());
            runMessageLoopFor (30);
            pointer.setButton (true);
            runMessageLoopFor (30);
            pointer.setButton (false);
            runMessageLoopFor (60);
        }

        bool hostHasTheKeyboard() const { return host->holds (keyboard.focus()); }

        void type (const std::vector<KeySym>& keys)
        {
            for (const auto key : keys)
            {
                keyboard.press ({ key });
                runMessageLoopFor (20);
            }

            runMessageLoopFor (60);
        }

        LinkedProcessors linked { 2 };
        juce::Component formatWindow;
        std::unique_ptr<AstrelAudioProcessorEditor> editor;
        std::unique_ptr<HostWindow> host;
        ServerPointer pointer;
        ServerKeyboard keyboard;
    };
} // namespace

TEST (EmbeddedEditorKeyboard, ClicksLeaveTheKeysWithTheHost)
{
    EmbeddedEditor rig;
    ASSERT_TRUE (rig.host->isAvailable());
    ASSERT_TRUE (rig.pointer.isAvailable() && rig.keyboard.isAvailable());
    ASSERT_TRUE (rig.hostHasTheKeyboard());
    auto& editor = *rig.editor;

    const std::pair<const char*, const juce::Component*> parts[] = {
        { "the pad", editor.getXYPad() },
        { "a knob", &editor.getInspector()->gainTrim.knob },
        { "a button", &editor.getTopBar().storeButton },
        { "the list", editor.getSidebar() },
    };

    for (const auto& [name, part] : parts)
    {
        rig.clickOn (*part);
        EXPECT_TRUE (rig.hostHasTheKeyboard()) << "a click on " << name << " took the keyboard";

        rig.host->takeKeysTyped();
        rig.type ({ XK_space });
        EXPECT_EQ (rig.host->takeKeysTyped(), (std::vector<KeySym> { XK_space }))
            << "Space after a click on " << name << " did not reach the host";
    }
}

TEST (EmbeddedEditorKeyboard, ANameTakesTheKeysWhileTypedAndReturnGivesThemBack)
{
    EmbeddedEditor rig;
    ASSERT_TRUE (rig.host->isAvailable());
    ASSERT_TRUE (rig.pointer.isAvailable() && rig.keyboard.isAvailable());
    auto& inspector = *rig.editor->getInspector();

    // Clicked after other parts of the editor, as a user does, not as the first thing.
    rig.clickOn (*rig.editor->getXYPad());
    rig.clickOn (*rig.editor->getSidebar());

    rig.clickOn (inspector.nameEditor);
    EXPECT_TRUE (rig.host->holdsAPlugInWindow (rig.keyboard.focus()));
    EXPECT_TRUE (inspector.nameEditor.hasKeyboardFocus (true));

    rig.type ({ XK_l, XK_e, XK_a, XK_d });
    EXPECT_EQ (inspector.nameEditor.getText(), "lead");
    EXPECT_TRUE (rig.host->takeKeysTyped().empty()) << "the host got keys typed into the name";

    rig.type ({ XK_Return });
    EXPECT_TRUE (rig.hostHasTheKeyboard()) << "Return did not give the keyboard back";
    rig.linked.tick();
    EXPECT_EQ (rig.linked[0].getTrackName(), "lead");

    // Escape gives it back too, and puts the name back; so does a click elsewhere.
    rig.clickOn (inspector.nameEditor);
    rig.type ({ XK_x });
    rig.type ({ XK_Escape });
    EXPECT_TRUE (rig.hostHasTheKeyboard()) << "Escape did not give the keyboard back";
    EXPECT_EQ (inspector.nameEditor.getText(), "lead");

    rig.clickOn (inspector.nameEditor);
    EXPECT_TRUE (rig.host->holdsAPlugInWindow (rig.keyboard.focus()));
    rig.clickOn (*rig.editor->getXYPad());
    EXPECT_TRUE (rig.hostHasTheKeyboard()) << "a click on the pad did not give the keyboard back";
}

// A host that keeps the keyboard on its top-level window gets the keys typed with the pointer
// over the editor sent to the editor's window by the server: Astrel keeps its own (undo, a
// knob's arrow keys under the pointer) and passes on the rest.
TEST (EmbeddedEditorKeyboard, KeysTypedOverTheEditorReachTheHostUnlessAstrelUsesThem)
{
    EmbeddedEditor rig;
    ASSERT_TRUE (rig.host->isAvailable());
    ASSERT_TRUE (rig.pointer.isAvailable() && rig.keyboard.isAvailable());

    rig.linked.setPanUndoably (1, 0.5f);
    rig.host->takeTheKeyboardOnTheTopLevelWindow();
    rig.host->takeKeysTyped();

    const auto& knob = rig.editor->getInspector()->gainTrim.knob;
    rig.pointer.moveTo (knob.getScreenBounds().getCentre());
    runMessageLoopFor (60);

    rig.type ({ XK_space });
    rig.type ({ XK_F5 });
    EXPECT_EQ (rig.host->takeKeysTyped(), (std::vector<KeySym> { XK_space, XK_F5 }));

    const auto gainTrimOfTheShownInstance = [&] {
        rig.linked.tick();
        return rig.linked[0].getPlainValue ("gainTrimDb");
    };

    ASSERT_EQ (gainTrimOfTheShownInstance(), 0.0f);
    rig.type ({ XK_Up });
    EXPECT_GT (gainTrimOfTheShownInstance(), 0.0f) << "Up over the knob did not step it";

    rig.keyboard.press ({ XK_Control_L, XK_z });
    runMessageLoopFor (100);
    EXPECT_EQ (gainTrimOfTheShownInstance(), 0.0f) << "Ctrl+Z over the editor did not undo the step";
    rig.keyboard.press ({ XK_Control_L, XK_z });
    runMessageLoopFor (100);
    EXPECT_FALSE (rig.linked.undo().canUndo()) << "Ctrl+Z over the editor did not undo";
    EXPECT_TRUE (rig.host->takeKeysTyped().empty()) << "Astrel passed on a key it used";
}

// The Standalone's editor is a window of its own: a click gives it the keys, and undo works.
TEST (EditorWindowKeyboard, AWindowOfItsOwnTakesTheKeysOnAClick)
{
    LinkedProcessors linked { 2 };
    std::unique_ptr<AstrelAudioProcessorEditor> editor (
        dynamic_cast<AstrelAudioProcessorEditor*> (linked[0].createEditor()));
    ASSERT_NE (editor, nullptr);
    DesktopComponent screen (*editor, editor->getWidth(), editor->getHeight());
    runMessageLoopFor (300);

    linked.setPanUndoably (1, 0.5f);
    ASSERT_TRUE (linked.undo().canUndo());

    ServerPointer pointer;
    ServerKeyboard keyboard;
    ASSERT_TRUE (pointer.isAvailable() && keyboard.isAvailable());
    pointer.moveTo (editor->getXYPad()->getScreenBounds().getCentre());
    runMessageLoopFor (30);
    pointer.setButton (true);
    runMessageLoopFor (30);
    pointer.setButton (false);
    runMessageLoopFor (60);

    keyboard.press ({ XK_Control_L, XK_z });
    runMessageLoopFor (100);
    EXPECT_FALSE (linked.undo().canUndo()) << "Ctrl+Z did not reach the editor";
    linked.tick();
    EXPECT_NEAR (linked[1].getPlainValue ("pan"), 0.0f, 1.0e-6f);
}
