#pragma once

// A program in a process of its own, spoken to line by line through its standard input and
// output: the tests' and benchmarks' other host processes.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

class PipedProcess
{
public:
    /** Starts the program with its arguments, in this process's environment with the given
        variables ("NAME=value") put in place of any of the same name. */
    PipedProcess (const std::string& program,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& variables = {})
    {
        // A process that has gone must not take this one with it when it is written to.
        std::signal (SIGPIPE, SIG_IGN);

        int toChild[2], fromChild[2];

        if (pipe2 (toChild, O_CLOEXEC) != 0)
            return;

        if (pipe2 (fromChild, O_CLOEXEC) != 0)
        {
            ::close (toChild[0]);
            ::close (toChild[1]);
            return;
        }

        std::vector<std::string> environment;

        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (! isReplaced (*entry, variables))
                environment.emplace_back (*entry);

        environment.insert (environment.end(), variables.begin(), variables.end());

        std::vector<std::string> argumentTexts { program };
        argumentTexts.insert (argumentTexts.end(), arguments.begin(), arguments.end());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromChild[1], STDOUT_FILENO);

        if (posix_spawn (&pid,
                         program.c_str(),
                         &actions,
                         nullptr,
                         pointersTo (argumentTexts).data(),
                         pointersTo (environment).data())
            != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (toChild[0]);
        ::close (fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
    }

    /** Ends the process, stopped or not, and waits for it. */
    ~PipedProcess()
    {
        signal (SIGCONT);
        signal (SIGKILL);
        reap();

        for (auto* descriptor : { &input, &output })
            if (*descriptor >= 0)
                ::close (std::exchange (*descriptor, -1));
    }

    bool isRunning() const noexcept { return pid > 0; }

    bool writeLine (const std::string& line) const
    {
        const auto text = line + "\n";
        return input >= 0 && ::write (input, text.data(), text.size()) == static_cast<ssize_t> (text.size());
    }

    /** The next line of its output, or nothing when none comes within the time. */
    std::optional<std::string> readLine (int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            if (const auto end = buffered.find ('\n'); end != std::string::npos)
            {
                auto line = buffered.substr (0, end);
                buffered.erase (0, end + 1);
                return line;
            }

            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now())
                    .count();
            pollfd ready { output, POLLIN, 0 };

            if (left <= 0 || poll (&ready, 1, static_cast<int> (left)) <= 0)
                return std::nullopt;

            char bytes[4096];
            const auto got = ::read (output, bytes, sizeof (bytes));

            if (got <= 0)
                return std::nullopt;

            buffered.append (bytes, static_cast<size_t> (got));
        }
    }

    void signal (int number) const
    {
        if (pid > 0)
            kill (pid, number);
    }

    /** Waits for the process to end, as its parent does when it dies. */
    void reap()
    {
        if (pid > 0)
            waitpid (pid, nullptr, 0);

        pid = -1;
    }

    pid_t pid = -1;

private:
    static bool isReplaced (const std::string& entry, const std::vector<std::string>& variables)
    {
        for (const auto& variable : variables)
        {
            const auto name = variable.substr (0, variable.find ('=') + 1);

            if (entry.rfind (name, 0) == 0)
                return true;
        }

        return false;
    }

    static std::vector<char*> pointersTo (std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;

        for (auto& text : texts)
            pointers.push_back (text.data());

        pointers.push_back (nullptr);
        return pointers;
    }

    int input = -1, output = -1;
    std::string buffered;
};
