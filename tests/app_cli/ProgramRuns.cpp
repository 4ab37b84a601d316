// The command-line tests' helpers.
#include "tests/app_cli/ProgramRuns.h"

#include "tests/app/support/SpawnedProgram.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace programruns {

using namespace std::chrono_literals;

Ended RunToEnd(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& inputFile) {
    SpawnedProgram run(program, args, env, inputFile);
    // A run that outlasts the limit is recorded as a failure but doesn't stop the test, so callers
    // still get a result to compare.
    EXPECT_TRUE(run.Wait(60s)) << program;
    return {run.Status(), run.Output(), run.Errors()};
}

std::string Reg(const std::vector<std::string>& args) {
    const Ended tool = RunToEnd(CORVEX_REG, args);
    EXPECT_EQ(0, tool.status) << tool.err;
    return tool.out;
}

void Import(const std::string& text) {
    const std::string file = testenv::PathIn("import.reg");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before corvex-reg opens it. Each import overwrites the previous one's file.
    std::ofstream(file, std::ios::trunc) << "Windows Registry Editor Version 5.00\r\n\r\n" << text;
    Reg({"import", file});
}

std::string Both() {
    return Reg({"export", "HKEY_CURRENT_USER\\SOFTWARE"}) +
           Reg({"export", "HKEY_LOCAL_MACHINE\\SOFTWARE"});
}

std::string Dword(unsigned value) {
    // Eight hex digits and the terminating null: 587 becomes "0000024b".
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return hex;
}

std::string ProviderKey(const std::string& providers, const std::string& name,
                        const std::string& server, unsigned port, const std::string& values) {
    // Nothing is escaped here, and values must be whole lines, each with its own \r\n. The blank
    // line at the end closes the key, so several results can be joined into one import.
    return "[" + std::string(providers) + "\\" + name + "]\r\n\"Server\"=\"" + server +
           "\"\r\n\"Port\"=dword:" + Dword(port) + "\r\n" + values + "\r\n";
}

std::string Settings(const std::string& values) {
    return "[" + std::string(kAppKey) + "]\r\n" + values + "\r\n";
}

std::string UserStore() {
    // The variable must be set, since a std::string cannot be built from a null pointer.
    return std::getenv("CORVEX_REGISTRY_USER");
}

std::string MachineStore() {
    return std::getenv("CORVEX_REGISTRY_MACHINE");
}

void RemoveStore(const std::string& file) {
    // Removing a file that does not exist is no error, so a store without journal files is fine.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file + suffix);
}

std::string StoreBytes(const std::string& file) {
    std::string bytes;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // A missing file fails to open and adds no bytes; the journal's files are read too because
        // recent writes may still be only there.
        std::ifstream in(file + suffix, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    return bytes;
}

} // namespace programruns
