/*
 * Checks the text form of a four-slot layout store and the registry calls that change it. The
 * first tests round-trip a state through serialiseWholefieldSlotsState and
 * deserialiseWholefieldSlotsState. The middle tests feed malformed, oversized or deeply nested
 * text and check how it is repaired or refused: revision and current slot are derived or clamped,
 * instances without an ID are dropped, some values are clamped, and refused text reads as the
 * defaults (revision 0, no current slot). The last tests drive a registry object: importing only
 * strictly newer revisions, writing and selecting slots, and a revision that stops at the int32
 * maximum. The helpers build instances and wrap slot objects in the registry's own layout.
 */
#include "SharedStatusManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
    using Registry = SharedStatusManager;

    // Every field that expectSameInstance compares is set here. Values such as 33.3f and -4.7f
    // have no short exact decimal form, so a round trip only passes if the text brings back the
    // same float.
    WholefieldInstanceState makeInstance (const juce::String& id, float pan, float ratio)
    {
        WholefieldInstanceState instance;
        instance.pluginID = id;
        instance.trackName = "Track " + id;
        instance.pan = pan;
        instance.ratio = ratio;
        instance.sideLowCutHz = 120.5f;
        instance.monoBass = true;
        instance.spotlightPercent = 33.3f;
        instance.gainTrimDb = -4.7f;
        return instance;
    }

    // Floats are compared with plain equality, not a tolerance, so the text must reproduce each
    // value exactly.
    void expectSameInstance (const WholefieldInstanceState& a, const WholefieldInstanceState& b)
    {
        EXPECT_EQ (a.pluginID, b.pluginID);
        EXPECT_EQ (a.trackName, b.trackName);
        EXPECT_EQ (a.pan, b.pan);
        EXPECT_EQ (a.ratio, b.ratio);
        EXPECT_EQ (a.sideLowCutHz, b.sideLowCutHz);
        EXPECT_EQ (a.monoBass, b.monoBass);
        EXPECT_EQ (a.spotlightPercent, b.spotlightPercent);
        EXPECT_EQ (a.gainTrimDb, b.gainTrimDb);
    }

    juce::var parse (const juce::String& text)
    {
        // Callers check isObject before indexing, because text that fails to parse does not give
        // an object.
        return juce::JSON::parse (text);
    }

    /** Slots text with the given slot objects, in the layout the registry writes. */
    juce::String slotsText (const juce::String& slots,
                            const juce::String& head = "\"revision\": 0, \"currentSlotIndex\": 0")
    {
        // The default head states revision 0 and current slot 0, so tests that pass only slot
        // objects get those as stated values. Version 3 is the value the default serialisation
        // writes, as the first test checks.
        return "{ \"version\": 3, " + head + ", \"slots\": [" + slots + "] }";
    }
} // namespace

TEST (WholefieldSlotsText, TheDefaultStateHasFourEmptySlots)
{
    // Serialising a default-constructed state must give four empty slots and a current index of
    // -1, meaning no slot is current.
    const auto json = parse (Registry::serialiseWholefieldSlotsState ({}));
    ASSERT_TRUE (json.isObject());
    EXPECT_EQ (static_cast<int> (json["version"]), 3);
    EXPECT_EQ (static_cast<int> (json["revision"]), 0);
    EXPECT_EQ (static_cast<int> (json["currentSlotIndex"]), -1);

    const auto* slots = json["slots"].getArray();
    ASSERT_NE (slots, nullptr);
    ASSERT_EQ (slots->size(), 4);

    for (const auto& slot : *slots)
    {
        EXPECT_FALSE (static_cast<bool> (slot["hasLayout"]));
        EXPECT_EQ (static_cast<double> (slot["storedAt"]), 0.0);
        EXPECT_EQ (static_cast<int> (slot["revision"]), 0);
        ASSERT_NE (slot["instances"].getArray(), nullptr);
        EXPECT_TRUE (slot["instances"].getArray()->isEmpty());
    }

    // Keys come in the order the text format fixes.
    const auto text = Registry::serialiseWholefieldSlotsState ({});
    // indexOf returns -1 for an absent key. The parsed checks above already proved that each key
    // is present, so these comparisons cannot pass on a -1.
    EXPECT_LT (text.indexOf ("\"version\""), text.indexOf ("\"revision\""));
    EXPECT_LT (text.indexOf ("\"revision\""), text.indexOf ("\"currentSlotIndex\""));
    EXPECT_LT (text.indexOf ("\"currentSlotIndex\""), text.indexOf ("\"slots\""));
}

