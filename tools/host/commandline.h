#pragma once
// The host program's command line: global options, then commands run in order.

#include <string>
#include <vector>

// Records per call when an upload command does not say, as 1C's equipment library sends.
constexpr int defaultUploadBatch = 200;

struct HostCommand
{
    std::string name;
    std::vector<std::string> args;
    // upload-goods and upload-images: records per call.
    int batch = defaultUploadBatch;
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
    // Exit with strictFailureExit when any call answered false or an upload could not be made.
    bool strict = false;
    // Libraries loaded before the add-in and kept until the process ends.
    std::vector<std::string> preload;
    std::vector<HostCommand> commands;
};

// Parses argv; on failure aError says why.
bool parseCommandLine(int aArgc, char** aArgv, HostOptions& aOptions, std::string& aError);

extern const char* const hostUsage;

// Exit codes besides 0 (done).
constexpr int strictFailureExit = 1;
constexpr int commandLineExit = 2;
constexpr int libraryLoadExit = 3;

