// Compiling a pattern into the node program. The same parser runs in a counting pass
// (nothing is written, only sizes add up) and an emitting pass; every helper that
// touches the program is a no-op while counting. Parser recursion only goes one
// level deeper per open parenthesis, and at most nine groups are accepted, so the
// recursion depth is bounded whatever the pattern.
#include "General/RegExpCompiler.h"

#include "General/RegExpProgram.h"

#include <cstring>
#include <new>

using namespace RegExpProgram;

namespace {

bool IsMeta(unsigned char c) {
    return c == '^' || c == '$' || c == '.' || c == '[' || c == '(' || c == ')' || c == '|' ||
           c == '?' || c == '+' || c == '*' || c == '\\';
}

bool IsQuantifier(unsigned char c) {
    return c == '*' || c == '+' || c == '?';
}

} // namespace

bool RegExpCompiler::Compile(const char* pattern, std::unique_ptr<unsigned char[]>& program,
                             int& size, unsigned& flags) {
    if (pattern == nullptr)
        return false;

    m_emitting = false;
    m_size = 0;
    unsigned counted = 0;
    if (!ParsePass(pattern, counted) || TooLarge())
        return false;

    const int total = static_cast<int>(m_size);
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[total]());
    if (!block)
        return false;

    m_emitting = true;
    m_code = block.get();
    m_capacity = total;
    m_emit = 0;
    m_overrun = false;
    unsigned emitted = 0;
    const bool parsed = ParsePass(pattern, emitted);
    m_code = nullptr;
    // Both passes read the same pattern, so they cannot disagree; refuse rather than
    // hand out a half-written program if they ever do.
    if (!parsed || m_overrun || m_emit != total)
        return false;

    program = std::move(block);
    size = total;
    flags = emitted;
    return true;
}

bool RegExpCompiler::ParsePass(const char* pattern, unsigned& flags) {
    m_parse = reinterpret_cast<const unsigned char*>(pattern);
    m_nextGroup = 1;
    int first = kNoNode;
    return ParseExpression(false, first, flags);
}

bool RegExpCompiler::TooLarge() const {
    return !m_emitting && m_size > kMaxProgramSize;
}

// Expression: branches separated by `|`, each headed by a BRANCH node, ended by
// CLOSE+n inside a group or by END at the top level. `first` is the OPEN node of a
// group, else the first BRANCH.
bool RegExpCompiler::ParseExpression(bool group, int& first, unsigned& flags) {
    int groupNumber = 0;
    first = kNoNode;
    if (group) {
        if (m_nextGroup > kMaxGroups)
            return false;
        groupNumber = m_nextGroup++;
        first = EmitNode(static_cast<unsigned char>(OPEN + groupNumber));
    }

    flags = HasWidth;
    int previous = first; // where the next BRANCH gets linked from
    for (;;) {
        int branch = kNoNode;
        unsigned branchFlags = 0;
        if (!ParseBranch(branch, branchFlags))
            return false;
        if (previous == kNoNode)
            first = branch;
        else
            LinkTail(previous, branch);
        previous = branch;
        if (!(branchFlags & HasWidth))
            flags &= ~HasWidth;
        flags |= branchFlags & StartsWithRepeat;
        if (*m_parse != '|')
            break;
        ++m_parse;
    }

    const int ender = EmitNode(static_cast<unsigned char>(group ? CLOSE + groupNumber : END));
    LinkTail(first, ender);
    if (m_emitting) {
        for (int node = first; node != kNoNode && node != ender; node = NextNode(m_code, node))
            LinkOperandTail(node, ender);
    }

    if (group) {
        if (*m_parse != ')')
            return false; // unclosed group
        ++m_parse;
    } else if (*m_parse != '\0') {
        return false; // a `)` without its `(`
    }
    return true;
}

