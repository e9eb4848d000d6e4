// The session cache beside the perches: a JSON object from session id to
// agent id, so other tools can name a session's agent without a scan.
#pragma once

#include <string>

#include "platform/platform.h"

namespace vorn {

// Records session -> agent in <vornery>/.session-cache, keeping the other
// entries; a cache that is not a JSON object is started afresh. Written to a
// temporary file and renamed over the cache, so readers never see half a file.
platform::Status record_session(const std::string& vornery, const std::string& session,
                                const std::string& agent);

}  // namespace vorn
