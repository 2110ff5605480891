#include "dumper/dumper.h"

// Matches one set at *p (just past the '['). Returns the position past the
// closing ']' and sets *hit, or null when the set is never closed.
static const char *MatchSet(const char *p, signed char t, bool *hit) {
  bool negate = false;
  if (*p == '^') {
    negate = true;
    ++p;
  }
  bool found = false;
  signed char prev = 0;
  if (*p == ']' || *p == '-') {  // first position: an ordinary member
    found = (t == *p);
    prev = *p++;
  }
  while (*p != ']') {
    if (*p == '\0') return nullptr;
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      signed char end = p[1];  // ranges compare bytes as signed values
      if (prev <= t && t <= end) found = true;
      prev = end;
      p += 2;
    } else {
      if (*p == t) found = true;
      prev = *p++;
    }
  }
  *hit = (found != negate);
  return p + 1;
}

int MatchNamePattern(const char *text, const char *pattern) {
  const char *t = text;
  const char *p = pattern;
  if (*p == '\0') return *t == '\0' ? 1 : 0;
  for (;;) {
    if (*t == '\0' && *p != '*') return -1;
    switch (*p) {
      case '*': {
        while (*p == '*') ++p;
        if (*p == '\0') return 1;
        if (*t == '\0') return -1;
        for (; *t != '\0'; ++t) {
          int r = MatchNamePattern(t, p);
          if (r != 0) return r;
        }
        return -1;
      }
      case '?':
        ++t;
        ++p;
        break;
      case '[': {
        bool hit = false;
        const char *after = MatchSet(p + 1, *t, &hit);
        // An unclosed set is no pattern we use: it matches nothing, and the
        // walk never goes past the pattern's NUL.
        if (after == nullptr || !hit) return 0;
        ++t;
        p = after;
        break;
      }
      case '\\':
        ++p;
        if (*p == '\0') return 0;  // a trailing backslash escapes nothing
        [[fallthrough]];
      default:
        if (*t != *p) return 0;
        ++t;
        ++p;
        break;
    }
    if (*p == '\0') return *t == '\0' ? 1 : 0;
  }
}