TEST (WholefieldSlotsText, RoundTripsAStoredLayout)
{
    WholefieldSlotsState state;
    state.revision = 12;
    state.currentSlotIndex = 2;
    state.slots[2].hasLayout = true;
    // storedAt has a fractional part, so EXPECT_DOUBLE_EQ below allows only a few units of drift
    // in the last place through the text form.
    state.slots[2].storedAt = 123456.789;
    state.slots[2].revision = 11;
    state.slots[2].instances = { makeInstance ("a", -0.37f, 0.1f), makeInstance ("b", 0.9f, 0.77f) };

    const auto read = Registry::deserialiseWholefieldSlotsState (Registry::serialiseWholefieldSlotsState (state));

    EXPECT_EQ (read.revision, 12);
    EXPECT_EQ (read.currentSlotIndex, 2);
    EXPECT_TRUE (read.slots[2].hasLayout);
    EXPECT_DOUBLE_EQ (read.slots[2].storedAt, 123456.789);
    EXPECT_EQ (read.slots[2].revision, 11);
    ASSERT_EQ (read.slots[2].instances.size(), 2u);
    expectSameInstance (read.slots[2].instances[0], state.slots[2].instances[0]);
    expectSameInstance (read.slots[2].instances[1], state.slots[2].instances[1]);

    // The untouched slots must come back empty. This shows the reader keeps slot 2 at its own
    // index and does not fill the neighbouring slots.
    for (int i : { 0, 1, 3 })
    {
        EXPECT_FALSE (read.slots[(size_t) i].hasLayout);
        EXPECT_TRUE (read.slots[(size_t) i].instances.empty());
    }
}

// One repair case: a label for the test printout, the input text, and the revision and current
// slot expected after deserialising it.
struct RepairCase
{
    const char* name;
    const char* text;
    int revision, currentSlotIndex;
};

// Lets GoogleTest print the case's label on failure instead of the raw bytes of the struct.
void PrintTo (const RepairCase& c, std::ostream* os)
{
    *os << c.name;
}

class WholefieldSlotsRepair : public testing::TestWithParam<RepairCase>
{
};

TEST_P (WholefieldSlotsRepair, ReadsRevisionAndCurrentSlot)
{
    // Only the two header values are checked here. The slot contents are covered by the tests
    // below.
    const auto state = Registry::deserialiseWholefieldSlotsState (GetParam().text);
    EXPECT_EQ (state.revision, GetParam().revision);
    EXPECT_EQ (state.currentSlotIndex, GetParam().currentSlotIndex);
}

