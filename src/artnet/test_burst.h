// The Test Packet burst: eight 1048-byte "RIRAVOD" datagrams, byte 14
// running 0x00, 0x02, ... 0x0E, and a closing 20-byte one.
#pragma once

#include <vector>

#include "common/bytes.h"

namespace varnok {

std::vector<Bytes> BuildTestBurst();

}  // namespace varnok
