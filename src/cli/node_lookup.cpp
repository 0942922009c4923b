/*
 * Resolves the node a command names to one record that answered, or writes a diagnostic and
 * returns nothing. An address is read directly, while a MAC goes through discovery and must match
 * at a single address. A name without an address must hold a MAC, which is dereferenced unchecked.
 */
#include "cli/node_lookup.h"

#include "cli/discovery.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"

namespace varnok::cli {

std::optional<NodeRecord> ReadNamedNode(Engine& engine, const NodeName& name,
                                        std::chrono::milliseconds wait,
                                        const ReadOptions& options) {
  NodeRecord record;
  if (name.address) {
    ReadNode(engine, *name.address, options, &record);
    engine.Run();
  } else {
    // The filter limits the reading to nodes with the wanted MAC.
    DiscoveryResult found = DiscoverAndRead(engine, wait, options, {},
                                            [&](const Mac& mac) { return mac == *name.mac; });
    if (found.nodes.empty()) {
      Diagnostic(MacText(*name.mac) + ": no node with this MAC answered");
      return std::nullopt;
    }
    if (found.nodes.size() > 1) {
      Diagnostic(MacText(*name.mac) + ": answers from more than one address");
      return std::nullopt;
    }
    record = found.nodes.front();
  }
  // Reached on both paths; a read by address can end with no reply at all.
  if (!record.Answered()) {
    Diagnostic(FormatIpv4(record.address) + ": no answer");
    return std::nullopt;
  }
  return record;
}

}  // namespace varnok::cli