// As the cases show, a missing or non-positive revision is rebuilt from slots that have a layout.
// In the first case the layouts are at revisions 2 and 5, so the revision becomes 5. It is at
// least 1 when any layout exists, and a stated positive revision is kept. The current slot is
// clamped to -1..3 and reads as 0 when an object lacks it. Text that is not a JSON object gives 0
// and -1. 1e300 saturates at the int32 maximum.
INSTANTIATE_TEST_SUITE_P (
    Texts,
    WholefieldSlotsRepair,
    testing::Values (
        RepairCase { "revision from the newest layout",
                     R"({"slots": [{}, {"hasLayout": true, "revision": 2}, {}, {"hasLayout": true, "revision": 5}]})",
                     5,
                     0 },
        RepairCase { "revision at least one", R"({"slots": [{"hasLayout": true, "revision": 0}]})", 1, 0 },
        RepairCase { "negative slot revisions count as zero",
                     R"({"revision": -3, "slots": [{"hasLayout": true, "revision": -8}]})",
                     1,
                     0 },
        RepairCase { "empty slots keep a zero revision", R"({"revision": 0, "slots": [{"revision": 9}]})", 0, 0 },
        RepairCase {
            "a stated revision stands", R"({"revision": 4, "slots": [{"hasLayout": true, "revision": 9}]})", 4, 0 },
        RepairCase { "current slot above three", R"({"currentSlotIndex": 7})", 0, 3 },
        RepairCase { "current slot below zero", R"({"currentSlotIndex": -5})", 0, -1 },
        RepairCase { "current slot as given", R"({"currentSlotIndex": 1, "revision": 3})", 3, 1 },
        RepairCase { "empty text", "   ", 0, -1 },
        RepairCase { "not JSON", "slots please", 0, -1 },
        RepairCase { "a JSON array", "[1, 2, 3]", 0, -1 },
        RepairCase { "a JSON number", "42", 0, -1 },
        RepairCase { "truncated", R"({"revision": 7, "slots": [)", 0, -1 },
        RepairCase { "wrong types", R"({"revision": "9", "currentSlotIndex": [2], "slots": {"a": 1}})", 0, 0 },
        RepairCase { "huge numbers", R"({"revision": 1e300, "currentSlotIndex": -1e300})", 2147483647, -1 },
        RepairCase { "any version", R"({"version": 99, "revision": 2})", 2, 0 }));

TEST (WholefieldSlotsText, ReadsOnlyTheFirstFourSlots)
{
    // Only the first four entries are read. The fifth has revision 50; if it were read, the
    // derived revision would be 50 instead of max(1, 4) = 4.
    const auto six = Registry::deserialiseWholefieldSlotsState (slotsText (
        R"({"hasLayout": true, "revision": 1}, {}, {}, {"hasLayout": true, "revision": 4}, {"hasLayout": true, "revision": 50}, {"hasLayout": true})"));
    EXPECT_TRUE (six.slots[0].hasLayout);
    EXPECT_TRUE (six.slots[3].hasLayout);
    EXPECT_EQ (six.revision, 4) << "the fifth slot's revision is not seen";

    const auto two = Registry::deserialiseWholefieldSlotsState (
        slotsText (R"({"hasLayout": true, "revision": 1}, {"hasLayout": true, "revision": 2})"));
    EXPECT_TRUE (two.slots[1].hasLayout);
    EXPECT_FALSE (two.slots[2].hasLayout);
    EXPECT_FALSE (two.slots[3].hasLayout);

    // Entries that are not objects become empty slots but keep their positions, so the one object
    // lands in slot 2.
    const auto mixed = Registry::deserialiseWholefieldSlotsState (slotsText (R"(17, "x", {"hasLayout": true}, null)"));
    EXPECT_FALSE (mixed.slots[0].hasLayout);
    EXPECT_TRUE (mixed.slots[2].hasLayout);
}

