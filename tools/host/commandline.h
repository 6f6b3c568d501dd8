#pragma once
// The host program's command line: global options, then commands run in order.

#include <string>
#include <vector>

struct HostCommand
{
    std::string name;
    std::vector<std::string> args;
};

struct HostOptions
{
    std::string library;
    int cycles = 1;
    // "ok", "none" (no memory manager) or "refuse" (every allocation fails).
    std::string memory = "ok";
    // "ok" or "none" (Init receives no connection).
    std::string connection = "ok";
    bool initFirst = false;
    // Libraries loaded before the add-in and kept until the process ends.
    std::vector<std::string> preload;
    std::vector<HostCommand> commands;
};

// Parses argv; on failure aError says why.
bool parseCommandLine(int aArgc, char** aArgv, HostOptions& aOptions, std::string& aError);

extern const char* const hostUsage;
