#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BareXServer.h"
#include "ScopedOwnField.h"

int main (int argc, char** argv)
{
    const ScopedOwnField field ("bench");
    // Some benchmarks put the editor on the screen, which needs the GUI on this thread.
    const WindowManagerAtoms windowManagerAtoms;
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
