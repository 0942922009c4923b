// Writing a file the user owns without ever destroying it on failure: the
// text goes beside it first and replaces it only once every byte is written.
#pragma once

#include <string>

namespace varnok::rig {

// False, with the reason, when `path` was left as it was.
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string* error);

}  // namespace varnok::rig
