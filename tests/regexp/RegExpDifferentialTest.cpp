// RegExp against the standard library's ECMAScript regular expressions, over
// thousands of generated patterns and subjects from a fixed seed.
//
// Both search leftmost-first with ordered alternatives and greedy backtracking, so on
// the syntax they share they give the same match offset. The generator keeps to that
// shared syntax: the letters a, b, c, `.`, sets of letters with ranges and `^`
// (members a to c, `.` and `*`, never a backslash, a leading `]` or `-`), the escapes
// \. and \*, groups (at most nine), `|` with empty alternatives, `*`, `+`, `?`, and
// `^` and `$` without quantifiers. Subjects are drawn from a, b, c, `.` and `*`, with
// no line breaks (where ECMAScript's `.` would differ).
//
// Where the two differ on purpose it checks our side alone: a `*` or `+` on something
// that can match empty is a compile failure here (the generator predicts it from its
// own notion of what can match empty). A `?` on something that can match empty may
// end the match elsewhere (ECMAScript drops an empty pass), so the end of the match
// is compared only for patterns without one.
#include "General/RegExp.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace {

struct Generated {
    std::string text;
    bool nullable = false;         // can match the empty string
    bool loopsOnNullable = false;  // has `*` or `+` on something nullable
    bool optionalNullable = false; // has `?` on something nullable
};

class PatternGenerator {
public:
    explicit PatternGenerator(unsigned seed) : m_random(seed) {}

    Generated Pattern() {
        m_groups = 0;
        return Expression(0);
    }

    std::string Subject() {
        static const char alphabet[] = {'a', 'b', 'c', '.', '*'};
        std::string subject;
        const int length = Below(11);
        for (int i = 0; i < length; ++i)
            subject += alphabet[Below(Chance(4) ? 5 : 3)];
        return subject;
    }

private:
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool Chance(int oneIn) { return Below(oneIn) == 0; }

    Generated Expression(int depth) {
        Generated result = Branch(depth);
        while (Chance(depth == 0 ? 3 : 2)) {
            const Generated next = Branch(depth);
            result.text += "|" + next.text;
            result.nullable = result.nullable || next.nullable;
            Merge(result, next);
        }
        return result;
    }

    Generated Branch(int depth) {
        Generated result;
        result.nullable = true;
        const int pieces = Below(4);
        for (int i = 0; i < pieces; ++i) {
            const Generated piece = Piece(depth);
            result.text += piece.text;
            result.nullable = result.nullable && piece.nullable;
            Merge(result, piece);
        }
        return result;
    }

    Generated Piece(int depth) {
        bool anchor = false;
        Generated atom = Atom(depth, anchor);
        if (anchor || !Chance(3))
            return atom;
        switch (Below(3)) {
        case 0:
            atom.text += "*";
            atom.loopsOnNullable = atom.loopsOnNullable || atom.nullable;
            atom.nullable = true;
            break;
        case 1:
            atom.text += "+";
            atom.loopsOnNullable = atom.loopsOnNullable || atom.nullable;
            break;
        default:
            atom.text += "?";
            atom.optionalNullable = atom.optionalNullable || atom.nullable;
            atom.nullable = true;
            break;
        }
        return atom;
    }

    Generated Atom(int depth, bool& anchor) {
        Generated atom;
        const int kind = Below(20);
        if (kind < 9) {
            atom.text = std::string(1, "abc"[Below(3)]);
        } else if (kind < 11) {
            atom.text = ".";
        } else if (kind < 13) {
            atom.text = Set();
        } else if (kind < 14) {
            atom.text = Chance(2) ? "\\." : "\\*";
        } else if (kind < 15) {
            atom.text = Chance(2) ? "^" : "$";
            atom.nullable = true;
            anchor = true;
        } else if (depth < 3 && m_groups < 9) {
            ++m_groups;
            const Generated inner = Expression(depth + 1);
            atom = inner;
            atom.text = "(" + inner.text + ")";
        } else {
            atom.text = std::string(1, "abc"[Below(3)]);
        }
        return atom;
    }

    std::string Set() {
        static const char* const members[] = {"a", "b", "c", ".", "*", "a-b", "b-c", "a-c"};
        std::string set = Chance(3) ? "[^" : "[";
        const int count = 1 + Below(3);
        for (int i = 0; i < count; ++i)
            set += members[Below(8)];
        return set + "]";
    }

    static void Merge(Generated& into, const Generated& from) {
        into.loopsOnNullable = into.loopsOnNullable || from.loopsOnNullable;
        into.optionalNullable = into.optionalNullable || from.optionalNullable;
    }

    std::mt19937 m_random;
    int m_groups = 0;
};

TEST(RegExpDifferentialTest, AgreesWithEcmaScriptSearchOnSharedSyntax) {
    PatternGenerator generator(20261218);
    for (int round = 0; round < 4000; ++round) {
        const Generated pattern = generator.Pattern();
        RegExp ours;
        const bool compiled = ours.Compile(pattern.text.c_str());
        ASSERT_EQ(compiled, !pattern.loopsOnNullable) << "pattern \"" << pattern.text << '"';
        if (!compiled)
            continue;
        const std::regex theirs(pattern.text, std::regex::ECMAScript);
        for (int s = 0; s < 5; ++s) {
            const std::string subject = generator.Subject();
            std::smatch found;
            const bool matched = std::regex_search(subject, found, theirs);
            const int expected = matched ? static_cast<int>(found.position(0)) : -1;
            ASSERT_EQ(ours.Match(subject.c_str()), expected)
                << "pattern \"" << pattern.text << "\" subject \"" << subject << '"';
            if (matched && !pattern.optionalNullable) {
                ASSERT_EQ(ours.GroupEnd(0), expected + static_cast<int>(found.length(0)))
                    << "match end, pattern \"" << pattern.text << "\" subject \"" << subject << '"';
            }
        }
    }
}

} // namespace
