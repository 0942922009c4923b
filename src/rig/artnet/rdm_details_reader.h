// Reads a device's details (rdm_device_details.h) over its port's link:
// SUPPORTED_PARAMETERS first, then only the listed parameters of those a
// patch shows, one GET per personality and per sensor DEVICE_INFO counts.
#pragma once

#include <functional>

#include "artnet/rdm_packet.h"
#include "rig/artnet/artnet_rdm.h"
#include "rig/artnet/rdm_device_details.h"

namespace varnok::rig {

// `link` must outlive the reading (the survey's state holds it).
void ReadDeviceDetails(RdmLink& link, const Uid& uid, const RdmDeviceInfo& info,
                       std::function<void(const RdmDeviceDetails&)> done);

}  // namespace varnok::rig
