/*
 * Turns argv into HostOptions. Leading tokens that begin with "--" are global options, and the
 * first token that does not begins the command list. Each command takes the fixed number of
 * arguments that commandArity gives it; call then also takes every following token that looks like
 * a call argument, and an upload command may take one --batch=N right after its file. Parsing
 * stops at the first bad token with a message in aError, and --help reports "help" there instead.
 */
#include "commandline.h"

#include <cstdlib>
#include <map>

// The commands listed here are the keys of commandArity below; a command added to one belongs in
// the other too.
const char* const hostUsage =
    "usage: host --lib PATH [options] COMMAND...\n"
    "Loads the add-in library as 1C does and runs the commands in order; prints one JSON\n"
    "object per line (events \"error\" and \"status\" whenever the component reports).\n"
    "\n"
    "options:\n"
    "  --lib PATH            the add-in library (required)\n"
    "  --cycles N            load, run the commands and unload N times (default 1)\n"
    "  --memory=none|refuse  give no memory manager, or one that refuses every block\n"
    "  --connection=none     call Init without a connection\n"
    "  --init-first          call Init before setMemManager\n"
    "  --preload LIB         load LIB first and keep it loaded to the end, as a host that\n"
    "                        uses LIB itself does (repeatable)\n"
    "  --strict              exit with 1 when a call answers false, an upload cannot be\n"
    "                        made or the component cannot be created\n"
    "\n"
    "commands (the component is created on first use: GetClassNames, GetClassObject,\n"
    "setMemManager, Init, GetInfo, RegisterExtensionAs):\n"
    "  describe                   every property and method by number and name\n"
    "  find NAME                  FindMethod and FindProp of NAME\n"
    "  call METHOD [ARG...]       CallAsFunc; METHOD is a name or #number; ARG is\n"
    "                             s:TEXT, i:INTEGER, d:REAL, b:true|false, empty, or\n"
    "                             session (the text the last call of Open left in its\n"
    "                             first parameter: the session id);\n"
    "                             --params=N passes N parameters (default: the declared\n"
    "                             count); parameters without an ARG are passed empty\n"
    "  upload-goods FILE [--batch=N]\n"
    "                             UploadGoods as 1C's equipment library calls it: the\n"
    "                             Record elements of the table in FILE (UTF-8,\n"
    "                             <Table><Record .../>...</Table>) in calls of N records\n"
    "                             (default 200) with the states first, regular... last\n"
    "                             (one call last when they fit into one), each with the\n"
    "                             session id; events \"upload\" per call, then\n"
    "                             \"upload-summary\"\n"
    "  upload-images FILE [--batch=N]\n"
    "                             the same with UploadProductImages\n"
    "  proc METHOD                CallAsProc with the declared number of parameters\n"
    "  set NAME=VALUE             SetParameter (VALUE as text, or with a type prefix)\n"
    "  locale NAME                SetLocale\n"
    "  language CODE              SetUserInterfaceLanguageCode\n"
    "  defvalue METHOD PARAM      GetParamDefValue\n"
    "  methodname NUMBER ALIAS    GetMethodName\n"
    "  propname NUMBER ALIAS      GetPropName\n"
    "  done                       Done and DestroyObject on the component\n"
    "  classnames                 GetClassNames\n"
    "  classobject NAME SLOT      GetClassObject into slot 0-9 (slot 0 holds the component)\n"
    "  destroyobject SLOT         DestroyObject of a slot\n"
    "  capabilities N             SetPlatformCapabilities\n"
    "\n"
    "example: host --lib ./K7Sensor1CDriverNative_x64_1.so set ScaleIP=127.0.0.2 call Open\n"
    "         upload-goods goods.xml call Close session\n"
    "exit code: 0 done, 1 with --strict: a call answered false or an upload could not be\n"
    "made, 2 bad command line, 3 the library could not be loaded\n";

