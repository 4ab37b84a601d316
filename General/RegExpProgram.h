// The node program of a compiled regular expression, shared by the compiler, the
// matcher and the hint analysis of RegExp. Internal to the regular-expression code.
//
// A program is one block of bytes holding a chain of nodes laid out one after the
// other. Each node is an opcode byte, a 16-bit little-endian link (the distance in
// bytes to the next node, 0 for none; subtracted for BACK, added for every other
// opcode) and, for some opcodes, an operand:
//   ANYOF, ANYBUT, EXACTLY   a zero-terminated byte string right after the header;
//   BRANCH                   the chain of nodes that starts right after the header;
//   STAR, PLUS               the one simple node right after the header.
// The program starts with the first top-level BRANCH at offset 0.
#pragma once

namespace RegExpProgram {

enum Opcode : unsigned char {
    END = 0,     // end of the program: success
    BOL = 1,     // only at the start of the subject
    EOL = 2,     // only at the subject's terminating zero
    ANY = 3,     // any one character but the terminating zero
    ANYOF = 4,   // one character in the operand set
    ANYBUT = 5,  // one character, not the terminating zero, outside the operand set
    BRANCH = 6,  // one alternative; consecutive linked BRANCH nodes form an alternation
    BACK = 7,    // no-op whose link points backwards, closing a loop
    EXACTLY = 8, // the operand literal
    NOTHING = 9, // empty match
    STAR = 10,   // the operand node zero or more times, greedy
    PLUS = 11,   // the operand node one or more times, greedy
    OPEN = 20,   // OPEN+n (n = 1..9) records where group n starts
    CLOSE = 30,  // CLOSE+n (n = 1..9) records where group n ends
};

constexpr int kHeaderSize = 3;         // opcode and link
constexpr int kMaxProgramSize = 32767; // the largest program a 16-bit link can span
constexpr int kMaxGroups = 9;          // parenthesised groups in one pattern
constexpr int kNoNode = -1;            // "no node", for a link of 0

inline unsigned char OpAt(const unsigned char* program, int node) {
    return program[node];
}

// The node that `node` links to, or kNoNode when its link is 0.
inline int NextNode(const unsigned char* program, int node) {
    const int offset = program[node + 1] | (program[node + 2] << 8);
    if (offset == 0)
        return kNoNode;
    return program[node] == BACK ? node - offset : node + offset;
}

// The first operand byte (or the operand node) of `node`.
inline int OperandOf(int node) {
    return node + kHeaderSize;
}

} // namespace RegExpProgram
