// The command-line tests' helpers: a program run to its end, the store filled
// through corvex-reg in its export format, and the store files themselves.
#pragma once

#include <string>
#include <vector>

namespace programruns {

inline constexpr const char* kAppKey = "HKEY_CURRENT_USER\\SOFTWARE\\Halvane Software\\Corvex";
inline constexpr const char* kUserProviders =
    "HKEY_CURRENT_USER\\SOFTWARE\\Halvane Software\\Corvex\\Providers";
inline constexpr const char* kSharedProviders =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Software\\Corvex\\Providers";

struct Ended {
    int status = -1;
    std::string out, err;
};

// Runs program to its end (a failure after a minute), standard input from
// inputFile when given.
Ended RunToEnd(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}, const std::string& inputFile = {});

// corvex-reg with args, which must succeed; its standard output.
std::string Reg(const std::vector<std::string>& args);
// Imports text in the store's export format.
void Import(const std::string& text);
// Both stores, exported.
std::string Both();

std::string Dword(unsigned value);
// A provider key: its server and port, then further values as given.
std::string ProviderKey(const std::string& providers, const std::string& name,
                        const std::string& server, unsigned port, const std::string& values = "");
// The application key with values.
std::string Settings(const std::string& values);

std::string UserStore();
std::string MachineStore();
// Removes a store file with the files its journal keeps beside it.
void RemoveStore(const std::string& file);
// A store file and its journal's files, as bytes.
std::string StoreBytes(const std::string& file);

} // namespace programruns