TEST (WholefieldSlotsText, ClampsInstanceValuesAndDropsInstancesWithoutAnID)
{
    // Of the five entries, the one without a pluginID, the one with an empty ID and the string are
    // dropped, which leaves two instances.
    const auto state = Registry::deserialiseWholefieldSlotsState (slotsText (R"({"hasLayout": true, "instances": [
            {"pluginID": "a", "trackName": "Kick", "pan": 5, "ratio": -2, "sideLowCutHz": 9000,
             "monoBass": true, "spotlightPercent": 150, "gainTrimDb": -20},
            {"trackName": "no id"},
            {"pluginID": "", "pan": 0.5},
            "not an object",
            {"pluginID": "b", "pan": "0.5", "gainTrimDb": 1e999, "trackName": 12}
        ]})"));

    const auto& instances = state.slots[0].instances;
    ASSERT_EQ (instances.size(), 2u);

    EXPECT_EQ (instances[0].pluginID, "a");
    EXPECT_EQ (instances[0].trackName, "Kick");
    // Spotlight is clamped to 0..100 and gain trim to -12..12, so 150 reads as 100 and -20 reads
    // as -12.
    EXPECT_EQ (instances[0].pan, 5.0f) << "pan, ratio and cutoff are read as they are";
    EXPECT_EQ (instances[0].ratio, -2.0f);
    EXPECT_EQ (instances[0].sideLowCutHz, 9000.0f);
    EXPECT_TRUE (instances[0].monoBass);
    EXPECT_EQ (instances[0].spotlightPercent, 100.0f);
    EXPECT_EQ (instances[0].gainTrimDb, -12.0f);

    EXPECT_EQ (instances[1].pluginID, "b");
    // A field of the wrong type reads as zero, and a number trackName reads as an empty name.
    EXPECT_EQ (instances[1].pan, 0.0f) << "a string is not a number";
    EXPECT_EQ (instances[1].gainTrimDb, 0.0f) << "an infinite value reads as zero";
    EXPECT_EQ (instances[1].trackName, "");
}

TEST (WholefieldSlotsText, RefusesTextNestedFarDeeperThanSlotsEverAre)
{
    // 200000 levels deep, which is refused before parsing, so the state keeps the default revision
    // 0.
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    const auto state = Registry::deserialiseWholefieldSlotsState (deep);
    EXPECT_EQ (state.revision, 0);

    // Brackets inside strings do not count.
    const auto quoted = slotsText (R"({"hasLayout": true, "instances": [{"pluginID": ")"
                                       + juce::String::repeatedString ("[{", 100) + R"("}]})",
                                   "\"revision\": 3, \"currentSlotIndex\": 0");
    const auto read = Registry::deserialiseWholefieldSlotsState (quoted);
    EXPECT_EQ (read.revision, 3);
    ASSERT_EQ (read.slots[0].instances.size(), 1u);
}

namespace
{
    // The text is held as a juce::String because some cases are built by concatenation or from raw
    // bytes.
    struct HostileSlotsText
    {
        const char* name;
        juce::String text;
    };

    void PrintTo (const HostileSlotsText& c, std::ostream* os)
    {
        *os << c.name;
    }

    juce::String nested (int levels)
    {
        // One hundred opening brackets then one hundred closing ones: well-formed JSON, and
        // refused when it appears outside a string in the cases below.
        return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
    }

    /** Bytes read as a loaded file's are: UTF-8 when the framework takes them for it. */
    juce::String fromFileBytes (const std::string& bytes)
    {
        // createStringFromData chooses the encoding from the bytes themselves, so the lone high
        // byte in the cases below reaches the registry as it would from a loaded file.
        return juce::String::createStringFromData (bytes.data(), static_cast<int> (bytes.size()));
    }

    class HostileSlotsTextIsRefused : public testing::TestWithParam<HostileSlotsText>
    {
    };
} // namespace

// Each text parses, and would give revision 7, if the check before the parser let it through:
// the parser reads deeper nesting or longer integers than the check saw.
TEST_P (HostileSlotsTextIsRefused, ReadsAsDefaults)
{
    // Both values must be the defaults 0 and -1. This shows the whole text was refused, not partly
    // read.
    const auto state = Registry::deserialiseWholefieldSlotsState (GetParam().text);
    EXPECT_EQ (state.revision, 0);
    EXPECT_EQ (state.currentSlotIndex, -1);
}

