// MatchNamePattern on any bytes. The input is the pattern, a NUL, then the
// text up to the next NUL or the end. Each string lives in a heap block of
// exactly its length and its NUL, so a read past either end is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dumper/dumper.h"

namespace {

std::unique_ptr<char[]> Terminated(const uint8_t *bytes, size_t length) {
  std::unique_ptr<char[]> copy(new char[length + 1]);
  memcpy(copy.get(), bytes, length);
  copy[length] = '\0';
  return copy;
}

// The bytes up to the first NUL (or all of them) and what follows that NUL.
size_t Field(const uint8_t *data, size_t size, const uint8_t **rest, size_t *restSize) {
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  size_t length = nul ? (size_t)(nul - data) : size;
  *rest = nul ? nul + 1 : data + size;
  *restSize = size - (nul ? length + 1 : length);
  return length;
}

// A second matcher, built another way, to check the first: the pattern
// becomes a list of elements, and the text is walked once per element with
// the set of positions the pattern so far can reach. No early stop, so it
// also checks that a text running out ends a star's scan rightly.
struct Element {
  enum { kStar, kOne, kNever } kind;
  bool members[256];  // kOne: the bytes it takes
};

std::vector<Element> Elements(const char *p) {
  std::vector<Element> elements;
  while (*p != '\0') {
    Element e{Element::kOne, {}};
    if (*p == '*') {
      e.kind = Element::kStar;
      ++p;
    } else if (*p == '?') {
      for (bool &m : e.members) m = true;
      ++p;
    } else if (*p == '\\') {
      if (p[1] == '\0') return elements.push_back({Element::kNever, {}}), elements;
      e.members[(unsigned char)p[1]] = true;
      p += 2;
    } else if (*p == '[') {
      const char *q = p + 1;
      bool negate = *q == '^';
      if (negate) ++q;
      bool in[256] = {};
      signed char prev = 0;
      if (*q == ']' || *q == '-') in[(unsigned char)(prev = *q++)] = true;
      for (; *q != ']'; ++q) {
        if (*q == '\0') return elements.push_back({Element::kNever, {}}), elements;
        if (*q == '-' && q[1] != ']' && q[1] != '\0') {
          signed char end = *++q;
          for (int c = prev; c <= end; ++c) in[(unsigned char)c] = true;
          prev = end;
        } else {
          in[(unsigned char)(prev = *q)] = true;
        }
      }
      for (int c = 1; c < 256; ++c) e.members[c] = in[c] != negate;
      p = q + 1;
    } else {
      e.members[(unsigned char)*p++] = true;
    }
    elements.push_back(e);
  }
  return elements;
}

bool Matches(const char *text, const char *pattern) {
  size_t n = strlen(text);
  std::vector<char> reach(n + 1, 0), next(n + 1);
  reach[0] = 1;
  for (const Element &e : Elements(pattern)) {
    std::fill(next.begin(), next.end(), 0);
    if (e.kind == Element::kStar) {
      size_t first = 0;
      while (first <= n && !reach[first]) ++first;
      for (size_t k = first; k <= n; ++k) next[k] = 1;
    } else if (e.kind == Element::kOne) {
      for (size_t j = 0; j < n; ++j) next[j + 1] = reach[j] && e.members[(unsigned char)text[j]];
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *rest, *unused;
  size_t restSize, unusedSize;
  size_t patternLength = Field(data, size, &rest, &restSize);
  size_t textLength = Field(rest, restSize, &unused, &unusedSize);
  std::unique_ptr<char[]> pattern = Terminated(data, patternLength);
  std::unique_ptr<char[]> text = Terminated(rest, textLength);

  int result = MatchNamePattern(text.get(), pattern.get());
  if (result < -1 || result > 1) abort();
  if ((result == 1) != Matches(text.get(), pattern.get())) abort();

  // Any text matches itself with every character escaped.
  std::string escaped;
  for (size_t i = 0; i < textLength; ++i) escaped += std::string("\\") + text[i];
  std::unique_ptr<char[]> literal =
      Terminated(reinterpret_cast<const uint8_t *>(escaped.data()), escaped.size());
  if (MatchNamePattern(text.get(), literal.get()) != 1) abort();
  return 0;
}
