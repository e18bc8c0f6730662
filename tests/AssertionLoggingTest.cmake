# Run by CTest with cmake -P. A logged assertion writes to the log from whichever thread trips
# it, the audio thread included, so only debug builds may log them: a release configuration
# of the project must not ask for it, and a debug one (such as the build running this test)
# must.

function (compile_commands_of directory result)
    set (file "${directory}/compile_commands.json")

    if (NOT EXISTS "${file}")
        message (FATAL_ERROR "No compile commands in ${directory}")
    endif ()

    file (READ "${file}" commands)

    if (NOT commands MATCHES "PluginProcessor\\.cpp")
        message (FATAL_ERROR "The compile commands in ${directory} do not build the plug-in's sources")
    endif ()

    set (${result} "${commands}" PARENT_SCOPE)
endfunction ()

execute_process (
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${RELEASE_DIR}"
        -DCMAKE_BUILD_TYPE=Release
        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
        -DASTREL_BUILD_TESTS=OFF
    RESULT_VARIABLE configured
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if (NOT configured EQUAL 0)
    message (FATAL_ERROR "Configuring a release build failed:\n${output}")
endif ()

compile_commands_of ("${RELEASE_DIR}" release)

if (release MATCHES "JUCE_LOG_ASSERTIONS=1")
    message (FATAL_ERROR "A release build logs assertions (JUCE_LOG_ASSERTIONS=1)")
endif ()

if (NOT release MATCHES "JUCE_LOG_ASSERTIONS=0")
    message (FATAL_ERROR "A release build leaves JUCE_LOG_ASSERTIONS unset")
endif ()

if (THIS_BUILD_TYPE STREQUAL "Debug")
    get_filename_component (thisBuild "${THIS_BUILD_COMMANDS}" DIRECTORY)
    compile_commands_of ("${thisBuild}" debug)

    if (NOT debug MATCHES "JUCE_LOG_ASSERTIONS=1")
        message (FATAL_ERROR "A debug build does not log assertions")
    endif ()
endif ()