// Each case places a quote, a sign or a broken byte so that a check reading strings or numbers
// differently from the parser would miss the nesting, long integer or empty name that follows. A
// double quote inside single quotes must not open a string, and after a minus the next character
// belongs to the number.
INSTANTIATE_TEST_SUITE_P (
    Texts,
    HostileSlotsTextIsRefused,
    testing::Values (
        HostileSlotsText { "a single-quoted quote hides nesting",
                           R"({"revision": 7, "a": '"', "b": )" + nested (100) + "}" },
        HostileSlotsText { "a single-quoted quote hides a long integer",
                           R"({"revision": 7, "a": '"', "b": 12345678901234567890123})" },
        HostileSlotsText { "an escaped single quote", R"({"revision": 7, "a": 'it\'s "', "b": )" + nested (100) + "}" },
        HostileSlotsText { "a minus takes a double quote", R"({"revision": 7, "a": [-", )" + nested (100) + "]}" },
        HostileSlotsText { "a minus takes a single quote after a space",
                           R"({"revision": 7, "a": [- ', )" + nested (100) + "]}" },
        HostileSlotsText { "a minus takes each closing bracket",
                           R"({"revision": 7, "a": )" + juce::String::repeatedString ("[-],", 100) + "0"
                               + juce::String::repeatedString ("]", 100) + "}" },
        HostileSlotsText { "an empty property name", R"({"revision": 7, "" : 1})" },
        HostileSlotsText { "a broken byte sequence hides nesting",
                           fromFileBytes ("{\"revision\": 7, \"a\xef\": 1, \"b\": ") + nested (100) + "}" },
        HostileSlotsText { "a broken byte sequence hides an empty property name",
                           fromFileBytes ("{\"revision\": 7, \"a\xef\": 1, \"\": 2}") },
        HostileSlotsText { "a minus takes a character far above the digits",
                           R"({"revision": 7, "a": -)" + juce::String::charToString (0x10fff0) + "9999999999999}" }),
    [] (const auto& testInfo) {
        // GoogleTest parameter names may hold only letters, digits and underscores. So "a
        // single-quoted quote hides nesting" becomes "a_singlequoted_quote_hides_nesting".
        return juce::String (testInfo.param.name)
            .retainCharacters ("abcdefghijklmnopqrstuvwxyz ")
            .replaceCharacter (' ', '_')
            .toStdString();
    });

TEST (WholefieldSlotsText, ReadsStringsInEitherQuoteAndNumbersWithSigns)
{
    // Brackets inside single-quoted strings do not count, and a double quote inside them
    // opens nothing.
    const auto text = slotsText (R"({"hasLayout": true, "instances": [
            {"pluginID": 'a"b', "trackName": 'it\'s )"
                                     + nested (100) + R"(', "pan": -0.5, "ratio": - 0.25},
            {"pluginID": "c'd", "pan": -5e-1, "gainTrimDb": -1E+1}]})",
                                 "\"revision\": 7, \"currentSlotIndex\": 0");
    // A double quote inside a single-quoted string is kept as text. "- 0.25", with a space after
    // the sign, reads as -0.25, -5e-1 reads as -0.5, and -1E+1 reads as -10.
    const auto state = Registry::deserialiseWholefieldSlotsState (text);
    EXPECT_EQ (state.revision, 7);
    ASSERT_EQ (state.slots[0].instances.size(), 2u);
    EXPECT_EQ (state.slots[0].instances[0].pluginID, "a\"b");
    EXPECT_EQ (state.slots[0].instances[0].trackName, "it's " + nested (100));
    EXPECT_EQ (state.slots[0].instances[0].pan, -0.5f);
    EXPECT_EQ (state.slots[0].instances[0].ratio, -0.25f);
    EXPECT_EQ (state.slots[0].instances[1].pluginID, "c'd");
    EXPECT_EQ (state.slots[0].instances[1].pan, -0.5f);
    EXPECT_EQ (state.slots[0].instances[1].gainTrimDb, -10.0f);
}

