#pragma once
// Four-character codes as the file database stores them: the first character is the most
// significant byte, so "wav-" is 0x7761762D.

#include <cstdint>

constexpr std::int32_t SFourCC(const char (&text)[5]) noexcept {
    const std::uint32_t value = (std::uint32_t{static_cast<unsigned char>(text[0])} << 24) |
                                (std::uint32_t{static_cast<unsigned char>(text[1])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(text[2])} << 8) |
                                std::uint32_t{static_cast<unsigned char>(text[3])};
    return static_cast<std::int32_t>(value);
}
