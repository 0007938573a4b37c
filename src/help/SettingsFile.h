#pragma once
// A station's settings kept in a file, read by all three programs: any long option as
// `name = value` (TOML or INI), e.g. `tx = "JO62qm"`, `level = -6`, `ptt = "rigctld"`.
// The command line wins over the file. One file serves all three programs, so a
// setting one program has no option for is left to the others.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace emesig {

// $XDG_CONFIG_HOME/emesig/emesig.conf, else ~/.config/emesig/emesig.conf; empty
// when neither variable says where the user's configuration lives.
inline std::string DefaultSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/emesig/emesig.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/emesig/emesig.conf";
  return {};
}

class SettingsFile {
 public:
  // Declares --config, --no-config and --show-config. Call after the program's own
  // options and before parsing; argv is looked at for --no-config only, which must be
  // known before the parse reads the default file.
  SettingsFile(CLI::App& app, int argc, const char* const* argv) {
    std::string fallback = AskedForNone(argc, argv) ? std::string() : DefaultSettingsPath();
    config_ = app.set_config("--config", fallback,
                             "Read settings from FILE: any long option as name = value, TOML or INI "
                             "(default ~/.config/emesig/emesig.conf when it exists); the command line "
                             "wins")
                  ->type_name("FILE");
    app.add_flag("--no-config", none_, "Read no settings file")->excludes(config_);
    app.add_flag("--show-config", show_, "Print the settings in effect (file and command line) and exit");
    // Keys for the other programs in the same file are theirs.
    app.allow_config_extras(CLI::config_extras_mode::ignore);
  }

  // After a parse: the settings in effect when --show-config asked for them, else empty.
  std::string Shown(const CLI::App& app) const {
    if (!show_) return {};
    std::string text;
    std::istringstream lines(app.config_to_str(false, false));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("show-config", 0) != 0 && line.rfind("no-config", 0) != 0) text += line + "\n";
    }
    std::string header = "# settings in effect";
    std::string path = config_->as<std::string>();
    if (!path.empty() && std::ifstream(path).good()) header += " (file: " + path + ")";
    return header + "\n" + text;
  }
  bool ShowRequested() const { return show_; }

 private:
  static bool AskedForNone(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
      std::string_view arg = argv[i];
      if (arg == "--") return false;
      if (arg == "--no-config") return true;
    }
    return false;
  }

  CLI::Option* config_ = nullptr;
  bool show_ = false;
  bool none_ = false;  // acted on before the parse, by AskedForNone
};

}  // namespace emesig
