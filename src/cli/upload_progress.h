// Upload progress on standard error. On a terminal, one line per running
// node rewritten in place; otherwise one line per node at each tenth, so a
// log shows how far every node got. Nothing with --quiet.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rig/zoridu/node_upload.h"
#include "rig/zoridu/upload_fleet.h"

namespace varnok::cli {

class UploadProgress final : public rig::FleetObserver {
 public:
  UploadProgress(bool quiet, bool terminal);

  // After every event of a node: the tenth it has reached (not on a terminal).
  void Step(const std::string& name, const rig::NodeUpload& upload) override;
  // On a terminal: the running nodes' lines, drawn over the last ones.
  void Redraw(const std::vector<std::pair<std::string, const rig::NodeUpload*>>& running) override;
  // A node ended: its result line stays above the running ones.
  void Ended(const std::string& name, const rig::NodeUpload& upload) override;
  // The first Ctrl-C.
  void Stopping() override;

 private:
  void EraseDrawn();

  bool quiet_;
  bool terminal_;
  int drawnLines_ = 0;
  std::unordered_map<const rig::NodeUpload*, int> tenthsShown_;
};

// "programming  307200 / 1048576 bytes  29 %"
std::string UploadLine(const rig::NodeUpload& upload);

}  // namespace varnok::cli
