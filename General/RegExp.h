// Regular expressions for the field checks of the provider dialog and the domain
// rule of provider auto-selection: Compile a pattern, then Match a subject to get the
// offset of the leftmost match or -1.
//
// Syntax, over plain bytes and case-sensitive: `.` any character; `[...]` a set and
// `[^...]` its complement (inside, every byte is literal except a leading `^`, and a
// `-` between two bytes making a range; a `]` or `-` first, or `-` last, is a member);
// `^` start and `$` end of the subject wherever they stand; `\c` the byte c itself;
// `(...)` a group (at most nine); `|` alternatives, tried in order; `*`, `+`, `?`
// greedy repetition of the atom before them (`*` and `+` only on an atom that cannot
// match empty). Every other byte stands for itself.
//
// Resource bounds. A pattern is refused (Compile fails) when its node program would
// exceed 32,767 bytes, the reach of the program's 16-bit links, or when it has more
// than nine groups; parenthesis nesting, and with it the compiler's recursion, is
// therefore at most nine levels deep. Matching does not recurse: its backtracking
// state is on the heap (a few entries per program node per subject byte at most), so
// no subject or pattern size can exhaust the stack. Each choice point is explored at
// most once per subject position, so a match takes time polynomial in pattern and
// subject size (guaranteed while program bytes / 3 times subject bytes stays under
// 2^27, far beyond any host name or field value; beyond that it stays correct).
//
// One object must not be used by two threads at once; separate objects may.
#pragma once

#include <memory>

class RegExp {
public:
    RegExp();
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    // Compiles the zero-terminated `pattern`. On success the new program replaces any
    // earlier one and the result is true. On failure (null pattern, syntax error,
    // pattern beyond the bounds above, out of memory) the result is false and the
    // object is left without a program, so Match gives -1.
    bool Compile(const char* pattern);

    // The offset of the leftmost match in the zero-terminated `subject`, or -1 when
    // there is none, `subject` is null, no program is compiled or the subject is too
    // long for an int offset. Reads the subject only up to its terminating zero.
    int Match(const char* subject);

    bool IsCompiled() const { return m_compiled; }

    // Offsets of the last successful Match: group 0 is the whole match, 1 to 9 the
    // parenthesised groups (each at its last pass through it). -1 for a group the
    // match did not go through, for n outside 0 to 9 and after a failed Match.
    int GroupStart(int n) const;
    int GroupEnd(int n) const;

private:
    static constexpr int kSlots = 10;

    void Reset();
    void ClearPositions();

    bool m_compiled = false;                    // a program is ready to match
    std::unique_ptr<unsigned char[]> m_program; // the node program, absent until compiled
    int m_programSize = 0;                      // its size in bytes
    unsigned char m_startChar = 0;              // every match begins with this byte; 0: no hint
    bool m_anchored = false;                    // matches can only begin at offset 0
    int m_required = -1;                        // program offset of a literal every match holds
    int m_requiredLength = 0;                   // its length; 0: no such literal
    int m_starts[kSlots];                       // start offset per group of the last match
    int m_ends[kSlots];                         // end offset per group of the last match
};