TEST (WholefieldSlotsText, EveryInputInTheFuzzingCorpusIsReadOrRefused)
{
    // The corpus keeps the inputs fuzzing once found crashing; one of them nests sixty
    // thousand levels behind a single-quoted string, deep enough to overflow the stack.
    const auto files =
        juce::File (ASTREL_FUZZ_CORPUS).getChildFile ("slots").findChildFiles (juce::File::findFiles, false);
    // An empty or missing corpus directory fails instead of passing with nothing checked.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        const auto state = Registry::deserialiseWholefieldSlotsState (file.loadFileAsString());
        // Files differ in content, so the only check is that reading returned, with a non-negative
        // revision.
        EXPECT_GE (state.revision, 0) << file.getFileName();
    }
}

//==============================================================================
TEST (WholefieldSlots, ImportTakesOnlyANewerRevision)
{
    // An import replaces the state only when the candidate revision is strictly greater. When it
    // does, a current slot of 9 is clamped to 3.
    Registry registry;
    WholefieldSlotsState candidate;
    candidate.revision = 4;
    candidate.currentSlotIndex = 1;
    candidate.slots[1].hasLayout = true;
    registry.importWholefieldSlotsIfNewer (candidate);
    ASSERT_EQ (registry.getWholefieldSlotsRevision(), 4);

    auto equal = candidate;
    equal.slots[3].hasLayout = true;
    registry.importWholefieldSlotsIfNewer (equal);
    EXPECT_FALSE (registry.getWholefieldSlotsState().slots[3].hasLayout) << "an equal revision is ignored";

    auto newer = equal;
    newer.revision = 5;
    newer.currentSlotIndex = 9;
    registry.importWholefieldSlotsIfNewer (newer);
    const auto state = registry.getWholefieldSlotsState();
    EXPECT_EQ (state.revision, 5);
    EXPECT_TRUE (state.slots[3].hasLayout);
    EXPECT_EQ (state.currentSlotIndex, 3);
}

TEST (WholefieldSlots, WritingRaisesTheRevisionAndMakesTheSlotCurrent)
{
    Registry registry;
    WholefieldSlotsState start;
    start.revision = 9;
    registry.importWholefieldSlotsIfNewer (start);

    // A write raises the registry revision by one, from 9 to 10. It gives the written slot that
    // same revision, keeps the given storedAt and makes the slot current.
    registry.writeWholefieldSlot (1, { makeInstance ("a", 0.2f, 0.4f) }, 777.0);

    const auto state = registry.getWholefieldSlotsState();
    EXPECT_EQ (state.revision, 10);
    EXPECT_EQ (state.currentSlotIndex, 1);
    EXPECT_TRUE (state.slots[1].hasLayout);
    EXPECT_EQ (state.slots[1].revision, 10);
    EXPECT_EQ (state.slots[1].storedAt, 777.0);
    ASSERT_EQ (state.slots[1].instances.size(), 1u);

    // Indices outside 0..3 are not slots.
    registry.writeWholefieldSlot (4, {}, 1.0);
    registry.writeWholefieldSlot (-1, {}, 1.0);
    // Writes to indices outside 0..3 are ignored and leave the revision at 10.
    EXPECT_EQ (registry.getWholefieldSlotsRevision(), 10);
}

