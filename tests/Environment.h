#pragma once

#include <cstdlib>
#include <string>

/** Sets and removes this process's environment variables, which programs it starts inherit. */
namespace Environment
{
    inline bool set (const std::string& name, const std::string& value)
    {
#if defined(_WIN32)
        return _putenv_s (name.c_str(), value.c_str()) == 0;
#else
        return setenv (name.c_str(), value.c_str(), 1) == 0;
#endif
    }

    inline bool unset (const std::string& name)
    {
#if defined(_WIN32)
        return _putenv_s (name.c_str(), "") == 0;
#else
        return unsetenv (name.c_str()) == 0;
#endif
    }
} // namespace Environment
