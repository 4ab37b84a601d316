// Running a compiled node program over a subject: a forward walk that pushes a frame
// for every choice it makes and a backtrack step that resumes the most recent one.
#include "General/RegExpMatcher.h"

#include "General/RegExpProgram.h"

using namespace RegExpProgram;

namespace {

// Beyond this many bits (16 MiB) the failure table is not kept; matching stays
// correct, only without the guarantee against repeated work.
constexpr std::uint64_t kMaxFailedBits = std::uint64_t(1) << 27;

} // namespace

RegExpMatcher::RegExpMatcher(const unsigned char* program, int programSize,
                             const unsigned char* subject, int length)
    : m_program(program), m_programSize(programSize), m_subject(subject), m_length(length) {}

bool RegExpMatcher::Try(int start, int starts[kSlots], int ends[kSlots]) {
    for (int i = 0; i < kSlots; ++i) {
        starts[i] = -1;
        ends[i] = -1;
    }
    m_stack.clear();
    int node = 0;
    int pos = start;
    for (;;) {
        if (Walk(node, pos, starts, ends)) {
            starts[0] = start;
            ends[0] = pos;
            m_stack.clear();
            return true;
        }
        // Running out of choices has also undone every capture, back to -1.
        if (!Backtrack(node, pos, starts, ends))
            return false;
    }
}

// Follows the program from `node` with the input at `pos` until END (true) or a
// failed test (false). Choices push frames; STAR/PLUS hand over to the backtrack step,
// which takes their greediest count first.
bool RegExpMatcher::Walk(int& node, int& pos, int* starts, int* ends) {
    for (;;) {
        if (node == kNoNode || node < 0 || node >= m_programSize)
            return false;
        const unsigned char op = OpAt(m_program, node);
        const unsigned char c = m_subject[pos];
        int next = NextNode(m_program, node);
        switch (op) {
        case END:
            return true;
        case BOL:
            if (pos != 0)
                return false;
            break;
        case EOL:
            if (c != '\0')
                return false;
            break;
        case ANY:
            if (c == '\0')
                return false;
            ++pos;
            break;
        case ANYOF:
        case ANYBUT:
            if (c == '\0' || InSet(node, c) != (op == ANYOF))
                return false;
            ++pos;
            break;
        case EXACTLY: {
            // The literal holds no zero byte, so a mismatch at the subject's end stops
            // the comparison before it could read past it.
            const unsigned char* literal = m_program + OperandOf(node);
            int i = 0;
            while (literal[i] != '\0') {
                if (m_subject[pos + i] != literal[i])
                    return false;
                ++i;
            }
            pos += i;
            break;
        }
        case NOTHING:
        case BACK:
            break;
        case BRANCH:
            if (next != kNoNode && OpAt(m_program, next) == BRANCH) {
                if (KnownFailed(node, pos))
                    return false;
                m_stack.push_back({Frame::Failed, node, pos, 0});
                m_stack.push_back({Frame::Alternative, next, pos, 0});
            }
            next = OperandOf(node);
            break;
        case STAR:
        case PLUS:
            if (KnownFailed(node, pos))
                return false;
            m_stack.push_back({Frame::Failed, node, pos, 0});
            m_stack.push_back({Frame::Repeat, node, pos, CountRepeats(OperandOf(node), pos)});
            return false;
        default:
            if (op > OPEN && op <= OPEN + kMaxGroups) {
                m_stack.push_back({Frame::Restore, op - OPEN, starts[op - OPEN], 0});
                starts[op - OPEN] = pos;
            } else if (op > CLOSE && op <= CLOSE + kMaxGroups) {
                m_stack.push_back({Frame::Restore, kSlots + op - CLOSE, ends[op - CLOSE], 0});
                ends[op - CLOSE] = pos;
            } else {
                return false; // not an opcode of ours
            }
            break;
        }
        node = next;
    }
}

