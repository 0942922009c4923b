#include "sim/sim_node.h"

namespace varnok::sim {

bool HandleBootSide(SimNode&, ByteView, FaultOptions&, const ReplyFn&) { return false; }

}  // namespace varnok::sim
