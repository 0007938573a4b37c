#pragma once
// The one escaper: text from outside (arguments, file and device names, messages) made
// safe to print on one terminal line, and the token a decoded byte is written as.
#include <string>
#include <string_view>

namespace emesig {

// Control characters (C0, DEL and C1, the latter raw or UTF-8 encoded) and bytes that are
// not UTF-8 come out as escapes (\n, \r, \t, \e, \x9b, \u009b), so nothing printed can move
// the cursor, retitle the terminal or split a message line. Everything else is kept.
std::string Printable(std::string_view text);

// A decoded character's byte as the reports and event lines write it: the byte itself
// when it is printable ASCII and not in `alsoEscaped`, else \xNN in capitals, one token
// per byte whatever it is.
std::string ByteToken(char byte, std::string_view alsoEscaped = {});

}  // namespace emesig
