// UTF-16 text for the system's wide calls. Not std::wstring: the C++
// library's prebuilt std::wstring comes whole, and would add some 35 KB to
// the dialog; with an allocator of our own only what is used is compiled in.
#pragma once

#include <memory>
#include <string>

template <class T>
struct LocalAllocator : std::allocator<T> {
  LocalAllocator() = default;
  template <class U>
  LocalAllocator(const LocalAllocator<U> &) {}
  template <class U>
  struct rebind {
    typedef LocalAllocator<U> other;
  };
};

typedef std::basic_string<wchar_t, std::char_traits<wchar_t>, LocalAllocator<wchar_t>> WideText;