namespace {

// Number of fixed arguments per command; call takes its arguments as they come.
const std::map<std::string, int> commandArity = {
    {"describe", 0},   {"find", 1},       {"call", 1},        {"proc", 1},         {"set", 1},
    {"locale", 1},     {"language", 1},   {"defvalue", 2},    {"methodname", 2},   {"propname", 2},
    {"done", 0},       {"classnames", 0}, {"classobject", 2}, {"destroyobject", 1}, {"capabilities", 1},
    {"upload-goods", 1}, {"upload-images", 1},
};

// Decides where the greedy argument list of call ends. For example s:abc, b: and --params=2 count,
// while x:1, a bare word or a command name such as done do not, so the next command starts at that
// token; a bare word there fails as an unknown command.
bool isCallArgument(const std::string& aToken)
{
    if (aToken == "empty" || aToken == "session" || aToken.rfind("--params=", 0) == 0)
        return true;
    return aToken.size() >= 2 && aToken[1] == ':'
        && (aToken[0] == 's' || aToken[0] == 'i' || aToken[0] == 'd' || aToken[0] == 'b');
}

// rfind starting at position 0 can only match at the start, so this is a prefix test that never
// scans the rest of the text.
bool startsWith(const std::string& aText, const char* aPrefix)
{
    return aText.rfind(aPrefix, 0) == 0;
}

} // namespace

bool parseCommandLine(int aArgc, char** aArgv, HostOptions& aOptions, std::string& aError)
{
    // argv[0], the program's own name, is skipped.
    std::vector<std::string> tokens(aArgv + 1, aArgv + aArgc);
    size_t i = 0;
    // Options end at the first token without "--"; an option written after a command is read as a
    // command name and fails as unknown.
    for (; i < tokens.size() && startsWith(tokens[i], "--"); ++i) {
        const std::string& option = tokens[i];
        // Without a following token, --lib falls through every branch and ends as an unknown
        // option; the same holds for --cycles and --preload. A later --lib replaces an earlier
        // one.
        if (option == "--lib" && i + 1 < tokens.size()) {
            aOptions.library = tokens[++i];
        } else if (startsWith(option, "--lib=")) {
            aOptions.library = option.substr(6);
        } else if (option == "--cycles" && i + 1 < tokens.size()) {
            // atoi gives 0 for text that is not a number, e.g. --cycles x, which the check below
            // then rejects.
            aOptions.cycles = std::atoi(tokens[++i].c_str());
        } else if (option == "--memory=none" || option == "--memory=refuse") {
            // substr(9) drops the nine characters of --memory=, leaving none or refuse.
            aOptions.memory = option.substr(9);
        } else if (option == "--connection=none") {
            aOptions.connection = "none";
        } else if (option == "--preload" && i + 1 < tokens.size()) {
            aOptions.preload.push_back(tokens[++i]);
        } else if (option == "--init-first") {
            aOptions.initFirst = true;
        } else if (option == "--strict") {
            aOptions.strict = true;
        } else if (option == "--help") {
            aError = "help";
            return false;
        } else {
            aError = "unknown option " + option;
            return false;
        }
    }
    // Checked only after all options, so --lib may stand anywhere among them.
    if (aOptions.library.empty()) {
        aError = "--lib PATH is required";
        return false;
    }
    if (aOptions.cycles < 1) {
        aError = "--cycles needs a positive number";
        return false;
    }
    // An empty command list passes.
    while (i < tokens.size()) {
        HostCommand command;
        command.name = tokens[i++];
        const auto arity = commandArity.find(command.name);
        if (arity == commandArity.end()) {
            aError = "unknown command " + command.name;
            return false;
        }
        // Fixed arguments are taken as they stand, even when they look like options or command
        // names: find call looks up the name call.
        for (int k = 0; k < arity->second; ++k) {
            if (i >= tokens.size()) {
                aError = "command " + command.name + " needs " + std::to_string(arity->second) + " argument(s)";
                return false;
            }
            command.args.push_back(tokens[i++]);
        }
        if (command.name == "call") {
            while (i < tokens.size() && isCallArgument(tokens[i]))
                command.args.push_back(tokens[i++]);
        }
        // Only one --batch= directly after the file counts; anywhere else it is read as a command
        // name and fails.
        if (startsWith(command.name, "upload-") && i < tokens.size() && startsWith(tokens[i], "--batch=")) {
            const std::string number = tokens[i++].substr(8);
            char* end = nullptr;
            const long batch = std::strtol(number.c_str(), &end, 10);
            // Rejects an empty number, trailing text (end not at the terminator, e.g. 12x) and
            // values outside 1 to 1000000; on overflow strtol returns LONG_MAX, which the upper
            // bound also rejects.
            if (number.empty() || *end || batch < 1 || batch > 1000000) {
                aError = "--batch needs a number of records from 1 to 1000000, got " + number;
                return false;
            }
            command.batch = static_cast<int>(batch);
        }
        aOptions.commands.push_back(std::move(command));
    }
    return true;
}
