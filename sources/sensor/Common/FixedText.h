#pragma once
#include <cstddef>
#include <cstring>

// Texts in fixed char fields (addresses, serial numbers, names).
namespace fixedtext {

// Copies a text into a fixed field, cut to fit and NUL-terminated; the rest of the field is
// zeroed, so that no byte of an earlier text stays behind the new one.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    const size_t length = strnlen(text, N - 1);
    std::memmove(field, text, length);
    std::memset(field + length, 0, N - length);
}

}  // namespace fixedtext
