// The regular expressions: what the field checks and the domain rule of
// auto-selection rely on, the syntax corners, the compile failures and the limits of
// program size, stack and backtracking.
#include "General/RegExp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

constexpr int kNoCompile = -2; // expected: Compile fails (and Match then gives -1)

// Each repeat of the group takes one dot and at least one more label character, so two dots in a
// row or a dot at either end cannot match once the pattern is anchored. The `-` stands last in its
// set and is therefore a plain member. These strings are built in order of definition, so kHost
// and kBlock must stay above the patterns that use them, and all of them above kCases.
const std::string kHost = "[a-zA-Z0-9-]+([.][a-zA-Z0-9-]+)*";
const std::string kBlock = "[0-9]+[.][0-9]+[.][0-9]+[.][0-9]+";
const std::string kServerCheck = "^" + kHost + "$";
// The `?` on the group lets an empty subject match at 0, where kServerCheck gives -1 because it
// needs at least one label.
const std::string kDomainCheck = "^(" + kHost + ")?$";
const std::string kBlockCheck = "^(" + kBlock + ")?$";
// Only the dot inside the set is literal. Those of the domain are not escaped and match any byte,
// so an X in place of the last dot is accepted. The set before the literal dot has no dot of its
// own, so exactly one label may stand in front: two labels, or none, give -1.
const std::string kDomainRule = std::string("^([a-zA-Z0-9-]+[.])") + "example.com" + "$";

// One column carries both kinds of result: -2 is a pattern that must not compile, -1 one that
// compiles but finds nothing. The strings go to RegExp through c_str(), so a zero byte inside a
// row would cut it short.
struct Case {
    const char* name;
    std::string pattern;
    std::string subject;
    int expected; // offset of the leftmost match, -1 for none, or kNoCompile
};

