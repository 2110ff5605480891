// The framework's texts: UTF-8 inside, UTF-16 towards Windows, and the
// language the program speaks.
#include "afx/afximpl.h"
#include "afx/afxwin.h"

AfxWide AfxWiden(LPCSTR utf8) {
  if (utf8 == nullptr) utf8 = "";
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  AfxWide wide(n > 0 ? n : 1, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
  return wide;
}

std::string AfxNarrow(LPCWSTR wide, int length) {
  if (wide == nullptr || length == 0) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n : 0, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], n, nullptr, nullptr);
  if (length < 0 && !text.empty()) text.pop_back();  // the NUL
  return text;
}

std::string AfxUtf8FromCodePage(UINT codePage, LPCSTR text) {
  if (text == nullptr || *text == '\0') return std::string();
  int n = ::MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  AfxWide wide(n > 0 ? n : 1, L'\0');
  if (n > 0) ::MultiByteToWideChar(codePage, 0, text, -1, wide.data(), n);
  return AfxNarrow(wide.data());
}

void AfxCopyText(LPSTR buffer, UINT max, const std::string &text) {
  size_t size = text.size() < max - 1 ? text.size() : max - 1;
  // Cut before a character, never inside one.
  if (size < text.size())
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  text.copy(buffer, size);
  buffer[size] = '\0';
}

bool AfxChinese() { return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE; }

LANGID AfxResourceLanguage() {
  return AfxChinese() ? MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED) : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

HRSRC AfxFindResource(UINT id, LPCWSTR type) {
  HINSTANCE instance = AfxGetResourceHandle();
  HRSRC found = ::FindResourceExW(instance, type, MAKEINTRESOURCEW(id), AfxResourceLanguage());
  return found ? found : ::FindResourceW(instance, MAKEINTRESOURCEW(id), type);
}

std::string AfxLoadString(UINT id) {
  // A string table block holds 16 counted UTF-16 strings; block n + 1 holds
  // ids 16n to 16n + 15.
  HRSRC found = AfxFindResource(id / 16 + 1, MAKEINTRESOURCEW(6) /* RT_STRING */);
  HGLOBAL loaded = found ? ::LoadResource(AfxGetResourceHandle(), found) : nullptr;
  const WORD *entry = loaded ? static_cast<const WORD *>(::LockResource(loaded)) : nullptr;
  if (entry == nullptr) return std::string();
  for (UINT i = 0; i < id % 16; ++i) entry += 1 + *entry;
  return AfxNarrow(reinterpret_cast<LPCWSTR>(entry + 1), *entry);
}
