#include "parvex_core/documents/html_jobs.hpp"

namespace parvex_core::documents {

EngineError busy_error() {
    return EngineError::user_facing(std::string(kBusyText));
}

}  // namespace parvex_core::documents
