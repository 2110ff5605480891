// The name matcher, case by case. Every pattern and text sits right at the
// end of a readable page with an unreadable page behind it, so a matcher that
// reads past a terminating NUL crashes the test instead of passing by luck.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "dumper/dumper.h"

namespace {

// A NUL-terminated copy whose NUL is the last readable byte.
class GuardedString {
 public:
  explicit GuardedString(const std::string &s) {
    page_ = (size_t)sysconf(_SC_PAGESIZE);
    base_ = (char *)mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) abort();
    mprotect(base_ + page_, page_, PROT_NONE);
    str_ = base_ + page_ - (s.size() + 1);
    memcpy(str_, s.c_str(), s.size() + 1);
  }
  ~GuardedString() { munmap(base_, 2 * page_); }
  const char *c_str() const { return str_; }

 private:
  size_t page_;
  char *base_;
  char *str_;
};

struct Case {
  const char *pattern;
  const char *text;
  int expected;
};

std::string Printable(const char *s) {
  std::string out;
  for (; *s; ++s) {
    unsigned char ch = *s;
    char hex[5];
    snprintf(hex, sizeof hex, "\\x%02x", ch);
    out += (ch < 0x20 || ch >= 0x7F) ? std::string(hex) : std::string(1, (char)ch);
  }
  return out;
}

std::ostream &operator<<(std::ostream &os, const Case &c) {
  return os << "pattern \"" << Printable(c.pattern) << "\" text \"" << Printable(c.text)
            << "\" -> " << c.expected;
}

class NamePattern : public ::testing::TestWithParam<Case> {};

TEST_P(NamePattern, Matches) {
  const Case &c = GetParam();
  GuardedString pattern(c.pattern), text(c.text);
  EXPECT_EQ(MatchNamePattern(text.c_str(), pattern.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, NamePattern, ::testing::Values(
    Case{"", "", 1},
    Case{"", "a", 0},
    Case{"*", "", 1},
    Case{"?", "", -1},
    Case{"abc", "ab", -1},
    Case{"ab", "abc", 0},
    Case{"a*c", "abbc", 1},
    Case{"a*c", "abbd", -1},
    Case{"[a-c]x", "bx", 1},
    Case{"[^a-c]x", "bx", 0},
    Case{"[]]", "]", 1},
    Case{"[-a]", "-", 1},
    Case{"[a-]", "-", 1},
    Case{"\\*", "*", 1},
    Case{"\\*", "a", 0},
    Case{"\\*", "", -1},
    Case{"\\*", "**", 0},
    Case{"kazzo", "kazzo", 1},
    Case{"kazzo", "kazzo1", 0},
    Case{"kazzo", "kazz", -1},
    Case{"kazzo", "Kazzo", 0}));

INSTANTIATE_TEST_SUITE_P(Stars, NamePattern, ::testing::Values(
    Case{"a***c", "abc", 1},
    Case{"a***c", "ac", 1},
    Case{"***", "", 1},
    Case{"**", "anything", 1},
    Case{"a**", "a", 1},
    Case{"*a", "", -1},
    Case{"*a", "bbb", -1},
    Case{"*b", "ab", 1},
    Case{"*a*", "xay", 1},
    Case{"*.example.org", "a.example.org", 1},
    Case{"*.example.org", "a.example.net", -1},
    Case{"*?", "", -1},
    Case{"*?", "x", 1},
    Case{"a*b*c", "aXbYc", 1},
    Case{"a*b*c", "aXcYb", -1}));

INSTANTIATE_TEST_SUITE_P(QuestionMarksAndEscapes, NamePattern, ::testing::Values(
    Case{"a?c", "abc", 1},
    Case{"??", "a", -1},
    Case{"\\?", "?", 1},
    Case{"\\?", "a", 0},
    Case{"\\[a]", "[a]", 1},
    Case{"\\[a]", "a", 0},
    Case{"\\\\", "\\", 1},
    Case{"a\\bc", "abc", 1},
    // A trailing backslash escapes nothing.
    Case{"\\", "", -1},
    Case{"\\", "\\", 0},
    Case{"a\\", "a", -1},
    Case{"a\\", "a\\", 0},
    Case{"a\\", "ab", 0}));

INSTANTIATE_TEST_SUITE_P(Sets, NamePattern, ::testing::Values(
    Case{"[]a]", "a", 1},
    Case{"[]a]", "]", 1},
    Case{"[]a]", "b", 0},
    Case{"[^]]", "]", 0},
    Case{"[^]]", "a", 1},
    Case{"[^-]", "-", 0},
    Case{"[^-]", "a", 1},
    Case{"[a^]", "^", 1},
    Case{"[a^]", "b", 0},
    // No escapes inside a set: [\] is the set of the backslash.
    Case{"[\\]", "\\", 1},
    Case{"[\\]]", "]", 0},
    Case{"[\\]]", "\\]", 1},
    Case{"[*?[]", "?", 1},
    Case{"[*?[]", "[", 1},
    Case{"[*?[]", "x", 0},
    // ']' first, then a range from it: ] .. a holds ^ _ ` but not '-'.
    Case{"[]-a]", "_", 1},
    Case{"[]-a]", "-", 0},
    // '-' first, then the range '-' .. '0' holds '/'.
    Case{"[--0]", "/", 1},
    Case{"[--0]", "1", 0},
    // After a range the range end is the start of the next one.
    Case{"[a-c-e]", "d", 1},
    Case{"[a-c-e]", "f", 0},
    Case{"[a-c]", "-", 0},
    Case{"[a]-z]", "a-z]", 1},
    Case{"[ab]*", "bxyz", 1},
    Case{"[ab]", "", -1}));

// Range bounds compare as signed bytes: 0x80..0xFF are below 0x00..0x7F.
INSTANTIATE_TEST_SUITE_P(SignedRanges, NamePattern, ::testing::Values(
    Case{"[\x80-\xff]", "\xc0", 1},
    Case{"[\x80-\xff]", "a", 0},
    Case{"[\x80-\x7f]", "a", 1},
    Case{"[\x80-\x7f]", "\xc0", 1},
    Case{"[\x01-\xff]", "a", 0},
    Case{"[\x01-\xff]", "\xc0", 0},
    Case{"[a-\xff]", "b", 0},
    Case{"[\xf0-a]", "\xff", 1},
    Case{"[\xf0-a]", "\x01", 1},
    Case{"[\xf0-a]", "b", 0},
    Case{"[^\x80-\xff]x", "ax", 1},
    Case{"[^\x80-\xff]x", "\xc0x", 0},
    Case{"\xc0?", "\xc0\xff", 1}));

// Not closed by ']': outside the pattern language; such a set matches
// nothing, and the walk stops at the pattern's end.
INSTANTIATE_TEST_SUITE_P(UnclosedSets, NamePattern, ::testing::Values(
    Case{"[abc", "a", 0},
    Case{"[abc", "", -1},
    Case{"[", "a", 0},
    Case{"[", "[", 0},
    Case{"[", "", -1},
    Case{"[^", "a", 0},
    Case{"[^", "^", 0},
    Case{"[a-", "a", 0},
    Case{"[a-", "-", 0},
    Case{"[]", "]", 0},
    Case{"[^]", "x", 0},
    Case{"[-", "-", 0},
    Case{"*[", "abc", -1},
    Case{"x[a", "xa", 0}));

}  // namespace