// Branch: a BRANCH node followed by its pieces, each linked to the next; an empty
// branch holds a single NOTHING.
bool RegExpCompiler::ParseBranch(int& first, unsigned& flags) {
    first = EmitNode(BRANCH);
    flags = 0;
    int previous = kNoNode;
    bool any = false;
    while (*m_parse != '\0' && *m_parse != '|' && *m_parse != ')') {
        if (TooLarge())
            return false; // no need to read the rest of a pattern that cannot be stored
        int piece = kNoNode;
        unsigned pieceFlags = 0;
        if (!ParsePiece(piece, pieceFlags))
            return false;
        flags |= pieceFlags & HasWidth;
        if (!any)
            flags |= pieceFlags & StartsWithRepeat;
        else
            LinkTail(previous, piece);
        previous = piece;
        any = true;
    }
    if (!any)
        EmitNode(NOTHING);
    return true;
}

// Piece: an atom with an optional `*`, `+` or `?`.
bool RegExpCompiler::ParsePiece(int& first, unsigned& flags) {
    int atom = kNoNode;
    unsigned atomFlags = 0;
    if (!ParseAtom(atom, atomFlags))
        return false;
    first = atom;
    const unsigned char op = *m_parse;
    if (!IsQuantifier(op)) {
        flags = atomFlags;
        return true;
    }
    // A loop around something that can match empty would never end.
    if (!(atomFlags & HasWidth) && op != '?')
        return false;
    ++m_parse;

    const bool simple = (atomFlags & Simple) != 0;
    if (op == '*') {
        flags = StartsWithRepeat;
        if (simple) {
            InsertNode(STAR, atom);
        } else {
            // BRANCH(x, BACK to that BRANCH) or BRANCH(NOTHING)
            InsertNode(BRANCH, atom);
            LinkOperandTail(atom, EmitNode(BACK));
            LinkOperandTail(atom, atom);
            LinkTail(atom, EmitNode(BRANCH));
            LinkTail(atom, EmitNode(NOTHING));
        }
    } else if (op == '+') {
        flags = HasWidth | StartsWithRepeat;
        if (simple) {
            InsertNode(PLUS, atom);
        } else {
            // x, then BRANCH(BACK to x) or BRANCH(NOTHING)
            const int again = EmitNode(BRANCH);
            LinkTail(atom, again);
            LinkTail(EmitNode(BACK), atom);
            LinkTail(again, EmitNode(BRANCH));
            LinkTail(atom, EmitNode(NOTHING));
        }
    } else {
        flags = 0;
        // BRANCH(x) or BRANCH(NOTHING); both continue at that NOTHING
        InsertNode(BRANCH, atom);
        LinkTail(atom, EmitNode(BRANCH));
        const int nothing = EmitNode(NOTHING);
        LinkTail(atom, nothing);
        LinkOperandTail(atom, nothing);
    }

    if (IsQuantifier(*m_parse))
        return false; // two quantifiers in a row
    return true;
}

bool RegExpCompiler::ParseAtom(int& first, unsigned& flags) {
    flags = 0;
    const unsigned char c = *m_parse;
    switch (c) {
    case '\0':
    case '|':
    case ')':
    case '*':
    case '+':
    case '?':
        return false; // nothing to match or nothing to repeat
    case '^':
        ++m_parse;
        first = EmitNode(BOL);
        return true;
    case '$':
        ++m_parse;
        first = EmitNode(EOL);
        return true;
    case '.':
        ++m_parse;
        first = EmitNode(ANY);
        flags = HasWidth | Simple;
        return true;
    case '(': {
        ++m_parse;
        unsigned groupFlags = 0;
        if (!ParseExpression(true, first, groupFlags))
            return false;
        flags = groupFlags & (HasWidth | StartsWithRepeat);
        return true;
    }
    case '[':
        ++m_parse;
        if (!ParseSet(first))
            return false;
        flags = HasWidth | Simple;
        return true;
    case '\\':
        ++m_parse;
        if (*m_parse == '\0')
            return false; // nothing to escape
        first = EmitNode(EXACTLY);
        EmitByte(*m_parse++);
        EmitByte(0);
        flags = HasWidth | Simple;
        return true;
    default: {
        // The longest run of ordinary characters, less its last one when a quantifier
        // follows, so that the quantifier applies to that character alone.
        std::size_t length = 1;
        while (m_parse[length] != '\0' && !IsMeta(m_parse[length]))
            ++length;
        if (length > 1 && IsQuantifier(m_parse[length]))
            --length;
        first = EmitNode(EXACTLY);
        for (std::size_t i = 0; i < length; ++i)
            EmitByte(m_parse[i]);
        EmitByte(0);
        m_parse += length;
        flags = HasWidth | (length == 1 ? Simple : 0u);
        return true;
    }
    }
}

