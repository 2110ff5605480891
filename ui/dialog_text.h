// The dialog's own texts in the user's language, as UTF-8 for the
// framework. The Chinese ones are kept in code page 936, as the dialog's
// sources are compiled, and converted from 936 explicitly: never through the
// ANSI code page, which is 936 only on a Chinese Windows.
#pragma once

#include <string>

#include "afx/afx.h"

inline std::string Say(const char *chinese936, const char *english) {
  return AfxChinese() ? AfxUtf8FromCodePage(936, chinese936) : std::string(english);
}
