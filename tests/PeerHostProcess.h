#pragma once

// An AstrelFieldProcessHost: Astrel instances in a host process of their own, in the field of
// the test program that starts it (see FieldProcessHost.cpp).

#include "PipedProcess.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

/** One instance of another process, as its own process reports it. */
struct PeerInstance
{
    std::string id;
    float pan = 0.0f;
    bool bypass = false;
    bool outputMuted = false;
};

struct PeerReport
{
    size_t instancesSeen = 0;
    int slotsRevision = 0;
    bool anySoloed = false;
    std::vector<PeerInstance> instances;
};

/** An AstrelFieldProcessHost process, in the field of this test program. */
class PeerHostProcess
{
public:
    /** Its instances, in this program's environment with the given variables ("NAME=value")
        in place of any of the same name. */
    explicit PeerHostProcess (int instances, const std::vector<std::string>& variables = {})
        : process (ASTREL_FIELD_PROCESS_HOST, { std::to_string (instances) }, variables)
    {
        std::istringstream ready (process.readLine (20000).value_or (""));
        std::string word;
        ready >> word;

        if (word == "ready")
            for (std::string id; ready >> id;)
                ids.push_back (id);
    }

    std::optional<PeerReport> report()
    {
        process.writeLine ("report");
        std::istringstream line (process.readLine (5000).value_or (""));
        std::string word;
        PeerReport result;

        if (! (line >> word >> result.instancesSeen >> result.slotsRevision >> result.anySoloed) || word != "report")
            return std::nullopt;

        for (std::string entry; line >> entry;)
        {
            PeerInstance instance;
            std::replace (entry.begin(), entry.end(), ':', ' ');
            std::istringstream fields (entry);
            fields >> instance.id >> instance.pan >> instance.bypass >> instance.outputMuted;
            result.instances.push_back (instance);
        }

        return result;
    }

    /** The ids its registry lists, in the order its editors list them. */
    std::vector<std::string> order()
    {
        process.writeLine ("order");
        std::istringstream line (process.readLine (5000).value_or (""));
        std::vector<std::string> listed;
        std::string word;
        line >> word;

        while (line >> word)
            listed.push_back (word);

        return listed;
    }

    struct Notice
    {
        bool inField = false;
        int unshownInstances = 0;
        std::string problem;
    };

    /** What its editors would say of the field. */
    std::optional<Notice> notice()
    {
        process.writeLine ("notice");
        std::istringstream line (process.readLine (5000).value_or (""));
        std::string word;
        Notice result;

        if (! (line >> word >> result.inField >> result.unshownInstances) || word != "notice")
            return std::nullopt;

        std::getline (line >> std::ws, result.problem);
        return result;
    }

    /** Sends one line and waits for the answer the host gives when it is done with it. */
    bool send (const std::string& line, const std::string& answer)
    {
        return process.writeLine (line) && process.readLine (5000).value_or ("") == answer;
    }

    void pause() const { process.pause(); }
    void kill() const { process.kill(); }
    void reap() { process.reap(); }

    std::vector<std::string> ids;

private:
    PipedProcess process;
};
