// Stand-in until the Gmail label directory read lands in the Gmail library: a weak definition
// that the real one replaces at link time. Remove with that merge.
#include <parvex_gmail/client.hpp>
#include <parvex_model/labels.hpp>

namespace parvex_gmail::client {

[[gnu::weak]] Task<GmailResult<std::vector<parvex_model::labels::MailLabel>>> GmailClient::labels(
    std::uint32_t) {
    co_return parvex_base::Err{
        GmailError::with_message(GmailErrorKind::Invalid, "Gmail returned invalid labels.")};
}

}  // namespace parvex_gmail::client
