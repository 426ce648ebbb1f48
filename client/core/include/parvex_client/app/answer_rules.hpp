// Exact small rules the answer handling applies to conversation ids.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace parvex_client::app {

// Removes from `ids` every id the `Superseded` event names; the rest keep their order.
void trim_superseded(std::vector<std::string>& ids, const std::vector<std::string>& lost);

// The answer's ids that the request named, in the answer's order.
std::vector<std::string> narrow_answer(const std::vector<std::string>& answered,
                                       const std::set<std::string>& requested);
std::vector<std::string> narrow_answer(const std::vector<std::string>& answered,
                                       const std::vector<std::string>& requested);

// Unchecks every id that is in `first` and not in `second` (the request's ids and the ids the
// answer kept); other ids stay checked.
void clean_checked(std::set<std::string>& checked, const std::vector<std::string>& first,
                   const std::vector<std::string>& second);

}  // namespace parvex_client::app
