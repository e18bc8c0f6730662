// A registry in a process of its own, driven line by line through its standard input by the
// shared field's tests. It opens the field named by ASTREL_FIELD and joins it, then answers:
//   publish <seed> <count>                    publishes FieldTestData's instances
//   read                                      one "instance <description>" line per other instance
//   take <id>                                 one "command <description>" line per command taken
//   post <target> <sequence> <phase> <gesture> posts FieldTestData's command; "result <n>"
//   slots <revision> <text>                   publishes the slots text; "slots <0|1>"
//   beat | leave | quit
// Every answer ends with a line "done".

#include "FieldTestData.h"

#include <iostream>
#include <sstream>
#include <string>

int main()
{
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
