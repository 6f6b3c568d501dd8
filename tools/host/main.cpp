// The host program: loads an add-in library as 1C does and runs commands on it.
#include "addinlibrary.h"
#include "commandline.h"
#include "componentdriver.h"
#include "jsonline.h"

#include <cstdio>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    HostOptions options;
    std::string problem;
    // On failure problem holds the reason; the word "help" marks a request for usage, which goes
    // to standard output with exit code 0 instead of an error.
    if (!parseCommandLine(argc, argv, options, problem)) {
        if (problem != "help")
            std::fprintf(stderr, "host: %s\n\n", problem.c_str());
        std::fputs(hostUsage, problem == "help" ? stdout : stderr);
        return problem == "help" ? 0 : commandLineExit;
    }
    for (const std::string& library : options.preload) {
        // Never closed: the host keeps what it uses itself for its whole life.
        const bool loaded = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
        JsonLine("preload").text("library", library).flag("success", loaded).print();
    }
    bool anyFailure = false;
    // Each cycle loads the library afresh, runs every command on a new driver and unloads it, so
    // repeated load and unload can be watched.
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        AddinLibrary library;
        if (!library.load(options.library, problem)) {
            JsonLine("load").text("library", options.library).number("cycle", cycle).flag("success", false)
                .text("problem", problem).print();
            return libraryLoadExit;
        }
        JsonLine("load").text("library", options.library).number("cycle", cycle).flag("success", true).print();
        {
            ComponentDriver driver(library, options);
            for (const HostCommand& command : options.commands)
                driver.run(command);
            driver.finish();
            anyFailure = anyFailure || driver.anyFailure();
        }
        library.unload();
        JsonLine("unload").number("cycle", cycle).print();
    }
    // A failure in any cycle counts, but it changes the exit code only under --strict.
    return options.strict && anyFailure ? strictFailureExit : 0;
}
