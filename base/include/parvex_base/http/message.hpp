// Requests and responses of the HTTP client: plain values without any network types.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_base::http {

// Header fields in the order they were added or received. Lookup ignores ASCII case; repeated
// fields are kept as separate entries.
class Headers {
  public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields);

    // Appends a field, keeping any earlier one with the same name.
    void add(std::string name, std::string value);
    // Replaces every field with this name by one field.
    void set(std::string name, std::string value);
    // Removes every field with this name; returns how many were removed.
    std::size_t remove(std::string_view name);

    // The first field with this name.
    std::optional<std::string_view> get(std::string_view name) const;
    // Every field with this name, in order.
    std::vector<std::string_view> get_all(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    std::size_t size() const noexcept { return fields_.size(); }
    bool empty() const noexcept { return fields_.empty(); }
    auto begin() const noexcept { return fields_.begin(); }
    auto end() const noexcept { return fields_.end(); }

    friend bool operator==(const Headers&, const Headers&) = default;

  private:
    std::vector<Field> fields_;
};

// ASCII case-insensitive equality, as header names and schemes compare.
bool iequals(std::string_view a, std::string_view b) noexcept;

// Time limits of one request. An empty limit means none.
struct Timeouts {
    // From the start of the call until the whole answer has been read.
    std::optional<std::chrono::milliseconds> total;
    // Resolving the name, the TCP connect and the TLS handshake together.
    std::optional<std::chrono::milliseconds> connect;
    // The longest silence between two reads (also the longest stall while sending).
    std::optional<std::chrono::milliseconds> read;

    friend bool operator==(const Timeouts&, const Timeouts&) = default;
};

struct Request {
    std::string method = "GET";
    // Absolute http or https URL; a fragment is not sent.
    std::string url;
    // Host, Content-Length and Transfer-Encoding are the client's to write (given ones are
    // dropped); User-Agent is added when absent.
    Headers headers;
    std::string body;

    // Per-request settings; empty means the client's own.
    std::optional<Timeouts> timeouts;
    std::optional<std::uint64_t> max_body_bytes;

    // Connect to this IP address (text form) instead of resolving the URL's host. TLS still sends
    // the URL's host name for SNI and checks the certificate against it, and the Host header
    // names it.
    std::optional<std::string> connect_address;

    // Watches the answer while it arrives (callers that judge a body by its beginning): called
    // once its head has been read and after every later read of its body, with the status, the
    // header fields and the body so far. Answering false stops reading there: the answer comes
    // back as it is at that moment, and its connection is closed rather than reused.
    std::function<bool(int status, const Headers& headers, std::string_view body)> watch;
};

struct Response {
    int status = 0;
    std::string reason;
    Headers headers;
    std::string body;  // raw bytes, no content decoding
};

}  // namespace parvex_base::http
