// A host process of its own for the field's tests: it runs Astrel instances on a real message
// loop, as a plug-in host would, in the field that ASTREL_FIELD names.
//
//   AstrelFieldProcessHost <instances>
//
// It prints "ready" and its instances' ids, then answers lines on its standard input:
//   report    one line: "report", how many instances its registry sees, the slots' revision,
//             whether some instance is soloed, then per instance of its own
//             id:pan:bypass:outputMuted
//   order     one line: "order", then the ids of every instance its registry lists, in the
//             order its editors list them
//   move I P  moves its instance I (from 0) to pan P, as its editor's drag would; answers
//             "moved"
//   set ID PARAMETER VALUE
//             sets a parameter of any instance of the field, as its inspector would; answers
//             "set"
//   rename ID NAME
//             names any instance of the field, as its inspector would; answers "renamed"
//   store S   stores every instance of the field into slot S, as its top bar would; answers
//             "stored"
//   notice    one line: "notice", whether its registry is in the field (1 or 0), how many
//             instances of the field could not be shown everywhere, and why it is not in the
//             field, as its editors say
//   quit      ends the process; so does the end of its input.

#include "AstrelInstanceValues.h"
#include "AstrelUndoController.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    /** Lines from standard input, read on a thread of their own so the message loop runs on. */
    class InputLines
    {
    public:
        InputLines()
            : reader ([this] {
                std::string line;

                while (std::getline (std::cin, line))
                    push (line);

                push ("quit");
            })
        {
            reader.detach();
        }

        bool pop (std::string& line)
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (lines.empty())
                return false;

            line = lines.front();
            lines.pop_front();
            return true;
        }

    private:
        void push (const std::string& line)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.push_back (line);
        }

        std::mutex mutex;
        std::deque<std::string> lines;
        std::thread reader;
    };

    std::string report (std::vector<std::unique_ptr<AstrelAudioProcessor>>& processors)
    {
        auto& registry = processors.front()->getSharedStatusManager();
        auto line = "report " + std::to_string (registry.getStatuses().size()) + " "
                    + std::to_string (registry.getWholefieldSlotsRevision()) + " "
                    + (registry.isAnyInstanceSoloed() ? "1" : "0");

        for (const auto& processor : processors)
            line += " " + processor->getPluginID().toStdString() + ":"
                    + std::to_string (processor->getPlainValue (AstrelParameters::Index::pan)) + ":"
                    + (processor->getPlainValue (AstrelParameters::Index::bypass) >= 0.5f ? "1" : "0") + ":"
                    + (processor->isOutputMuted() ? "1" : "0");

        return line;
    }
} // namespace

int main (int argc, char** argv)
{
    const auto count = argc > 1 ? std::max (1, std::atoi (argv[1])) : 1;

    const juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<AstrelAudioProcessor>> processors;

    for (int i = 0; i < count; ++i)
        processors.push_back (std::make_unique<AstrelAudioProcessor>());

    std::string ready = "ready";

    for (const auto& processor : processors)
        ready += " " + processor->getPluginID().toStdString();

    std::cout << ready << std::endl;

    // Its reader may still be waiting for a line when the process ends, so it is never freed.
    auto& input = *new InputLines();

    for (;;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        for (std::string line; input.pop (line);)
        {
            if (line == "quit")
                return 0;

            std::istringstream words (line);
            std::string command;
            words >> command;

            if (command == "report")
                std::cout << report (processors) << std::endl;

            if (command == "notice")
            {
                auto& registry = processors.front()->getSharedStatusManager();
                const auto notice = registry.getFieldNotice();
                std::cout << "notice " << (registry.isInField() ? 1 : 0) << " " << notice.unshownInstances << " "
                          << notice.problem << std::endl;
            }

            if (command == "order")
            {
                std::string listed = "order";

                for (const auto& id : processors.front()->getSharedStatusManager().getInsertionOrder())
                    listed += " " + id.toStdString();

                std::cout << listed << std::endl;
            }

            auto& registry = processors.front()->getSharedStatusManager();
            const auto edit = [&registry] (const AstrelTargetPatch& patch, AstrelCommandOrigin origin) {
                registry.getCommandController().perform ("Edit",
                                                         { patch },
                                                         origin,
                                                         AstrelUndoPolicy::none,
                                                         AstrelCommandDelivery::immediate);
            };

            size_t index = 0;
            float value = 0.0f;
            std::string id, parameterID, name;
            AstrelTargetPatch patch;

            if (command == "move" && (words >> index >> value) && index < processors.size())
            {
                patch.pluginID = processors[index]->getPluginID();
                patch.values.pan = value;
                edit (patch, AstrelCommandOrigin::masterPad);
                std::cout << "moved" << std::endl;
            }

            AstrelParameters::Index parameter {};

            if (command == "set" && (words >> id >> parameterID >> value)
                && AstrelParameters::findIndex (parameterID, parameter))
            {
                patch.pluginID = id;
                patch.values.set (parameter, value);
                edit (patch, AstrelCommandOrigin::inspector);
                std::cout << "set" << std::endl;
            }

            if (command == "rename" && (words >> id >> name))
            {
                patch.pluginID = id;
                patch.values.trackName = juce::String (name);
                patch.values.trackNameSource = TrackNameSource::user;
                edit (patch, AstrelCommandOrigin::inspector);
                std::cout << "renamed" << std::endl;
            }

            if (command == "store" && (words >> index))
            {
                std::vector<WholefieldInstanceState> stored;

                for (const auto& [instanceID, status] : registry.getStatuses())
                {
                    WholefieldInstanceState state;
                    state.pluginID = instanceID;
                    AstrelInstanceValues::of (status).applyTo (state);
                    stored.push_back (state);
                }

                registry.writeWholefieldSlot (static_cast<int> (index),
                                              stored,
                                              juce::Time::getMillisecondCounterHiRes());
                std::cout << "stored" << std::endl;
            }
        }
    }
}
