#pragma once

// The pin description a host passes with OpInputInfo and OpOutputInfo. Only the start of the
// host's record is ours to fill; what follows belongs to the host.

#include <cstddef>
#include <cstdint>

constexpr std::size_t PinLabelSize = 64;

struct PinInfo {
    char label[PinLabelSize];
    std::int32_t flags;
};

static_assert(offsetof(PinInfo, flags) == 64);
