#include "cli/refresh_run.h"

#include <array>

#include "cli/terminal_output.h"
#include "common/text_format.h"

namespace varnok::cli {

using namespace varnok::rig;

rig::RefreshResult RunRefresh(ToolEngine& tool, const CommonOptions& common, RefreshAsk ask) {
  Engine& engine = tool.engine();
  Progress progress(common.quiet);
  RefreshSettings settings;
  settings.read = ReadOptions{common.nodePort, ask.autoPatch};
  settings.wait = ask.wait;
  settings.artNetNodePort = common.artNetNodePort;
  settings.interfaceName = common.interfaceName;
  settings.ownAddresses = std::move(ask.ownAddresses);
  RefreshJob::Callbacks callbacks;
  callbacks.progress = [&progress](int found, int read) {
    progress.Update(Format("%d nodes answered, %d read", found, read));
  };
  callbacks.shouldRead = std::move(ask.shouldRead);
  RefreshJob job(engine, ask.artNetPort, std::move(settings), std::move(callbacks));

  engine.SetListener([&job](const DatagramView& datagram) { job.OnDiscoveryDatagram(datagram); });
  if (DatagramPort* artNet = ask.artNetPort) {
    engine.WatchReadable(artNet->ReadableFd(), [&job, artNet] {
      std::array<std::uint8_t, kMaxDatagram> buffer{};
      Datagram datagram;
      while (const auto length =
                 artNet->Receive(buffer, &datagram.senderAddress, &datagram.senderPort)) {
        datagram.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(*length));
        job.OnArtNetDatagram(datagram);
      }
    });
  }
  job.Start();
  engine.RunWhile([&job] { return !job.Ended(); });
  if (ask.artNetPort != nullptr) engine.WatchReadable(-1, {});
  engine.SetListener({});
  progress.Finish();

  RefreshResult result = job.TakeResult();
  if (!common.quiet) {
    for (const std::string& refusal : result.artNetRefusals) Diagnostic(refusal);
  }
  for (const std::string& warning : result.ours.warnings) Diagnostic(warning);
  return result;
}

}  // namespace varnok::cli
