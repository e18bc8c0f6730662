// Reads the built LV2 bundle with lilv alone, the way an LV2 host that knows nothing of JUCE
// sees it: the plug-in's URI, its ports and its seven parameters.

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>
#include <string>

namespace
{
    // The minimum, maximum and default that the bundle publishes for one parameter.
    struct ExpectedRange
    {
        float minimum, maximum, defaultValue;
    };

    // Each test gets a fresh lilv world that has loaded only the built bundle, plus the plug-in
    // found in it by URI.
    class Lv2Bundle : public testing::Test
    {
    protected:
        void SetUp() override
        {
            world = lilv_world_new();
            // The bundle directory is turned into a file URI with a trailing slash so that it
            // names the directory; its node is freed once the world has loaded it.
            auto* bundle = lilv_new_file_uri (world, nullptr, (std::string (ASTREL_LV2_BUNDLE) + "/").c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);

            auto* uri = lilv_new_uri (world, ASTREL_LV2_URI);
            // plugin stays null when no plug-in in the bundle has this URI; each test asserts on
            // it before using it.
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);

            // The plug-in's own data file is read on demand; the parameter queries below go
            // to the world directly, so load it now.
            lilv_world_load_resource (world, uri);
            lilv_node_free (uri);
        }

        // The plugin pointer belongs to the world, so freeing the world releases it too, and it is
        // never freed on its own.
        void TearDown() override { lilv_world_free (world); }

        // Returns the first object for a subject and predicate as text, or an empty string when
        // the triple is absent; lilv_world_get returns an owned node, so both nodes are freed
        // here.
        std::string stringOf (const LilvNode* subject, const char* predicateUri)
        {
            auto* predicate = lilv_new_uri (world, predicateUri);
            auto* value = lilv_world_get (world, subject, predicate, nullptr);
            lilv_node_free (predicate);

            std::string result = value != nullptr ? lilv_node_as_string (value) : "";
            lilv_node_free (value);
            return result;
        }

        float floatOf (const LilvNode* subject, const char* predicateUri)
        {
            auto* predicate = lilv_new_uri (world, predicateUri);
            auto* value = lilv_world_get (world, subject, predicate, nullptr);
            lilv_node_free (predicate);

            // -12345 stands for an absent property; it lies outside every expected range, so a
            // missing minimum, maximum or default fails its comparison instead of passing as zero.
            const auto result = value != nullptr ? lilv_node_as_float (value) : -12345.0f;
            lilv_node_free (value);
            return result;
        }

        LilvWorld* world = nullptr;
        const LilvPlugin* plugin = nullptr;
    };
} // namespace

TEST_F (Lv2Bundle, PublishesTheAbsoluteUriAndAStereoEffect)
{
    ASSERT_NE (plugin, nullptr) << "no plug-in with URI " << ASTREL_LV2_URI;
    // The URI must be the absolute one the host looks plug-ins up by, not one relative to the
    // bundle.
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_get_uri (plugin)), "https://orlimund.audio/plugins/astrel");

    auto* name = lilv_plugin_get_name (plugin);
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name), "Astrel");
    lilv_node_free (name);

    auto* audio = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    auto* input = lilv_new_uri (world, LILV_URI_INPUT_PORT);
    auto* output = lilv_new_uri (world, LILV_URI_OUTPUT_PORT);
    // Counts ports that are both audio and input, then audio and output; two of each is a stereo
    // in, stereo out layout.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, input, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, output, nullptr), 2u);
    lilv_node_free (audio);
    lilv_node_free (input);
    lilv_node_free (output);
}

TEST_F (Lv2Bundle, PublishesTheSevenParametersWithTheirNamesAndRanges)
{
    ASSERT_NE (plugin, nullptr);

    // Keyed by the published label, so the order in which lilv returns the parameters does not
    // matter.
    const std::map<std::string, ExpectedRange> expected {
        { "Pan", { -1.0f, 1.0f, 0.0f } },
        { "Depth", { 0.0f, 1.0f, 0.0f } },
        { "Bass Protect", { 0.0f, 2000.0f, 0.0f } },
        { "Mono Bass", { 0.0f, 1.0f, 0.0f } },
        { "Spotlight", { 0.0f, 100.0f, 0.0f } },
        { "Gain Trim", { -12.0f, 12.0f, 0.0f } },
        { "Bypass", { 0.0f, 1.0f, 0.0f } },
    };

    auto* writable = lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable");
    // Parameters are the nodes the plug-in declares as patch:writable, not ports, so they are
    // found through the world; this needs the plug-in's data loaded in SetUp.
    auto* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    lilv_node_free (writable);
    ASSERT_NE (parameters, nullptr);

    std::map<std::string, ExpectedRange> found;

    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        const auto label = stringOf (parameter, "http://www.w3.org/2000/01/rdf-schema#label");
        // A repeated label would overwrite an entry and leave the map smaller, which the size
        // check below then catches.
        found[label] = { floatOf (parameter, "http://lv2plug.in/ns/lv2core#minimum"),
                         floatOf (parameter, "http://lv2plug.in/ns/lv2core#maximum"),
                         floatOf (parameter, "http://lv2plug.in/ns/lv2core#default") };
    }

    lilv_nodes_free (parameters);

    // Equal sizes plus one match for each expected name mean the published set is exactly these
    // seven labels.
    ASSERT_EQ (found.size(), expected.size());

    for (const auto& [name, range] : expected)
    {
        SCOPED_TRACE (name);
        // An ASSERT stops the test here, before found[name] could insert and compare a default
        // range for a missing label.
        ASSERT_EQ (found.count (name), 1u);
        EXPECT_FLOAT_EQ (found[name].minimum, range.minimum);
        EXPECT_FLOAT_EQ (found[name].maximum, range.maximum);
        EXPECT_FLOAT_EQ (found[name].defaultValue, range.defaultValue);
    }
}