TEST (WholefieldSlots, TheRevisionStopsAtItsLargestValue)
{
    constexpr auto largest = std::numeric_limits<std::int32_t>::max();

    // A chunk may carry the largest revision, or a larger number that reads as it.
    for (const auto* revision : { "2147483647", "1e300" })
    {
        SCOPED_TRACE (revision);
        Registry registry;
        registry.importWholefieldSlotsIfNewer (Registry::deserialiseWholefieldSlotsState (
            slotsText ({}, juce::String ("\"revision\": ") + revision + ", \"currentSlotIndex\": -1")));
        ASSERT_EQ (registry.getWholefieldSlotsRevision(), largest);

        registry.writeWholefieldSlot (0, { makeInstance ("a", 0.1f, 0.2f) }, 5.0);
        registry.writeWholefieldSlot (1, { makeInstance ("a", 0.3f, 0.4f) }, 6.0);
        // Selecting still succeeds although the revision cannot rise any further.
        EXPECT_TRUE (registry.selectWholefieldSlot (0));

        const auto state = registry.getWholefieldSlotsState();
        EXPECT_EQ (state.revision, largest);
        // The slot written at the maximum takes the maximum too, rather than a wrapped negative
        // value.
        EXPECT_EQ (state.slots[1].revision, largest);
        EXPECT_EQ (state.currentSlotIndex, 0);

        // No copy written earlier can win over it, and its own text reads back the same.
        WholefieldSlotsState older;
        older.revision = 5;
        registry.importWholefieldSlotsIfNewer (older);
        EXPECT_TRUE (registry.getWholefieldSlotsState().slots[1].hasLayout);
        EXPECT_EQ (Registry::deserialiseWholefieldSlotsState (Registry::serialiseWholefieldSlotsState (state)).revision,
                   largest);
    }
}

TEST (WholefieldSlots, SelectingNeedsAStoredSlotThatIsNotCurrent)
{
    Registry registry;
    // Selecting fails when the slot is empty, already current or out of range, and a failed select
    // leaves the revision as it was.
    EXPECT_FALSE (registry.selectWholefieldSlot (0)) << "empty";

    registry.writeWholefieldSlot (0, {}, 1.0);
    registry.writeWholefieldSlot (2, {}, 2.0);
    // Two writes from revision 0 give revision 2, and the second write made slot 2 current.
    ASSERT_EQ (registry.getWholefieldSlotsRevision(), 2);

    EXPECT_FALSE (registry.selectWholefieldSlot (2)) << "already current";
    EXPECT_FALSE (registry.selectWholefieldSlot (7));
    EXPECT_EQ (registry.getWholefieldSlotsRevision(), 2);

    EXPECT_TRUE (registry.selectWholefieldSlot (0));
    EXPECT_EQ (registry.getWholefieldSlotsState().currentSlotIndex, 0);
    // A successful select raises the revision by one, from 2 to 3.
    EXPECT_EQ (registry.getWholefieldSlotsRevision(), 3);
}

TEST (WholefieldSlotsText, RefusesIntegersTooLongForTheParser)
{
    // Nineteen digits overflow the parser's 64-bit integer; as a fraction they are fine.
    const auto tooLong = Registry::deserialiseWholefieldSlotsState (R"({"revision": 7, "x": 1234567890123456789})");
    // One over-long number anywhere refuses the whole text, so the stated revision 7 is lost.
    EXPECT_EQ (tooLong.revision, 0);

    const auto fraction =
        Registry::deserialiseWholefieldSlotsState (R"({"revision": 7, "x": 0.1234567890123456789012})");
    // Long runs of digits after a decimal point or inside a string are accepted.
    EXPECT_EQ (fraction.revision, 7);

    const auto inAString =
        Registry::deserialiseWholefieldSlotsState (R"({"revision": 7, "x": "12345678901234567890123"})");
    EXPECT_EQ (inAString.revision, 7);
}

TEST (WholefieldSlotsText, RefusesExponentsTooLongForTheParser)
{
    // An exponent with thirteen digits is refused. An ordinary three-digit exponent, as in the
    // next case, is read.
    const auto tooLong = Registry::deserialiseWholefieldSlotsState (R"({"revision": 7, "x": 2.5E3333333333333})");
    EXPECT_EQ (tooLong.revision, 0);

    const auto ordinary = Registry::deserialiseWholefieldSlotsState (R"({"revision": 7, "x": 2.5e-300})");
    EXPECT_EQ (ordinary.revision, 7);
}
