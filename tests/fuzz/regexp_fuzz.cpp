// Fuzz target for the regular expressions: compiles arbitrary bytes as a pattern and
// matches arbitrary bytes against it. The input is the pattern, a zero byte, then the
// subject (up to a further zero byte, if any); an input without a zero byte is used as
// both pattern and subject. Besides the sanitizers' checks it verifies what every
// caller relies on: a failed compile matches nothing, and a match lies inside the
// subject with consistent group positions.
#include "General/RegExp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const std::size_t split = zero ? static_cast<const std::uint8_t*>(zero) - data : size;
    // std::string keeps its own terminating zero; c_str() stops at the first zero.
    const std::string pattern(bytes, split);
    const std::string subject =
        zero ? std::string(bytes + split + 1, size - split - 1) : std::string(bytes, size);
    const int length = static_cast<int>(std::strlen(subject.c_str()));

    RegExp re;
    const bool compiled = re.Compile(pattern.c_str());
    Check(compiled == re.IsCompiled());
    const int offset = re.Match(subject.c_str());
    if (!compiled) {
        Check(offset == -1);
        return 0;
    }
    Check(offset >= -1 && offset <= length);
    if (offset < 0) {
        Check(re.GroupStart(0) == -1 && re.GroupEnd(0) == -1);
        return 0;
    }
    Check(re.GroupStart(0) == offset);
    Check(re.GroupEnd(0) >= offset && re.GroupEnd(0) <= length);
    for (int n = 1; n < 10; ++n) {
        const int start = re.GroupStart(n);
        const int end = re.GroupEnd(n);
        Check((start == -1) == (end == -1));
        Check(start == -1 || (start >= offset && start <= length));
        Check(end == -1 || (end >= start && end <= re.GroupEnd(0)));
    }

    // The same match found again from its own start: nothing before it matches, and
    // the hints must not hide it.
    Check(re.Match(subject.c_str() + offset) == 0 || pattern.find('^') != std::string::npos);
    return 0;
}
