// The backtracking matcher of RegExp: runs a node program (RegExpProgram.h) over one
// subject. Internal to the regular-expression code; one matcher serves one Match call
// and may try any number of start positions.
//
// Alternatives are tried in order and repetitions greedily, exactly as a recursive
// walk of the program would, but the choice points live on a heap stack instead of
// the machine stack, so no pattern or subject can exhaust the thread's stack. A
// choice point (an alternation or a STAR/PLUS at a position) that has failed once is
// remembered for the rest of the call and not explored again: whether the rest of the
// program succeeds from a node at a position depends on nothing else, so this changes
// no result and keeps the work polynomial in program and subject size.
#pragma once

#include <cstdint>
#include <vector>

class RegExpMatcher {
public:
    static constexpr int kSlots = 10; // slot 0: the whole match; 1 to 9: the groups

    // `subject` is `length` bytes followed by its terminating zero. The matcher keeps
    // the pointers; program and subject must outlive it.
    RegExpMatcher(const unsigned char* program, int programSize, const unsigned char* subject,
                  int length);

    // Runs the program with the input at offset `start` (0 to length). On success the
    // result is true and `starts`/`ends` hold the offsets of the match (slot 0) and of
    // each group it went through (-1 for the others); on failure they are all -1.
    // Throws std::bad_alloc when the backtracking stack cannot grow.
    bool Try(int start, int starts[kSlots], int ends[kSlots]);

private:
    struct Frame {
        enum Kind : unsigned char {
            Alternative, // try the BRANCH `node` at `pos`
            Repeat,      // try the STAR/PLUS `node` from `pos` with `count` repeats or fewer
            Restore,     // put `pos` back into slot `node` (0-9 starts, 10-19 ends)
            Failed,      // everything from choice `node` at `pos` failed: remember it
        } kind;
        int node;
        int pos;
        int count;
    };

    bool Walk(int& node, int& pos, int* starts, int* ends);
    bool Backtrack(int& node, int& pos, int* starts, int* ends);
    bool ResumeRepeat(Frame& frame, int& node, int& pos);
    int CountRepeats(int operand, int pos) const;
    bool InSet(int node, unsigned char c) const;
    bool KnownFailed(int node, int pos) const;
    void RememberFailed(int node, int pos);

    const unsigned char* m_program;      // the compiled program
    int m_programSize;                   // its size in bytes
    const unsigned char* m_subject;      // the subject, zero-terminated
    int m_length;                        // subject bytes before the terminating zero
    std::vector<Frame> m_stack;          // pending choices and capture undos of the current try
    std::vector<std::uint64_t> m_failed; // one bit per (choice node, position); empty until needed
    bool m_noMemo = false;               // the failure table would be too large for this subject
};
