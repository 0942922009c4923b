#include "rig/node_lookup.h"

#include "common/text_format.h"
#include "rig/discovery.h"

namespace varnok::rig {

std::optional<NodeRecord> ReadNamedNode(Engine& engine, const NodeName& name,
                                        std::chrono::milliseconds wait, const ReadOptions& options,
                                        std::string* error) {
  NodeRecord record;
  if (name.address) {
    ReadNode(engine, *name.address, options, &record);
    engine.Run();
  } else {
    DiscoveryResult found = DiscoverAndRead(engine, wait, options, {},
                                            [&](const Mac& mac) { return mac == *name.mac; });
    if (found.nodes.empty()) {
      *error = MacText(*name.mac) + ": no node with this MAC answered";
      return std::nullopt;
    }
    if (found.nodes.size() > 1) {
      *error = MacText(*name.mac) + ": answers from more than one address";
      return std::nullopt;
    }
    record = found.nodes.front();
  }
  if (!record.Answered()) {
    *error = FormatIpv4(record.address) + ": no answer";
    return std::nullopt;
  }
  return record;
}

}  // namespace varnok::rig
