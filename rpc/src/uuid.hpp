// Random version-4 UUIDs in their canonical 36-character lower-case hyphenated form.
#pragma once

#include <string>

namespace parvex_rpc {

std::string random_uuid_v4();

}  // namespace parvex_rpc
