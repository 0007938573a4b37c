#pragma once
// The one UTF-8 decoder: what the escaper keeps and what the JSON reports pass through.
#include <cstddef>
#include <string_view>

namespace emesig {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of text, with the
// code point it encodes; 0 when the bytes there are not UTF-8 (a stray continuation, a
// sequence cut short, an overlong form, a surrogate, a value past U+10FFFF) or text is empty.
size_t Utf8Sequence(std::string_view text, char32_t& codePoint);

}  // namespace emesig
