#pragma once

#include <cstdint>
#include <vector>

#include "audio/sample_conversion.h"

namespace parlavo::audio::test {

// The samples of a chunk, for comparing with the values they should hold.
inline std::vector<std::int16_t> pcm_values(PcmChunk const& chunk)
{
    std::vector<std::int16_t> values(chunk.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8));
    return values;
}

}
