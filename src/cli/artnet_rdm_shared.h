// What the artnet rdm commands share: the node's RDM ports and a survey of
// them, one listing of every device with the ports' diagnostics, and the
// device table and JSON with each port's patch.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cli/artnet_commands.h"
#include "rig/artnet/rdm_patch.h"
#include "rig/artnet/rdm_survey.h"

namespace varnok::cli {

// The survey of the node's RDM ports (--port: only that one); nothing, with
// the message written and *status set, when the node cannot be asked. A node
// that says it has no RDM sets *noRdm.
std::optional<rig::RdmSurvey> OpenRdmSurvey(ArtNetSession& session, const ArtNetOptions& options,
                                            int* status, bool* noRdm);
// Every device of every port, with a line for each port without a table.
rig::RdmSurvey::Listing ListRdmDevices(ArtNetSession& session, rig::RdmSurvey& survey, bool flush);

// A node's RDM devices listed once, with the session and the survey that
// asked them: the changes that follow go through both.
struct NodeRdm {
  NodeRdm(const CommonOptions& common, const ArtNetOptions& options) : session(common, options) {}
  ArtNetSession session;
  std::optional<rig::RdmSurvey> survey;
  rig::RdmSurvey::Listing listing;
};
// Nothing, with the message written and *status set, when the node's devices
// cannot be listed (1 for a node that says it has no RDM).
std::unique_ptr<NodeRdm> ListNodeRdm(const CommonOptions& common, const ArtNetOptions& options,
                                     int* status);

// The patch of each port of the listing.
std::map<int, rig::PortPatch> PatchesOf(const std::vector<rig::RdmDeviceRow>& devices);

// The table (overlapping rows marked) or, with --json, the array.
void PrintRdmDevices(const ArtNetOptions& options, const std::vector<rig::RdmDeviceRow>& devices);

}  // namespace varnok::cli
