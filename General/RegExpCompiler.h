// The pattern compiler of RegExp: a recursive-descent parser run twice over the
// pattern, first counting the bytes of the node program (RegExpProgram.h), then,
// into a block of exactly that size, emitting the nodes and patching their links.
// Internal to the regular-expression code; one compiler object serves one call.
#pragma once

#include <memory>

class RegExpCompiler {
public:
    // Flags of a parsed part of the pattern.
    enum Flag : unsigned {
        HasWidth = 1,         // cannot match the empty string
        Simple = 2,           // matches exactly one character
        StartsWithRepeat = 4, // begins with a `*` or `+` repetition
    };

    // Compiles the zero-terminated `pattern`. On success `program` holds the new
    // program (`size` bytes, at most RegExpProgram::kMaxProgramSize), `flags` the
    // top-level flags, and the result is true. On a syntax error, a program too large
    // for its 16-bit links or an allocation failure the result is false and the
    // three outputs are left as they were.
    bool Compile(const char* pattern, std::unique_ptr<unsigned char[]>& program, int& size,
                 unsigned& flags);

private:
    bool ParsePass(const char* pattern, unsigned& flags);
    bool ParseExpression(bool group, int& first, unsigned& flags);
    bool ParseBranch(int& first, unsigned& flags);
    bool ParsePiece(int& first, unsigned& flags);
    bool ParseAtom(int& first, unsigned& flags);
    bool ParseSet(int& first);

    int EmitNode(unsigned char op);
    void EmitByte(unsigned char byte);
    void InsertNode(unsigned char op, int operand);
    void LinkTail(int chain, int target);
    void LinkOperandTail(int branch, int target);
    bool TooLarge() const;

    const unsigned char* m_parse = nullptr; // next pattern byte to read
    int m_nextGroup = 1;                    // number of the next parenthesised group
    bool m_emitting = false;                // false: counting pass; true: emitting pass
    long m_size = 0;                        // counting pass: program bytes counted so far
    unsigned char* m_code = nullptr;        // emitting pass: the program being written
    int m_capacity = 0;                     // emitting pass: bytes allocated for it
    int m_emit = 0;                         // emitting pass: next byte to write
    bool m_overrun = false;                 // emitting pass wanted more than was counted
};
