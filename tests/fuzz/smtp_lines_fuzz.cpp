// Fuzz target for the editing of a server's EHLO reply, which the relay does on
// bytes straight from the network before the mail program sees them. The input
// is the keyword, a zero byte, then the reply; an input without a zero byte is
// a reply, edited for "STARTTLS". Every edit in kEdits is checked for what every
// edit must keep (the reply's code and first line, the same result when applied
// again, nothing that was not in the reply) and for its own promise.
#include "relay/SmtpLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The lines of text, each with its LF; a last line without one as it is.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// Whether line is original, or original with its continuation mark ("250-")
// turned into the last line's ("250 ").
bool SameLine(const std::string& line, const std::string& original) {
    if (line == original)
        return true;
    std::string marked = original;
    if (marked.size() >= 4 && marked[3] == '-')
        marked[3] = ' ';
    return line == marked;
}

// Every line of edited is a line of reply, in the reply's order.
bool LinesTakenInOrder(const std::string& reply, const std::string& edited) {
    const std::vector<std::string> from = Lines(reply);
    std::size_t at = 0;
    for (const std::string& line : Lines(edited)) {
        while (at < from.size() && !SameLine(line, from[at]))
            ++at;
        if (at == from.size())
            return false;
        ++at;
    }
    return true;
}

void CheckWithoutExtension(const std::string& reply, const std::string& keyword,
                           const std::string& edited) {
    Check(!OffersExtension(edited, keyword));
    Check(LinesTakenInOrder(reply, edited));
    Check(edited.size() <= reply.size());
}

// One edit of an EHLO reply and its own check (reply, keyword, edited).
struct Edit {
    std::string (*apply)(const std::string& reply, const std::string& keyword);
    void (*check)(const std::string& reply, const std::string& keyword, const std::string& edited);
};

// A new edit of the EHLO reply is one more line here.
const Edit kEdits[] = {
    {&WithoutExtension, &CheckWithoutExtension},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const std::size_t split = zero ? static_cast<const std::uint8_t*>(zero) - data : size;
    const std::string keyword = zero ? std::string(bytes, split) : std::string("STARTTLS");
    const std::string reply =
        zero ? std::string(bytes + split + 1, size - split - 1) : std::string(bytes, size);

    const std::vector<std::string> lines = Lines(reply);
    for (const Edit& edit : kEdits) {
        const std::string edited = edit.apply(reply, keyword);
        Check(ReplyCode(edited) == ReplyCode(reply));
        if (!lines.empty()) {
            const std::vector<std::string> editedLines = Lines(edited);
            Check(!editedLines.empty() && SameLine(editedLines.front(), lines.front()));
        }
        Check(edit.apply(edited, keyword) == edited);
        edit.check(reply, keyword, edited);
    }
    // The readers of a command line never fail, whatever the bytes.
    const std::string verb = CommandVerb(reply);
    const std::string argument = CommandArgument(reply);
    Check(verb.size() + argument.size() <= reply.size());
    return 0;
}
