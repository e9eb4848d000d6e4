// SipHash over a byte string, with the round counts as parameters: the
// shuffle uses SipHash-1-3, and SipHash-2-4 (same code) has published test
// vectors.
#pragma once

#include <cstdint>
#include <string_view>

namespace runner::engine {

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                      std::string_view bytes);

inline std::uint64_t siphash13(std::string_view bytes) { return siphash(1, 3, 0, 0, bytes); }

}  // namespace runner::engine
