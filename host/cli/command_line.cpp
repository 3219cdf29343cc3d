/*
 * Parses command lines for the host tools from a table of options. parse() translates the table
 * for getopt_long, calls an option's apply function as soon as that option is met, and gathers the
 * remaining words as operands. optionsHelp() builds the help text from the same kind of table,
 * with --help and --version added to both. parseOptionsOnly() wraps parse() for programs without
 * operands and settles their exit status.
 */
#include "host/cli/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#ifndef MOX_VERSION
// Used when the build defines no version.
#define MOX_VERSION "0"
#endif

namespace hostcli {
namespace {

// getopt_long's value for --version (no character stands for it).
constexpr int kVersion = 0x100;
// Options of the table are told apart by their index above this.
constexpr int kTableBase = 0x200;
// Where the help text starts in an option line.
constexpr size_t kHelpColumn = 28;

// Gives, for example, "  -o, --output FILE"; the short form and the value name are left out when
// the option has none.
std::string optionLabel(const Option& option) {
    std::string label = "  ";
    if (option.shortName != 0) {
        label += std::string("-") + option.shortName + ", ";
    }
    label += std::string("--") + option.name;
    if (option.valueName != nullptr) {
        label += std::string(" ") + option.valueName;
    }
    return label;
}

}  // namespace

// On failure returns false with the reason in why, which must not be null. Options before the
// faulty one have already been applied by then. getopt_long may reorder argv, moving operands
// behind the options.
bool parse(int argc, char** argv, const std::vector<Option>& options, CommandLine& line,
           std::string* why) {
    std::vector<option> longOptions;
    // ':' first: a missing value is told apart from an unknown option.
    std::string shortOptions = ":h";
    for (size_t i = 0; i < options.size(); ++i) {
        const int hasValue = options[i].valueName != nullptr ? required_argument : no_argument;
        // The entry at index 2 returns 0x202, clear of both the short option characters and
        // kVersion.
        longOptions.push_back(
            {options[i].name, hasValue, nullptr, kTableBase + static_cast<int>(i)});
        if (options[i].shortName != 0) {
            shortOptions += options[i].shortName;
            if (hasValue == required_argument) {
                shortOptions += ':';
            }
        }
    }
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    longOptions.push_back({"version", no_argument, nullptr, kVersion});
    // getopt_long finds the end of the array by this zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Silences getopt's own messages, since the reason goes back through why.
    opterr = 0;
    optind = 0;  // start afresh (glibc), also when a program parses twice
    for (;;) {
        int index = -1;
        const int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &index);
        if (code == -1) {
            break;
        }
        // After a long option optind is already past it, so the word just read is one back. The
        // bounds test gives an empty text instead of reading outside argv.
        const char* asGiven = optind - 1 < argc && optind >= 1 ? argv[optind - 1] : "";
        if (code == 'h') {
            line.help = true;
        } else if (code == kVersion) {
            line.version = true;
        } else if (code == '?') {
            *why = optopt != 0
                       ? std::string("unknown option \"-") + static_cast<char>(optopt) + "\""
                       : std::string("unknown option \"") + asGiven + "\"";
            return false;
        } else if (code == ':') {
            *why = std::string("\"") + asGiven + "\" needs a value";
            return false;
        } else {
            // A long option leads straight to its table index, while a short one returns its
            // letter and has to be looked up.
            const Option* chosen = nullptr;
            if (code >= kTableBase) {
                chosen = &options[static_cast<size_t>(code - kTableBase)];
            } else {
                for (const Option& o : options) {
                    if (o.shortName == code) {
                        chosen = &o;
                    }
                }
            }
            if (chosen == nullptr) {
                *why = std::string("unknown option \"") + asGiven + "\"";
                return false;
            }
            std::string refused;
            // An entry without an apply function is accepted and has no effect. A flag gets a null
            // value; an option that refuses its value ends the parse with its own reason after the
            // option's name.
            if (chosen->apply &&
                !chosen->apply(chosen->valueName != nullptr ? optarg : nullptr, &refused)) {
                *why = std::string("--") + chosen->name + ": " + refused;
                return false;
            }
        }
    }
    // What getopt_long left from optind on are operands, including whatever followed "--".
    for (int i = optind; i < argc; ++i) {
        line.operands.push_back(argv[i]);
    }
    return true;
}

std::string optionsHelp(const std::vector<Option>& options) {
    std::vector<Option> all = options;
    all.push_back({"help", 'h', nullptr, "this text", {}});
    all.push_back({"version", 0, nullptr, "the program's version", {}});
    std::string text;
    for (const Option& option : all) {
        std::string label = optionLabel(option);
        const char* help = option.help != nullptr ? option.help : "";
        bool first = true;
        // Runs once per line of the help text, so an empty or null help still prints its label.
        while (true) {
            const char* end = std::strchr(help, '\n');
            const std::string part(
                help, end != nullptr ? static_cast<size_t>(end - help) : std::strlen(help));
            if (first) {
                // A label of 27 characters still fits, with one space before the help. From 28 on
                // it takes a line of its own, which also keeps the subtraction below from wrapping
                // around.
                if (label.size() + 1 > kHelpColumn) {
                    text += label + "\n" + std::string(kHelpColumn, ' ');
                } else {
                    text += label + std::string(kHelpColumn - label.size(), ' ');
                }
                first = false;
            } else {
                text += std::string(kHelpColumn, ' ');
            }
            text += part + "\n";
            if (end == nullptr) {
                break;
            }
            help = end + 1;
        }
    }
    return text;
}

std::string versionText(const char* program) {
    return std::string(program) + " " + MOX_VERSION + "\n";
}

// Returns the exit status as well as printing, so a caller can end with "return usageError(...)".
int usageError(const char* program, const std::string& why, const char* helpCommand) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program, why.c_str(),
                 helpCommand != nullptr ? helpCommand : program);
    return kExitUsage;
}

// True means the program should go on, and status is then left untouched. False means it should
// exit with the value in status: 0 after help or version, the usage status after an error.
bool parseOptionsOnly(int argc, char** argv, const std::vector<Option>& options,
                      const char* program, const char* versionName,
                      const std::function<void()>& printHelp, int* status) {
    CommandLine line;
    std::string why;
    if (!parse(argc, argv, options, line, &why)) {
        *status = usageError(program, why);
        return false;
    }
    // Reached only when the whole line parsed, so "--help" followed by an unknown option is still
    // an error. With both flags given, help wins.
    if (line.help || line.version) {
        if (line.help) {
            printHelp();
        } else {
            std::fputs(versionText(versionName).c_str(), stdout);
        }
        *status = 0;
        return false;
    }
    if (!line.operands.empty()) {
        *status = usageError(program, "unexpected argument \"" + line.operands[0] + "\"");
        return false;
    }
    return true;
}

}  // namespace hostcli
