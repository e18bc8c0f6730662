#pragma once

// A program in a process of its own, spoken to line by line through its standard input and
// output: the tests' and benchmarks' other host processes.

#include <optional>
#include <string>

namespace PipedProcessLines
{
    /** The first whole line of what was read so far, taken out of it, without its line end. */
    inline std::optional<std::string> take (std::string& buffered)
    {
        const auto end = buffered.find ('\n');

        if (end == std::string::npos)
            return std::nullopt;

        auto line = buffered.substr (0, end);
        buffered.erase (0, end + 1);

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        return line;
    }
} // namespace PipedProcessLines

#if defined(_WIN32)

 #include <windows.h>

 #include <algorithm>
 #include <chrono>
 #include <cstdint>
 #include <cwchar>
 #include <optional>
 #include <string>
 #include <thread>
 #include <utility>
 #include <vector>

class PipedProcess
{
public:
    /** Starts the program with its arguments, in this process's environment with the given
        variables ("NAME=value") put in place of any of the same name. */
    PipedProcess (const std::string& program,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& variables = {})
    {
        SECURITY_ATTRIBUTES inherited { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE childInput = nullptr, childOutput = nullptr;

        if (! CreatePipe (&childInput, &input, &inherited, 0))
            return;

        if (! CreatePipe (&output, &childOutput, &inherited, 0))
        {
            CloseHandle (childInput);
            CloseHandle (std::exchange (input, nullptr));
            return;
        }

        SetHandleInformation (input, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation (output, HANDLE_FLAG_INHERIT, 0);

        auto commandLine = widen (quoted (program));

        for (const auto& argument : arguments)
            commandLine += L" " + widen (quoted (argument));

        auto environment = environmentWith (variables);

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = GetStdHandle (STD_ERROR_HANDLE);
        PROCESS_INFORMATION started {};

        if (CreateProcessW (nullptr,
                            commandLine.data(),
                            nullptr,
                            nullptr,
                            TRUE,
                            CREATE_UNICODE_ENVIRONMENT,
                            environment.data(),
                            nullptr,
                            &startup,
                            &started))
        {
            process = started.hProcess;
            id = started.dwProcessId;
            CloseHandle (started.hThread);
        }

        CloseHandle (childInput);
        CloseHandle (childOutput);
    }

    /** Ends the process, paused or not. */
    ~PipedProcess()
    {
        resume();
        kill();

        if (process != nullptr)
            WaitForSingleObject (process, 10000);

        for (auto* handle : { &input, &output, &process })
            if (*handle != nullptr)
                CloseHandle (std::exchange (*handle, nullptr));
    }

    bool isRunning() const noexcept { return process != nullptr; }

    bool writeLine (const std::string& line) const
    {
        const auto text = line + "\n";
        DWORD written = 0;
        return input != nullptr && WriteFile (input, text.data(), static_cast<DWORD> (text.size()), &written, nullptr)
               && written == text.size();
    }

    /** The next line of its output, or nothing when none comes within the time. */
    std::optional<std::string> readLine (int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            if (auto line = PipedProcessLines::take (buffered))
                return line;

            DWORD available = 0;

            if (output == nullptr || ! PeekNamedPipe (output, nullptr, 0, nullptr, &available, nullptr))
                return std::nullopt;

            if (available == 0)
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    return std::nullopt;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }

            char bytes[4096];
            DWORD got = 0;

            if (! ReadFile (output, bytes, std::min<DWORD> (available, sizeof (bytes)), &got, nullptr) || got == 0)
                return std::nullopt;

            buffered.append (bytes, got);
        }
    }

    /** Ends it at once, as a crash would; waitUntilDead() then waits for it. */
    void kill() const
    {
        if (process != nullptr)
            TerminateProcess (process, 1);
    }

    void pause() const { callNative ("NtSuspendProcess"); }

    void resume() const { callNative ("NtResumeProcess"); }

    bool hasEnded() const { return process == nullptr || WaitForSingleObject (process, 0) == WAIT_OBJECT_0; }

    /** Waits until it has ended; its id stays taken while this object holds it. */
    bool waitUntilDead() const
    {
        return process != nullptr && WaitForSingleObject (process, INFINITE) == WAIT_OBJECT_0;
    }

    /** Waits for the process to end and lets its id go. */
    void reap()
    {
        if (process != nullptr)
        {
            WaitForSingleObject (process, INFINITE);
            CloseHandle (std::exchange (process, nullptr));
        }
    }

    std::int64_t processID() const noexcept { return static_cast<std::int64_t> (id); }

private:
    static std::string quoted (const std::string& text)
    {
        std::string result = "\"";

        for (const auto c : text)
        {
            if (c == '"')
                result += '\\';

            result += c;
        }

        return result + "\"";
    }

    static std::wstring widen (const std::string& text)
    {
        const auto length = MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), nullptr, 0);
        std::wstring result (static_cast<size_t> (length), L'\0');
        MultiByteToWideChar (CP_UTF8, 0, text.data(), static_cast<int> (text.size()), result.data(), length);
        return result;
    }

    /** This process's environment block with the variables put in place of their namesakes. */
    static std::wstring environmentWith (const std::vector<std::string>& variables)
    {
        std::wstring block;
        auto* strings = GetEnvironmentStringsW();

        for (const auto* entry = strings; entry != nullptr && *entry != 0; entry += wcslen (entry) + 1)
        {
            const std::wstring text (entry);
            bool replaced = false;

            for (const auto& variable : variables)
            {
                const auto name = widen (variable.substr (0, variable.find ('=') + 1));
                replaced = replaced || _wcsnicmp (text.c_str(), name.c_str(), name.size()) == 0;
            }

            if (! replaced)
                block += text + L'\0';
        }

        FreeEnvironmentStringsW (strings);

        for (const auto& variable : variables)
            block += widen (variable) + L'\0';

        return block + L'\0';
    }

    void callNative (const char* name) const
    {
        using Call = LONG (WINAPI*) (HANDLE);

        if (process != nullptr)
            if (auto* call = reinterpret_cast<Call> (
                    reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"ntdll.dll"), name))))
                call (process);
    }

    HANDLE input = nullptr, output = nullptr, process = nullptr;
    DWORD id = 0;
    std::string buffered;
};

#else

 #include <chrono>
 #include <csignal>
 #include <cstdint>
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
            if (auto line = PipedProcessLines::take (buffered))
                return line;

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

    /** Ends it at once, as a crash would; waitUntilDead() then waits without reaping it. */
    void kill() const { signal (SIGKILL); }

    void pause() const { signal (SIGSTOP); }

    void resume() const { signal (SIGCONT); }

    bool hasEnded() const
    {
        siginfo_t info {};
        return pid <= 0
               || (waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
                   && info.si_pid == pid);
    }

    /** Waits until it has ended, and leaves it a zombie. */
    bool waitUntilDead() const
    {
        siginfo_t info {};
        return pid > 0 && waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOWAIT) == 0;
    }

    std::int64_t processID() const noexcept { return static_cast<std::int64_t> (pid); }

    void signal (int number) const
    {
        if (pid > 0)
            ::kill (pid, number);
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

#endif
