// What the commands share in registering their options.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"

namespace varnok::cli {

// Parsing only notes which command was chosen; run is called later, by whoever reads line.chosen.
// The line is held by reference and must outlive the parser's callbacks.
void RunWhenChosen(CommandLine& line, CLI::App& command, std::function<int()> run) {
  command.callback([&line, run = std::move(run)] { line.chosen = run; });
}

namespace {

constexpr unsigned long kMaxMilliseconds = 600000;  // ten minutes

// Milliseconds: "500", "500ms" or "5s"; nothing for anything else or a
// time out of range.
std::optional<std::chrono::milliseconds> ReadMilliseconds(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // At most seven digits, so std::stoul cannot go out of range and throw.
  if (digits == 0 || digits > 7) return std::nullopt;
  const std::string unit = text.substr(digits);
  unsigned long value = std::stoul(text.substr(0, digits));
  if (unit == "s") {
    value *= 1000;
  } else if (!unit.empty() && unit != "ms") {
    return std::nullopt;
  }
  // Judged after the unit is applied: "600s" becomes 600000 and passes, "601s" and "0" do not.
  if (value < 1 || value > kMaxMilliseconds) return std::nullopt;
  return std::chrono::milliseconds(value);
}

}  // namespace

// The present value of into is shown as the default, so it must be set before this call, and into
// must live until parsing is over.
void AddMilliseconds(CLI::App& app, const std::string& name, std::chrono::milliseconds& into,
                     const std::string& description) {
  app.add_option_function<std::string>(
         name, [&into](const std::string& text) { into = *ReadMilliseconds(text); }, description)
      ->type_name("MS")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // An empty text means valid to CLI11. This check runs before the option's function,
            // which is why that one takes the result without testing it.
            if (ReadMilliseconds(text)) return {};
            return "\"" + text +
                   "\" is not a time: milliseconds (500), or with a unit (500ms, 5s), "
                   "1 ms to 600 s";
          },
          ""))
      ->default_str(std::to_string(into.count()));
}

}  // namespace varnok::cli