// Undoes the current path back to the most recent choice that has an untried
// option, and sets `node` and `pos` to that option. False when none is left.
bool RegExpMatcher::Backtrack(int& node, int& pos, int* starts, int* ends) {
    while (!m_stack.empty()) {
        Frame& frame = m_stack.back();
        switch (frame.kind) {
        case Frame::Restore:
            if (frame.node < kSlots)
                starts[frame.node] = frame.pos;
            else
                ends[frame.node - kSlots] = frame.pos;
            m_stack.pop_back();
            break;
        case Frame::Failed:
            RememberFailed(frame.node, frame.pos);
            m_stack.pop_back();
            break;
        case Frame::Alternative: {
            const int branch = frame.node;
            pos = frame.pos;
            m_stack.pop_back();
            const int after = NextNode(m_program, branch);
            if (after != kNoNode && OpAt(m_program, after) == BRANCH)
                m_stack.push_back({Frame::Alternative, after, pos, 0});
            node = OperandOf(branch);
            return true;
        }
        case Frame::Repeat:
            if (ResumeRepeat(frame, node, pos))
                return true;
            m_stack.pop_back();
            break;
        }
    }
    return false;
}

// Takes the next count, from the most repeats down to the minimum, that can lead
// anywhere: when a literal follows, only counts after which its first character
// comes. Leaves the frame ready for the count after that.
bool RegExpMatcher::ResumeRepeat(Frame& frame, int& node, int& pos) {
    const int repeat = frame.node;
    const int minimum = OpAt(m_program, repeat) == PLUS ? 1 : 0;
    const int next = NextNode(m_program, repeat);
    const unsigned char wanted =
        next != kNoNode && OpAt(m_program, next) == EXACTLY ? m_program[OperandOf(next)] : 0;
    int count = frame.count;
    while (count >= minimum && wanted != 0 && m_subject[frame.pos + count] != wanted)
        --count;
    if (count < minimum)
        return false;
    frame.count = count - 1;
    node = next;
    pos = frame.pos + count;
    return true;
}

// How many characters in a row, from `pos`, the simple node `operand` matches.
int RegExpMatcher::CountRepeats(int operand, int pos) const {
    const unsigned char op = OpAt(m_program, operand);
    const unsigned char* s = m_subject + pos;
    int count = 0;
    switch (op) {
    case ANY:
        return m_length - pos;
    case EXACTLY: {
        const unsigned char c = m_program[OperandOf(operand)];
        while (s[count] == c && c != '\0')
            ++count;
        return count;
    }
    case ANYOF:
    case ANYBUT:
        while (s[count] != '\0' && InSet(operand, s[count]) == (op == ANYOF))
            ++count;
        return count;
    default:
        return 0;
    }
}

bool RegExpMatcher::InSet(int node, unsigned char c) const {
    for (const unsigned char* member = m_program + OperandOf(node); *member != '\0'; ++member) {
        if (*member == c)
            return true;
    }
    return false;
}

// Nodes are at least three bytes apart, so node / 3 numbers them without gaps in use.
bool RegExpMatcher::KnownFailed(int node, int pos) const {
    if (m_failed.empty())
        return false;
    const std::uint64_t bit =
        std::uint64_t(node / kHeaderSize) * std::uint64_t(m_length + 1) + std::uint64_t(pos);
    return (m_failed[bit / 64] >> (bit % 64)) & 1;
}

void RegExpMatcher::RememberFailed(int node, int pos) {
    if (m_noMemo)
        return;
    const std::uint64_t rows = std::uint64_t(m_programSize / kHeaderSize + 1);
    const std::uint64_t columns = std::uint64_t(m_length + 1);
    if (m_failed.empty()) {
        if (rows * columns > kMaxFailedBits) {
            m_noMemo = true;
            return;
        }
        m_failed.assign((rows * columns + 63) / 64, 0);
    }
    const std::uint64_t bit = std::uint64_t(node / kHeaderSize) * columns + std::uint64_t(pos);
    m_failed[bit / 64] |= std::uint64_t(1) << (bit % 64);
}
