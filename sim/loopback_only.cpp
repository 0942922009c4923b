/*
 * Each function walks the getifaddrs list once and frees it, one looking for interfaces other than
 * lo, the other for lo being up; both answer false when the list can't be had.
 */
#include "sim/loopback_only.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>

namespace varnok::sim {

bool OnlyLoopbackInterfaces(std::string* others) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    *others = "(interfaces cannot be listed)";
    return false;
  }
  others->clear();
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (std::strcmp(entry->ifa_name, "lo") == 0) continue;
    // Each interface is listed once per address family; name it once.
    if (others->find(entry->ifa_name) == std::string::npos) {
      if (!others->empty()) *others += ' ';
      *others += entry->ifa_name;
    }
  }
  freeifaddrs(list);
  return others->empty();
}

bool LoopbackIsUp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // lo can have several entries, one per address family; one with IFF_UP is enough.
    if (std::strcmp(entry->ifa_name, "lo") == 0 && (entry->ifa_flags & IFF_UP)) up = true;
  }
  freeifaddrs(list);
  return up;
}

}  // namespace varnok::sim
