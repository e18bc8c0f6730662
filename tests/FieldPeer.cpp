// A registry in a process of its own, driven line by line through its standard input by the
// shared field's tests. It opens the field named by ASTREL_FIELD and joins it, then answers:
//   publish <seed> <count>                    publishes FieldTestData's instances
//   read                                      one "instance <description>" line per other instance
//   take <id>                                 one "command <description>" line per command taken
//   post <target> <sequence> <phase> <gesture> posts FieldTestData's command; "result <n>"
//   slots <revision> <text>                   publishes the slots text; "slots <0|1>"
//   beat | leave | quit
// Every answer ends with a line "done".
//
// Two other modes act as a faulty process of the user's would, outside the field:
//   AstrelFieldPeer damage    asks the field for its memory, tries to cut it to 0 and to 4096
//                             bytes (where the system has such a call), zeroes its header and
//                             removes every endpoint; prints "truncations refused <n>" and
//                             "done", then ends
//   AstrelFieldPeer unsound   hands out memory with no header as a field older than any, as a
//                             creator that died before writing it would have; prints "ready",
//                             and ends at the end of its input

#include "FieldTestData.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace
{
    int damageTheField (const juce::String& name)
    {
        const auto endpoints = SharedFieldMemory::findEndpoints (name);
        auto memory = endpoints.empty()
                          ? nullptr
                          : SharedFieldMemory::receive (endpoints.front(), SharedFieldSegment::segmentSize);

        if (memory == nullptr)
        {
            std::cout << "no field\ndone" << std::endl;
            return 1;
        }

        int refused = 0;

#if ! JUCE_WINDOWS
        for (const off_t size : { off_t { 0 }, off_t { 4096 } })
            refused += ftruncate (memory->getFile(), size) != 0 ? 1 : 0;
#endif

        std::memset (memory->address(), 0, sizeof (SharedFieldRecords::Layout::Header));
        SharedFieldSegment::removeField (name);
        std::cout << "truncations refused " << refused << "\ndone" << std::endl;
        return 0;
    }

    int handOutUnsoundMemory (const juce::String& name)
    {
        auto memory = SharedFieldMemory::create (name, SharedFieldSegment::segmentSize);

        if (memory == nullptr || ! memory->serve (name, 1))
        {
            std::cout << "unavailable\ndone" << std::endl;
            return 1;
        }

        std::cout << "ready\ndone" << std::endl;

        for (std::string line; std::getline (std::cin, line);)
        {
        }

        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";

    if (mode == "damage")
        return damageTheField (SharedFieldSegment::fieldNameFromEnvironment());

    if (mode == "unsound")
        return handOutUnsoundMemory (SharedFieldSegment::fieldNameFromEnvironment());

    auto segment = SharedFieldSegment::open (SharedFieldSegment::fieldNameFromEnvironment());

    if (segment == nullptr || ! segment->join (SharedFieldSegment::nowMs()))
        std::cout << "unavailable\ndone" << std::endl;
    else
        std::cout << "ready " << segment->getRegistryIndex() << "\ndone" << std::endl;

    std::string line;

    while (std::getline (std::cin, line))
    {
        std::istringstream words (line);
        std::string verb;
        words >> verb;
        const auto now = SharedFieldSegment::nowMs();

        if (segment == nullptr)
        {
            std::cout << "unavailable\n";
        }
        else if (verb == "publish")
        {
            int seed = 0, count = 0;
            words >> seed >> count;
            std::cout << "published " << segment->publish (FieldTestData::makeInstances (seed, count), now) << "\n";
        }
        else if (verb == "read")
        {
            for (const auto& instance : segment->readOthers (now))
                std::cout << "instance " << FieldTestData::describe (instance) << "\n";
        }
        else if (verb == "take")
        {
            std::string id;
            words >> id;

            for (const auto& command : segment->takeCommands (id, now))
                std::cout << "command " << FieldTestData::describe (command) << "\n";
        }
        else if (verb == "post")
        {
            std::string target;
            std::uint64_t sequence = 0, gesture = 0;
            int phase = 0;
            words >> target >> sequence >> phase >> gesture;
            const auto command =
                FieldTestData::makeCommand (target, sequence, static_cast<AstrelCommandPhase> (phase), gesture);
            std::cout << "result " << static_cast<int> (segment->post (command, now)) << "\n";
        }
        else if (verb == "slots")
        {
            std::int32_t revision = 0;
            std::string text;
            words >> revision >> text;
            std::cout << "slots " << segment->publishSlotsText (revision, text) << "\n";
        }
        else if (verb == "beat")
        {
            segment->beat (now);
        }
        else if (verb == "leave")
        {
            segment->leave();
        }
        else if (verb == "quit")
        {
            segment.reset();
            std::cout << "done" << std::endl;
            return 0;
        }

        std::cout << "done" << std::endl;
    }

    return 0;
}
