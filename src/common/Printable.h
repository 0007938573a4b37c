#pragma once
// Text from outside (arguments, device names) made safe to print on one terminal line.
#include <string>
#include <string_view>

namespace emesig {

// Control characters (C0, DEL and C1, the latter raw or UTF-8 encoded) and bytes that are
// not UTF-8 come out as escapes (\n, \e, \x9b, \u009b), so nothing printed can move the
// cursor, retitle the terminal or split a message line. Everything else is kept.
std::string Printable(std::string_view text);

}  // namespace emesig
