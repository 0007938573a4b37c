#pragma once
// Numbers on the command line and in the settings file are plain decimals. The parser
// underneath reads C's wider forms: 0x90 as 144, 010 as 8, a leading space ignored,
// which no operator means when typing --mhz or --seed. Options taking a number are
// known by their value's name in --help.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <regex>
#include <string>
#include <string_view>

namespace emesig {

// The value names (--help's NAME after an option) of options that take one number.
inline constexpr std::array<std::string_view, 20> kNumberValueNames = {
    "FLOAT", "INT", "UINT", "NUMBER", "N",   "HZ", "DB",  "DBFS",        "SECONDS",    "S",
    "MS",    "PPM", "MHZ",  "DEG",    "WPM", "K",  "KHZ", "DB_PER_HOUR", "HZ_PER_MIN", "RATE"};

// An error for text that is not a plain decimal number; else empty, with leading
// zeros of the whole part dropped so that the parser cannot take it for octal.
inline std::string PlainDecimal(std::string& text) {
  static const std::regex kDecimal(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
  if (!std::regex_match(text, kDecimal)) return "'" + text + "' is not a decimal number";
  size_t sign = text[0] == '+' || text[0] == '-' ? 1 : 0;
  size_t zeros = sign;
  while (zeros + 1 < text.size() && text[zeros] == '0' &&
         std::isdigit(static_cast<unsigned char>(text[zeros + 1])))
    ++zeros;
  text.erase(sign, zeros - sign);
  return {};
}

// Every option of app (its option groups included) that takes numbers reads them as
// plain decimals only.
inline void RequirePlainDecimalNumbers(CLI::App& app) {
  CLI::Validator plain(PlainDecimal, "", "plain decimal");
  for (CLI::Option* option : app.get_options()) {
    if (option->get_type_size() <= 0 || option->get_positional()) continue;
    std::string name = option->get_type_name();
    name = name.substr(0, name.find(':'));  // a check adds its own words after a colon
    if (std::find(kNumberValueNames.begin(), kNumberValueNames.end(), name) != kNumberValueNames.end())
      option->transform(plain);
  }
  for (CLI::App* group : app.get_subcommands([](CLI::App*) { return true; }))
    RequirePlainDecimalNumbers(*group);
}

}  // namespace emesig
