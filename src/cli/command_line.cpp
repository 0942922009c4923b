// What the commands share in registering their options.
#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace varnok::cli {

void RunWhenChosen(CommandLine& line, CLI::App& command, std::function<int()> run) {
  command.callback([&line, run = std::move(run)] { line.chosen = run; });
}

void AddMilliseconds(CLI::App& app, const std::string& name, std::chrono::milliseconds& into,
                     const std::string& description) {
  app.add_option_function<unsigned>(
         name, [&into](unsigned ms) { into = std::chrono::milliseconds(ms); }, description)
      ->type_name("MS")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(CLI::Range(1u, 600000u))
      ->default_str(std::to_string(into.count()));
}

}  // namespace varnok::cli
