// MatchNamePattern on any bytes. The input is the pattern, a NUL, then the
// text up to the next NUL or the end. Each string lives in a heap block of
// exactly its length and its NUL, so a read past either end is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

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

  // Any text matches itself with every character escaped.
  std::string escaped;
  for (size_t i = 0; i < textLength; ++i) escaped += std::string("\\") + text[i];
  std::unique_ptr<char[]> literal = Terminated(reinterpret_cast<const uint8_t *>(escaped.data()), escaped.size());
  if (MatchNamePattern(text.get(), literal.get()) != 1) abort();
  return 0;
}
