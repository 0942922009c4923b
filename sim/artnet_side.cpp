#include "sim/sim_node.h"

namespace varnok::sim {

bool HandleArtNetSide(SimNode&, ByteView, bool, const ReplyFn&) { return false; }

}  // namespace varnok::sim
