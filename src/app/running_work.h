// Work on nodes that a quit would cut short: an upgrade leaves its nodes in
// their bootloader, a restore leaves some settings of its nodes changed and
// others not. The close asks before it goes ahead and names them after.
#pragma once

#include <string>
#include <vector>

namespace varnok {

struct RunningWork {
  std::vector<std::string> upgrading;  // one line per node, "00:50:C2:00:00:10 127.0.0.2"
  std::vector<std::string> restoring;

  bool Empty() const { return upgrading.empty() && restoring.empty(); }
};

// "An upgrade is running on 3 nodes. Quit and leave them in their bootloader?"
std::string QuitQuestion(const RunningWork& work);

// What a quit that went ahead left behind, one line per kind of work.
std::vector<std::string> LeftBehindLines(const RunningWork& work);

}  // namespace varnok
