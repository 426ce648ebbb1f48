// Whether an IP address is an ordinary public unicast address: the test that every outgoing
// request to a host named by mail (one-click unsubscribe, avatar fetches) applies to the address
// it would connect to, so that mail cannot make the engine reach the user's own machine, their
// local network or any special-purpose range.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace parvex_core::unsubscribe {

// One IPv4 or IPv6 address, in network byte order.
struct IpAddress {
    std::variant<std::array<std::uint8_t, 4>, std::array<std::uint8_t, 16>> bytes;

    bool is_v4() const noexcept { return bytes.index() == 0; }
    // The address's standard text form ("192.0.2.1", "2001:db8::1").
    std::string text() const;
    // Parses the standard text form of either family (no brackets, no zone); none otherwise.
    static std::optional<IpAddress> parse(std::string_view text);

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// True only for a public unicast address. IPv4: false in 0.0.0.0/8, 10.0.0.0/8, 100.64.0.0/10,
// 127.0.0.0/8, 169.254.0.0/16, 172.16.0.0/12, 192.0.0.0/24, 192.0.2.0/24, 192.88.99.0/24,
// 192.168.0.0/16, 198.18.0.0/15, 198.51.100.0/24, 203.0.113.0/24, 224.0.0.0/4 and 240.0.0.0/4.
// IPv6: true only inside 2000::/3 and outside 2001::/23, 2001:db8::/32, 2002::/16 and 3fff::/20,
// so loopback, unspecified, IPv4-mapped, NAT64, unique-local, link-local and multicast addresses
// are all refused.
bool public_address(const IpAddress& address) noexcept;

}  // namespace parvex_core::unsubscribe
