#include "parvex_core/unsubscribe/public_address.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace parvex_core::unsubscribe {

namespace {

struct V4Range {
    std::uint32_t base;
    int bits;
};

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr V4Range kRefusedV4[] = {
    {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},     {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},    {v4(169, 254, 0, 0), 16}, {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 0, 0), 24},   {v4(192, 0, 2, 0), 24},   {v4(192, 88, 99, 0), 24},
    {v4(192, 168, 0, 0), 16}, {v4(198, 18, 0, 0), 15},  {v4(198, 51, 100, 0), 24},
    {v4(203, 0, 113, 0), 24}, {v4(224, 0, 0, 0), 4},    {v4(240, 0, 0, 0), 4},
};

bool in_v4(std::uint32_t a, const V4Range& r) {
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    return (a & mask) == (r.base & mask);
}

// Whether the first `bits` bits of the address equal those of `prefix`.
bool in_v6(const std::array<std::uint8_t, 16>& a, std::initializer_list<std::uint8_t> prefix,
           int bits) {
    std::array<std::uint8_t, 16> p{};
    std::size_t i = 0;
    for (auto b : prefix)
        p[i++] = b;
    for (int bit = 0; bit < bits; ++bit) {
        const int byte = bit / 8;
        const int shift = 7 - bit % 8;
        if (((a[byte] >> shift) & 1) != ((p[byte] >> shift) & 1))
            return false;
    }
    return true;
}

}  // namespace

std::string IpAddress::text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (const auto* a = std::get_if<0>(&bytes))
        inet_ntop(AF_INET, a->data(), buf, sizeof buf);
    else
        inet_ntop(AF_INET6, std::get<1>(bytes).data(), buf, sizeof buf);
    return buf;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    const std::string s(text);
    std::array<std::uint8_t, 4> a4{};
    if (inet_pton(AF_INET, s.c_str(), a4.data()) == 1)
        return IpAddress{a4};
    std::array<std::uint8_t, 16> a6{};
    if (inet_pton(AF_INET6, s.c_str(), a6.data()) == 1)
        return IpAddress{a6};
    return std::nullopt;
}

bool public_address(const IpAddress& address) noexcept {
    if (const auto* a = std::get_if<0>(&address.bytes)) {
        const std::uint32_t n = v4((*a)[0], (*a)[1], (*a)[2], (*a)[3]);
        for (const auto& r : kRefusedV4) {
            if (in_v4(n, r))
                return false;
        }
        return true;
    }
    const auto& a = std::get<1>(address.bytes);
    if (!in_v6(a, {0x20}, 3))
        return false;
    return !in_v6(a, {0x20, 0x01}, 23) && !in_v6(a, {0x20, 0x01, 0x0d, 0xb8}, 32) &&
           !in_v6(a, {0x20, 0x02}, 16) && !in_v6(a, {0x3f, 0xff}, 20);
}

}  // namespace parvex_core::unsubscribe
