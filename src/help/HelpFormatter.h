#pragma once
// --help in the manner of GNU tools: usage first, value names instead of types,
// everything wrapped at 80 columns, and the footer (exit status) last.
#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <string_view>

namespace emesig {

// Words of text filled to width; the first line starts after firstIndent columns
// already used, the rest are indented by indent. Blank lines stay paragraph breaks.
inline std::string WrapText(std::string_view text, size_t indent, size_t firstIndent, size_t width = 80) {
  std::string out;
  size_t column = firstIndent;
  bool lineEmpty = true;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::istringstream words{std::string(text.substr(start, end - start))};
    for (std::string word; words >> word;) {
      if (!lineEmpty && column + 1 + word.size() > width) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
        lineEmpty = true;
      }
      if (!lineEmpty) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      lineEmpty = false;
    }
    if (end >= text.size()) break;
    out += "\n" + std::string(indent, ' ');  // a line break in the text is kept
    column = indent;
    lineEmpty = true;
    start = end + 1;
  }
  return out;
}

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    label("Positionals", "Arguments");
    label("Options", "Options");
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string out = make_usage(app, name) + "\n";
    out += WrapText(app->get_description(), 0, 0) + "\n";
    out += make_positionals(app);
    out += make_groups(app, CLI::AppFormatMode::Normal);
    // The footer is laid out by its author (the exit status table), so it is kept as it is.
    if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
    return out;
  }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    std::string out = "Usage: " + name + " [OPTION]...";
    for (const CLI::Option* opt : app->get_options()) {
      if (opt->nonpositional()) continue;
      // An argument that takes several values is written FILE..., as GNU tools do.
      std::string name = opt->get_name() + (opt->get_items_expected_max() > 1 ? "..." : "");
      out += opt->get_required() ? " " + name : " [" + name + "]";
    }
    return out + "\n";
  }

  std::string make_group(std::string group, bool positional,
                         std::vector<const CLI::Option*> opts) const override {
    std::string out = "\n" + group + ":\n";
    for (const CLI::Option* opt : opts) out += make_option(opt, positional);
    return out;
  }

  std::string make_option(const CLI::Option* opt, bool positional) const override {
    constexpr size_t kDescColumn = 24;
    std::string name = positional ? opt->get_name() : opt->get_name(false, true);
    for (size_t comma = name.find(','); comma != std::string::npos; comma = name.find(',', comma + 2)) {
      name.replace(comma, 1, ", ");
    }
    if (!positional && opt->get_type_size() != 0) {
      std::string value = opt->get_type_name();
      value = value.substr(0, value.find(':'));  // the value's name, not its checks
      name += " " + value;
    }
    if (name.rfind("--", 0) == 0) name = "    " + name;  // long options line up under short ones
    std::string out = "  " + name;
    if (out.size() + 2 > kDescColumn) {
      out += "\n" + std::string(kDescColumn, ' ');
    } else {
      out += std::string(kDescColumn - out.size(), ' ');
    }
    return out + WrapText(opt->get_description(), kDescColumn, kDescColumn) + "\n";
  }
};

}  // namespace emesig
