#include <cerrno>
#include <cstring>

#include "cli/artnet_commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/argument_checks.h"

namespace varnok::cli {

ArtNetSession::ArtNetSession(const CommonOptions& common, const ArtNetOptions& options)
    : common_(common),
      options_(options),
      port_(endpoint_),
      runner_(port_, clock_),
      discovery_(port_, options.nodePort, common.interfaceName) {}

bool ArtNetSession::Open() {
  if (!endpoint_.OpenShared(options_.localPort)) {
    Diagnostic(Format("cannot open a UDP socket: %s", std::strerror(errno)));
    return false;
  }
  if (!endpoint_.IsBound()) {
    // Another program holds the port without letting others share it.
    Diagnostic(
        options_.localPort == kArtNetPort
            ? "Art-Net port 6454 is in use by another program"
            : Format("Art-Net port %u is in use by another program", unsigned{options_.localPort}));
    return false;
  }
  return true;
}

void ArtNetSession::Discover() {
  discovery_.Start();
  const auto until = std::chrono::steady_clock::now() + options_.wait;
  rig::RunArtNetLoop(
      endpoint_, runner_, [this](const Datagram& d) { discovery_.OnDatagram(d); },
      [] { return true; }, until);
  if (!common_.quiet) {
    for (const std::string& refusal : discovery_.refusals()) Diagnostic(refusal);
  }
}

const rig::StandardNode* ArtNetSession::OpenAndFind(const std::string& text, int* exitStatus) {
  if (!Open()) {
    *exitStatus = kExitUsage;
    return nullptr;
  }
  Discover();
  std::string error;
  const auto name = rig::CheckNodeName(text, &error);
  if (!name) {
    Diagnostic(error);
    *exitStatus = kExitUsage;
    return nullptr;
  }
  const rig::StandardNode* node = name->mac ? discovery_.nodes().FindByMac(*name->mac)
                                            : discovery_.nodes().FindByAddress(*name->address);
  if (node == nullptr) {
    Diagnostic(text + ": no Art-Net node answered as it");
    *exitStatus = kExitFailed;
  }
  return node;
}

void ArtNetSession::RunExchanges() {
  rig::RunArtNetLoop(
      endpoint_, runner_, [](const Datagram&) {}, [this] { return runner_.Idle(); });
}

}  // namespace varnok::cli
