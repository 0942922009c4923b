/*
 * Builds, from the lists of nodes still being worked on, the question asked before a quit and the
 * lines kept after it; nothing is stored in between, so each text reflects the lists passed at
 * that moment.
 */
#include "app/running_work.h"

namespace varnok {
namespace {

std::string Nodes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " node" : " nodes");
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : ", ") + line;
  return text;
}

}  // namespace

// With one node upgrading and two restoring, the total of three picks "them" and the text ends
// "leave them in their bootloader or part restored?". Two empty lists would still give a question,
// so Quit checks Empty() first.
std::string QuitQuestion(const RunningWork& work) {
  const std::size_t upgrading = work.upgrading.size();
  const std::size_t restoring = work.restoring.size();
  const char* them = upgrading + restoring == 1 ? "it" : "them";
  std::string text;
  if (upgrading > 0) text = "An upgrade is running on " + Nodes(upgrading) + ". ";
  if (restoring > 0) text += "A restore is running on " + Nodes(restoring) + ". ";
  text += std::string("Quit and leave ") + them;
  if (upgrading > 0)
    text += upgrading + restoring == 1 ? " in its bootloader" : " in their bootloader";
  if (upgrading > 0 && restoring > 0) text += " or";
  if (restoring > 0) text += " part restored";
  return text + "?";
}

std::vector<std::string> LeftBehindLines(const RunningWork& work) {
  std::vector<std::string> lines;
  if (!work.upgrading.empty()) {
    lines.push_back("Quit during an upgrade; left in their bootloader: " + Joined(work.upgrading));
  }
  if (!work.restoring.empty()) {
    lines.push_back("Quit during a restore; left part restored: " + Joined(work.restoring));
  }
  return lines;
}

}  // namespace varnok
