#pragma once
// The command-line parser of the host programs (moxhost, its proxy sub-command, bundletool):
// one table of options per program, parsed with getopt_long, and the option lines of --help
// printed from the same table, so that what a program accepts and what its help says never
// drift apart. Long options take their value as "--name VALUE" or "--name=VALUE".
//
// Every program answers --help and --version itself (exit status 0); a bad command line is
// told as "<program>: <what is wrong> (see <program> --help)" on stderr with exit status 2.

#include <functional>
#include <string>
#include <vector>

namespace hostcli {

// Exit status of a bad command line, the same in every host program.
constexpr int kExitUsage = 2;

struct Option {
    const char* name;       // the long name without "--"
    char shortName;         // a one-letter form, or 0
    const char* valueName;  // the value's placeholder in the help ("DIR"), nullptr: a flag
    const char* help;       // one or more lines of text ("\n" between them)
    // Takes the value (nullptr for a flag); false with *why set when the value is refused.
    std::function<bool(const char* value, std::string* why)> apply;
};

// What parse found besides the options.
struct CommandLine {
    std::vector<std::string> operands;  // arguments that are no options, in order
    bool help = false;                  // --help or -h was given
    bool version = false;               // --version was given
};

// Parses argv[1..argc-1] against options (--help, -h and --version are always known).
// False with *why set at the first unknown option, missing or refused value; options after
// it are not applied.
bool parse(int argc, char** argv, const std::vector<Option>& options, CommandLine& line,
           std::string* why);

// The option lines for --help: "  --name VALUE" and the help text beside it, aligned, with
// --help and --version at the end.
std::string optionsHelp(const std::vector<Option>& options);

// "<program> <version>" as --version prints it (with a line feed).
std::string versionText(const char* program);

// The start of a program that takes options and no operands: parses the line and answers
// --help (printHelp) and --version ("<versionName> <version>") itself. True when the options
// were applied and the program goes on; false when it is done, with *status 0 after help or
// version, or kExitUsage after a bad line or an operand was told on stderr as usageError does.
bool parseOptionsOnly(int argc, char** argv, const std::vector<Option>& options,
                      const char* program, const char* versionName,
                      const std::function<void()>& printHelp, int* status);

// Prints "<program>: <why> (see <helpCommand> --help)" on stderr; returns kExitUsage.
int usageError(const char* program, const std::string& why, const char* helpCommand = nullptr);

}  // namespace hostcli