// Set, after its `[`: members up to the closing `]`. A `]` or `-` right after `[` or
// `[^` is a member, `-` between two characters spans the byte values from the first to
// the last (as unsigned bytes), and a `-` right before `]` is a member.
bool RegExpCompiler::ParseSet(int& first) {
    unsigned char op = ANYOF;
    if (*m_parse == '^') {
        op = ANYBUT;
        ++m_parse;
    }
    first = EmitNode(op);
    bool leading = true;
    for (;;) {
        const unsigned char low = *m_parse;
        if (low == '\0')
            return false; // unclosed set
        if (low == ']' && !leading)
            break;
        leading = false;
        ++m_parse;
        if (m_parse[0] == '-' && m_parse[1] != ']' && m_parse[1] != '\0') {
            const unsigned char high = m_parse[1];
            if (low > high)
                return false; // reversed range
            for (unsigned value = low; value <= high; ++value)
                EmitByte(static_cast<unsigned char>(value));
            m_parse += 2;
        } else {
            EmitByte(low);
        }
    }
    ++m_parse; // the closing `]`
    EmitByte(0);
    return true;
}

// Appends a node with an empty link; returns its offset (kNoNode while counting).
int RegExpCompiler::EmitNode(unsigned char op) {
    if (!m_emitting) {
        m_size += kHeaderSize;
        return kNoNode;
    }
    const int node = m_emit;
    if (m_emit + kHeaderSize > m_capacity) {
        m_overrun = true;
        return node;
    }
    m_code[m_emit++] = op;
    m_code[m_emit++] = 0;
    m_code[m_emit++] = 0;
    return node;
}

void RegExpCompiler::EmitByte(unsigned char byte) {
    if (!m_emitting) {
        ++m_size;
        return;
    }
    if (m_emit + 1 > m_capacity) {
        m_overrun = true;
        return;
    }
    m_code[m_emit++] = byte;
}

// Puts a node with an empty link at `operand`, moving what was emitted from there on
// three bytes up. Links inside the moved part are relative and stay valid; nothing
// outside it links into it yet, because a piece is linked only once it is complete.
void RegExpCompiler::InsertNode(unsigned char op, int operand) {
    if (!m_emitting) {
        m_size += kHeaderSize;
        return;
    }
    if (m_overrun || m_emit + kHeaderSize > m_capacity || operand < 0 || operand > m_emit) {
        m_overrun = true;
        return;
    }
    std::memmove(m_code + operand + kHeaderSize, m_code + operand, m_emit - operand);
    m_emit += kHeaderSize;
    m_code[operand] = op;
    m_code[operand + 1] = 0;
    m_code[operand + 2] = 0;
}

// Links the last node of the chain that starts at `chain` to `target`.
void RegExpCompiler::LinkTail(int chain, int target) {
    if (!m_emitting || m_overrun)
        return;
    int scan = chain;
    for (int next = NextNode(m_code, scan); next != kNoNode; next = NextNode(m_code, scan))
        scan = next;
    const int offset = OpAt(m_code, scan) == BACK ? scan - target : target - scan;
    m_code[scan + 1] = static_cast<unsigned char>(offset & 0xff);
    m_code[scan + 2] = static_cast<unsigned char>((offset >> 8) & 0xff);
}

// For a BRANCH, links the end of its operand chain to `target`; no-op otherwise.
void RegExpCompiler::LinkOperandTail(int branch, int target) {
    if (!m_emitting || m_overrun || OpAt(m_code, branch) != BRANCH)
        return;
    LinkTail(OperandOf(branch), target);
}
