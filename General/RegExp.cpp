// The regular-expression object: compiles through RegExpCompiler, works out the hints
// that spare the matcher hopeless tries, and picks the start positions for
// RegExpMatcher.
#include "General/RegExp.h"

#include "General/RegExpCompiler.h"
#include "General/RegExpMatcher.h"
#include "General/RegExpProgram.h"

#include <climits>
#include <cstring>
#include <new>

using namespace RegExpProgram;

RegExp::RegExp() {
    ClearPositions();
}

RegExp::~RegExp() = default;

void RegExp::Reset() {
    m_compiled = false;
    m_program.reset();
    m_programSize = 0;
    m_startChar = 0;
    m_anchored = false;
    m_required = -1;
    m_requiredLength = 0;
    ClearPositions();
}

void RegExp::ClearPositions() {
    for (int i = 0; i < kSlots; ++i) {
        m_starts[i] = -1;
        m_ends[i] = -1;
    }
}

bool RegExp::Compile(const char* pattern) {
    Reset();
    RegExpCompiler compiler;
    std::unique_ptr<unsigned char[]> program;
    int size = 0;
    unsigned flags = 0;
    if (!compiler.Compile(pattern, program, size, flags))
        return false;
    m_program = std::move(program);
    m_programSize = size;

    // Hints, only for a pattern with one top-level alternative: the node it starts
    // with gives the start byte or the anchoring; and when it starts with a
    // repetition (so there is no start byte), the longest literal on its main chain,
    // the later one on a tie, must occur in every subject that matches.
    const unsigned char* code = m_program.get();
    const int after = NextNode(code, 0);
    if (after != kNoNode && OpAt(code, after) == END) {
        int scan = OperandOf(0);
        if (OpAt(code, scan) == EXACTLY)
            m_startChar = code[OperandOf(scan)];
        else if (OpAt(code, scan) == BOL)
            m_anchored = true;
        if (flags & RegExpCompiler::StartsWithRepeat) {
            for (; scan != kNoNode; scan = NextNode(code, scan)) {
                if (OpAt(code, scan) != EXACTLY)
                    continue;
                const int length = static_cast<int>(
                    std::strlen(reinterpret_cast<const char*>(code) + OperandOf(scan)));
                if (length >= m_requiredLength) {
                    m_required = OperandOf(scan);
                    m_requiredLength = length;
                }
            }
        }
    }
    m_compiled = true;
    return true;
}

int RegExp::Match(const char* subject) {
    ClearPositions();
    if (subject == nullptr || !m_compiled)
        return -1;
    const std::size_t length = std::strlen(subject);
    if (length >= static_cast<std::size_t>(INT_MAX))
        return -1; // offsets would not fit the result
    if (m_requiredLength > 0 &&
        std::strstr(subject, reinterpret_cast<const char*>(m_program.get()) + m_required) ==
            nullptr)
        return -1;

    const unsigned char* text = reinterpret_cast<const unsigned char*>(subject);
    const int end = static_cast<int>(length);
    try {
        RegExpMatcher matcher(m_program.get(), m_programSize, text, end);
        if (m_anchored)
            return matcher.Try(0, m_starts, m_ends) ? 0 : -1;
        for (int pos = 0; pos <= end; ++pos) {
            // With a start byte only its occurrences can begin a match.
            if (m_startChar != 0 && text[pos] != m_startChar)
                continue;
            if (matcher.Try(pos, m_starts, m_ends))
                return pos;
        }
    } catch (const std::bad_alloc&) {
        ClearPositions();
    }
    return -1;
}

int RegExp::GroupStart(int n) const {
    return n >= 0 && n < kSlots ? m_starts[n] : -1;
}

int RegExp::GroupEnd(int n) const {
    return n >= 0 && n < kSlots ? m_ends[n] : -1;
}