// Several rows guard the shortcuts a search may take before it tries a full match. For `abc` on
// "ababc" the try at 0 fails on its third letter and the search must go on to 2. For `x*(abc|d)e`
// on "de" a search that insisted on finding "abc" would wrongly give -1, and for `a?b` on "b" so
// would one that looked for an `a` to start from. The position of a row is part of its test name,
// so a row put in the middle renames those after it.
const Case kCases[] = {
    {"empty pattern, empty subject", "", "", 0},
    {"empty pattern, any subject", "", "abc", 0},

    {"server: dotted name", kServerCheck, "mail.example.com", 0},
    {"server: single label", kServerCheck, "localhost", 0},
    {"server: hyphens and digits", kServerCheck, "smtp-2.isp9.net", 0},
    {"server: two dots in a row", kServerCheck, "mail..example.com", -1},
    {"server: trailing dot", kServerCheck, "mail.example.com.", -1},
    {"server: leading dot", kServerCheck, ".example.com", -1},
    {"server: empty", kServerCheck, "", -1},
    {"server: underscore", kServerCheck, "mail_relay", -1},
    {"server: space", kServerCheck, "mail example", -1},
    {"domain check: empty", kDomainCheck, "", 0},
    {"domain check: dotted", kDomainCheck, "example.com", 0},
    {"domain check: trailing dot", kDomainCheck, "example.com.", -1},

    {"block: address", kBlockCheck, "10.0.0.0", 0},
    {"block: numbers of any size", kBlockCheck, "999.1234.0.56789", 0},
    {"block: empty", kBlockCheck, "", 0},
    {"block: three numbers", kBlockCheck, "10.0.0", -1},
    {"block: with prefix length", kBlockCheck, "10.0.0.0/8", -1},
    {"block: five numbers", kBlockCheck, "1.2.3.4.5", -1},

    {"domain rule: one label before", kDomainRule, "host.example.com", 0},
    {"domain rule: dot matches any byte", kDomainRule, "host.exampleXcom", 0},
    {"domain rule: two labels before", kDomainRule, "a.b.example.com", -1},
    {"domain rule: the domain alone", kDomainRule, "example.com", -1},
    {"domain rule: letter case matters", kDomainRule, "HOST.EXAMPLE.COM", -1},

    {"literal inside", "b", "abc", 1},
    {"anchored literal not at start", "^b", "abc", -1},
    {"literal at end", "c$", "abc", 2},
    {"literal not at end", "a$", "abc", -1},
    {"end alone", "$", "abc", 3},
    {"no multi-line mode, start", "^b", "a\nb", -1},
    {"no multi-line mode, end", "a$", "a\nb", -1},
    {"start anchor inside a group", "x(^a|b)", "xa", -1},
    {"start anchor late in an alternative", "b|^a", "ca", -1},
    {"later occurrence of the start byte", "abc", "ababc", 2},
    {"dot needs a character", "a.", "a", -1},
    {"letter case matters", "A", "a", -1},

    {"ordered alternatives", "a|ab", "ab", 0},
    {"backtrack into a later alternative", "(a|ab)c", "abc", 0},
    {"empty alternative", "x(|y)z", "xz", 0},
    {"empty group", "()", "x", 0},
    {"quantifier takes last letter only", "ab*", "a", 0},
    {"quantifier run backs off", "ab*c", "xabbbc", 1},
    {"plus needs one", "ab+", "a", -1},
    {"optional letter", "ab?c", "ac", 0},
    {"star gives back for a literal", "a*ab", "aaab", 0},
    {"plus over a set gives back", "^[a-z]+z$", "abzz", 0},
    {"star over dot gives back", "^.*b", "abab", 0},
    {"complex star", "^(ab)*c$", "ababc", 0},
    {"complex star, partial repeat", "^(ab)*c$", "abac", -1},
    {"complex plus", "^(ab|c)+$", "abcab", 0},
    {"complex plus needs one", "^(ab)+$", "", -1},
    {"optional group", "^(ab)?c", "c", 0},
    {"required literal present", "a*bcd", "xxaabcd", 2},
    {"required literal absent", "x*abc", "abab", -1},
    {"required literal after a group", "(ab)*cd", "ababd", -1},
    {"optional literal is not required", "x*(abc)?d", "xd", 0},
    {"literal of one alternative is not required", "x*(abc|d)e", "de", 0},
    {"no start byte from an optional first letter", "a?b", "b", 0},
    {"no start byte with two alternatives", "ab|b", "b", 0},
    {"no anchoring with two alternatives", "^a|b", "cb", 1},

    {"set starting with ]", "[]a]", "x]", 1},
    {"set starting with ] and no other member", "[]]", "]", 0},
    {"set starting with ] excludes others", "[]a]", "b", -1},
    {"set ending with -", "[a-]", "x-", 1},
    {"set range then -", "[a-c-e]", "-", 0},
    {"set range then - excludes between", "[a-c-e]", "d", -1},
    {"negated -", "[^-]", "-", -1},
    {"negated - skips it", "[^-]", "-x", 1},
    {"negated set never takes the end", "[^a]", "", -1},
    {"negated ] first", "[^]]", "]x", 1},
    {"dot in a set is literal", "[.]", "a", -1},
    {"backslash in a set is literal", "[\\]", "a\\", 1},
    {"range includes its ends", "[b-d]", "ad", 1},
    {"single-byte range", "[a-a]", "ba", 1},
    {"range above 127", "[\x80-\xff]", "a\xe9", 1},

    {"escaped dot", "\\.", "a.b", 1},
    {"escaped star", "a\\*", "aa*", 1},
    {"escaped backslash", "\\\\", "a\\", 1},
    {"escaped ordinary letter", "\\a", "ba", 1},
    {"escaped paren", "\\(x\\)", "(x)", 0},
    {"] outside a set", "a]", "a]", 0},

    {"unclosed group", "(a", "a", kNoCompile},
    {"stray )", "a)", "a)", kNoCompile},
    {"leading *", "*a", "a", kNoCompile},
    {"leading +", "+", "a", kNoCompile},
    {"leading ?", "?a", "a", kNoCompile},
    {"quantifier after |", "a|*b", "b", kNoCompile},
    {"quantifier after (", "(*a)", "a", kNoCompile},
    {"two stars", "a**", "a", kNoCompile},
    {"star then plus", "a*+", "a", kNoCompile},
    {"plus then question mark", "a+?", "a", kNoCompile},
    {"star on a group that can match empty", "(a*)*", "a", kNoCompile},
    {"plus on an empty alternative", "(a|)+", "a", kNoCompile},
    {"star on an empty group", "()*", "a", kNoCompile},
    {"star on the start anchor", "^*", "a", kNoCompile},
    {"plus on the end anchor", "$+", "a", kNoCompile},
    {"unclosed set", "[abc", "a", kNoCompile},
    {"unclosed negated set", "[^", "a", kNoCompile},
    {"only ] in an unclosed set", "[]", "]", kNoCompile},
    {"reversed range", "[z-a]", "a", kNoCompile},
    {"trailing backslash", "a\\", "a", kNoCompile},
    {"ten nested groups", "((((((((((a))))))))))", "a", kNoCompile},
    {"ten groups in a row", "(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)", "aaaaaaaaaa", kNoCompile},
    {"nine groups", "(a)(a)(a)(a)(a)(a)(a)(a)(a)", "aaaaaaaaa", 0},
    {"optional start anchor compiles", "^?a", "ba", 1},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The fixture holds nothing; each row builds its own RegExp in the test body, so no row can depend
// on one before it.
class RegExpCase : public testing::TestWithParam<Case> {};

// Both checks are EXPECT, so Match also runs after a failed Compile. A row such as "(a" thus tests
// two things: Compile gives false, and Match on the same object then gives -1.
TEST_P(RegExpCase, GivesTheLeftmostOffsetOrFailsToCompile) {
    const Case& c = GetParam();
    RegExp re;
    const bool compiled = re.Compile(c.pattern.c_str());
    EXPECT_EQ(compiled, c.expected != kNoCompile) << "pattern \"" << c.pattern << '"';
    // The -2 exists only in the table; what Match must return for such a row is -1.
    EXPECT_EQ(re.Match(c.subject.c_str()), c.expected == kNoCompile ? -1 : c.expected)
        << "pattern \"" << c.pattern << "\" subject \"" << c.subject << '"';
}

// GoogleTest takes only letters, digits and underscores in these names and wants each one unique.
// "leading *" and "leading +" both turn into "leading__", and the index added at the end keeps
// them apart.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    // The cast matters because std::isalnum is undefined for a negative char.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, RegExpCase, testing::ValuesIn(kCases), CaseName);

TEST(RegExpTest, ReportsWhereTheMatchAndItsGroupsLie) {
    // Offsets count from the start of the subject, and `end` is one past the last byte. Group 0 is
    // the whole match.
    struct Span {
        const char* pattern;
        const char* subject;
        int group;
        int start;
        int end;
    };
    // In `(a|ab)(c|bcd)(d*)` on "abcd", group 1 tries `a` first. At offset 1 `c` does not fit the
    // b, so group 2 takes "bcd" from 1 to 4, and `d*` is left with an empty span at 4. A matcher
    // that preferred the longest alternative would give group 1 the span 0 to 2 instead.
    const Span spans[] = {
        {"a|ab", "ab", 0, 0, 1}, // the first alternative wins, covering a only
        {"(a|ab)(c|bcd)(d*)", "abcd", 1, 0, 1},
        {"(a|ab)(c|bcd)(d*)", "abcd", 2, 1, 4},
        {"(a|ab)(c|bcd)(d*)", "abcd", 3, 4, 4},
        {"x(a|b)*y", "zxaby", 0, 1, 5},
        {"x(a|b)*y", "zxaby", 1, 3, 4}, // the last pass through the group
        {"x(a|b)*y", "zxy", 1, -1, -1}, // never entered
        {"b+", "abbbc", 0, 1, 4},
    };
    for (const Span& s : spans) {
        RegExp re;
        ASSERT_TRUE(re.Compile(s.pattern)) << s.pattern;
        // This has to stop the test on a failed match: otherwise the row that expects -1 for a
        // group never entered would pass for the wrong reason.
        ASSERT_GE(re.Match(s.subject), 0) << s.pattern;
        EXPECT_EQ(re.GroupStart(s.group), s.start) << s.pattern << " group " << s.group;
        EXPECT_EQ(re.GroupEnd(s.group), s.end) << s.pattern << " group " << s.group;
    }

    // The same object matches twice, so that the failed second search has positions of the first,
    // 1 to 2, to clear.
    RegExp re;
    ASSERT_TRUE(re.Compile("(b)"));
    ASSERT_EQ(re.Match("ab"), 1);
    EXPECT_EQ(re.Match("xyz"), -1);
    EXPECT_EQ(re.GroupStart(0), -1); // a failed match leaves no positions behind
    EXPECT_EQ(re.GroupEnd(1), -1);
    // At most nine groups compile, so valid numbers run from 0 to 9. Here 10 and -1 lie just
    // outside and must give -1 as well.
    EXPECT_EQ(re.GroupStart(10), -1);
    EXPECT_EQ(re.GroupStart(-1), -1);
}

TEST(RegExpTest, MatchesNothingWithoutAProgramOrSubject) {
    RegExp fresh;
    EXPECT_FALSE(fresh.IsCompiled());
    EXPECT_EQ(fresh.Match("abc"), -1);
    EXPECT_EQ(fresh.Match(""), -1);

    RegExp re;
    EXPECT_FALSE(re.Compile(nullptr));
    EXPECT_EQ(re.Match("abc"), -1);
    ASSERT_TRUE(re.Compile("b"));
    // A null subject counts as no match and must leave the program intact, as the next check
    // shows.
    EXPECT_EQ(re.Match(nullptr), -1);
    EXPECT_EQ(re.Match("abc"), 1);
}

TEST(RegExpTest, ACompileReplacesOrDropsTheEarlierProgram) {
    RegExp re;
    ASSERT_TRUE(re.Compile("^a"));
    ASSERT_TRUE(re.Compile("c")); // neither the old anchoring nor its start byte remain
    EXPECT_EQ(re.Match("abc"), 2);
    ASSERT_TRUE(re.Compile("x*yz")); // the required literal of a new program
    EXPECT_EQ(re.Match("xyz"), 0);
    // "xyq" does not contain "yz", so a required literal left over from `x*yz` would turn this
    // match into -1.
    ASSERT_TRUE(re.Compile("q"));
    EXPECT_EQ(re.Match("xyq"), 2);

    // The failed compile must also drop the working `q` program; if that stayed, Match("q") would
    // give 0.
    EXPECT_FALSE(re.Compile("(q"));
    EXPECT_FALSE(re.IsCompiled());
    EXPECT_EQ(re.Match("q"), -1);
}

TEST(RegExpTest, RefusesProgramsBeyondTheLinkRange) {
    // BRANCH, EXACTLY with its zero, END: a literal of n bytes makes n + 10 bytes.
    RegExp re;
    // 32757 + 10 is 32767, the largest signed 16-bit value. One letter more makes 32768 and must
    // be refused.
    const std::string largest(32757, 'a');
    ASSERT_TRUE(re.Compile(largest.c_str()));
    EXPECT_EQ(re.Match(("x" + largest).c_str()), 1);
    // One letter short of the literal, so there is nothing to find.
    EXPECT_EQ(re.Match(largest.substr(1).c_str()), -1);

    const std::string tooLarge(32758, 'a');
    EXPECT_FALSE(re.Compile(tooLarge.c_str()));
    EXPECT_EQ(re.Match(tooLarge.c_str()), -1);

    // Sets count their expanded members.
    std::string sets;
    // The pattern text is only 130 * 5 = 650 bytes, but each set expands to 255 members, and 130 *
    // 255 = 33150 is beyond 32767.
    for (int i = 0; i < 130; ++i)
        sets += "[\x01-\xff]";
    EXPECT_FALSE(re.Compile(sets.c_str()));
}

TEST(RegExpTest, LinksSpanLongAlternativesAndLoops) {
    // Links of more than 255 bytes use both link bytes, forwards and backwards.
    const std::string run(20000, 'a');
    RegExp re;
    // To reach `b` the matcher must skip forwards over the 20000 letters of the first alternative,
    // and every further pass of the `+` goes back over them.
    ASSERT_TRUE(re.Compile(("^(" + run + "|b)+c$").c_str()));
    EXPECT_EQ(re.Match("bc"), 0);
    EXPECT_EQ(re.Match((run + "b" + run + "c").c_str()), 0);
    // After the run one `a` is left over, which fits neither alternative nor the `c`.
    EXPECT_EQ(re.Match((run + "ac").c_str()), -1);
}

TEST(RegExpTest, LongSubjectsDoNotExhaustTheStack) {
    // Every repeat of a complex loop is a choice point; they must not pile up on the
    // machine stack.
    const std::string subject(200000, 'a');
    RegExp loop;
    ASSERT_TRUE(loop.Compile("^(a|b)*$"));
    EXPECT_EQ(loop.Match(subject.c_str()), 0);
    // The last byte makes `$` fail only after 200000 passes, so all the choices left open behind
    // it have to be given up without deep recursion.
    EXPECT_EQ(loop.Match((subject + "c").c_str()), -1);

    RegExp host;
    ASSERT_TRUE(host.Compile(kServerCheck.c_str()));
    std::string name;
    // The loop stops at 254 bytes, as 252 is still below 253, and the final b makes 255: 128
    // labels of one letter, hence 127 passes through the group.
    while (name.size() < 253)
        name += "a.";
    name += "b";
    EXPECT_EQ(host.Match(name.c_str()), 0);
    EXPECT_EQ(host.Match((name + "..").c_str()), -1);
}

TEST(RegExpTest, AmbiguousLoopsFailWithoutRetryingEveryWay) {
    // Each of these has exponentially many ways to split the run of a's; a matcher that
    // retried them all would not finish.
    const std::string run(64, 'a');
    // With `(a|a)*` each of the 64 letters can be taken in two ways, which makes 2^64 paths to the
    // b that stops them all. The last pattern has no anchor, so it may also start at any offset,
    // and it needs a `c` that the subject does not have.
    const char* patterns[] = {"^(a|a)*$", "^(a|aa)+$", "^((a+)+)+$", "(a|a)(a|a)*(a|a)*c"};
    for (const char* pattern : patterns) {
        RegExp re;
        ASSERT_TRUE(re.Compile(pattern)) << pattern;
        EXPECT_EQ(re.Match((run + "b").c_str()), -1) << pattern;
    }
}

TEST(RegExpTest, SeparateObjectsDoNotShareState) {
    RegExp first;
    RegExp second;
    ASSERT_TRUE(first.Compile("^([a-z]+[.])example.com$"));
    ASSERT_TRUE(second.Compile("b"));
    EXPECT_EQ(first.Match("mail.example.com"), 0);
    EXPECT_EQ(second.Match("ab"), 1);
    // The calls on the two objects alternate on purpose. This failed match clears the groups of
    // `first`, while `second` must still report the end of its own match in "ab", 2.
    EXPECT_EQ(first.Match("a.b.example.com"), -1);
    EXPECT_EQ(first.GroupEnd(1), -1);
    EXPECT_EQ(second.GroupEnd(0), 2);
}

} // namespace
