// corvex-reg: the command line of the store. See Usage() for the commands.
#include "General/KyVersionInfo.h"
#include "tools/corvex-reg/StoreCommands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Shown on standard output for the help words, while Misuse only points to it from standard error.
// Of the exit codes it promises, 2 comes from Misuse and 1 from the storecmd functions, whose
// results main returns unchanged. The argument counts tested in main have to stay in step with the
// forms listed here.
const char kUsage[] =
    "Usage: corvex-reg COMMAND ...\n"
    "Reads and writes Corvex's settings and providers.\n"
    "\n"
    "Commands:\n"
    "  query KEY                      show the values of KEY and the names of its subkeys\n"
    "  add KEY NAME --dword NUMBER    set a 32-bit number (decimal, or hex as 0x...)\n"
    "  add KEY NAME --sz TEXT         set a text\n"
    "  delete KEY [NAME]              delete the value NAME, or the key (which must have\n"
    "                                 no subkeys)\n"
    "  export KEY                     write KEY and everything below it to standard output\n"
    "  import FILE                    apply a file written by export (\"-\": standard input);\n"
    "                                 [-KEY] deletes a key tree, \"NAME\"=- a value\n"
    "  --help                         show this text\n"
    "  --version                      show the version\n"
    "\n"
    "KEY is HKEY_CURRENT_USER\\path (HKCU\\path), this user's store, or\n"
    "HKEY_LOCAL_MACHINE\\path (HKLM\\path), the machine-wide store that only root may\n"
    "change. Key and value names ignore letter case. The stores are the files named\n"
    "by CORVEX_REGISTRY_USER and CORVEX_REGISTRY_MACHINE, by default\n"
    "~/.config/corvex/registry.db and /var/lib/corvex/registry.db.\n"
    "\n"
    "Exit status: 0 done, 1 the store or the file refused, 2 wrong usage.\n";

// "corvex-reg (Corvex 1.1)" and the copyright line, from the tool's own version
// block, which is the program's.
int PrintVersion() {
    std::fputs(FormatVersionText("/proc/self/exe", "corvex-reg", true).c_str(), stdout);
    return 0;
}

// Returns 2 so that scripts can tell a mistyped command line from a refusal by the store, which is
// 1.
int Misuse(const std::string& what) {
    std::fprintf(stderr, "corvex-reg: %s\nTry 'corvex-reg --help'.\n", what.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Misuse("no command given");
    const std::string command = argv[1];
    // Counts the words after the command. For "add KEY NAME --dword 5" argc is 6 and args is 4,
    // with the option in arg[2] and the number in arg[3]. Each branch tests args before it indexes
    // arg.
    const int args = argc - 2;
    char** arg = argv + 2;
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version")
        return PrintVersion();
    if (command == "query" && args == 1)
        return storecmd::Query(arg[0], stdout);
    // The option is accepted only in third place. Anything else there, or another count, falls
    // through to the "wrong arguments" message below.
    if (command == "add" && args == 4 && std::strcmp(arg[2], "--dword") == 0)
        return storecmd::AddDword(arg[0], arg[1], arg[3]);
    if (command == "add" && args == 4 && std::strcmp(arg[2], "--sz") == 0)
        return storecmd::AddText(arg[0], arg[1], arg[3]);
    if (command == "delete" && (args == 1 || args == 2)) {
        // The count decides what is deleted, not the text: a NAME that is given but empty still
        // passes a pointer and so asks for a value, while a missing one passes nullptr and asks
        // for the key. The local string lives until Delete returns.
        const std::string name = args == 2 ? arg[1] : "";
        return storecmd::Delete(arg[0], args == 2 ? &name : nullptr);
    }
    if (command == "export" && args == 1)
        return storecmd::Export(arg[0], stdout);
    if (command == "import" && args == 1)
        return storecmd::Import(arg[0]);
    // A known command gets here only when its count or option matched no branch above, which
    // allows a more exact message than for an unknown word.
    if (command == "query" || command == "add" || command == "delete" || command == "export" ||
        command == "import")
        return Misuse("wrong arguments for " + command);
    return Misuse("unknown command \"" + command + "\"");
}
