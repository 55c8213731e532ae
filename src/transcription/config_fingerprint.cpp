#include "transcription/config_fingerprint.h"

#include <bit>
#include <string>

namespace parlavo::transcription {
namespace {

// SipHash-1-3 with a zero key: fast, well mixed, and stable across runs, which a
// randomly seeded std::hash would not promise.
class SipHasher13 {
public:
    void write(std::string_view bytes)
    {
        for (char byte : bytes) {
            m_tail |= std::uint64_t(static_cast<std::uint8_t>(byte)) << (8 * (m_length % 8));
            ++m_length;
            if (m_length % 8 == 0) {
                compress(m_tail);
                m_tail = 0;
            }
        }
    }

    void write_le(std::uint64_t value, int bytes)
    {
        std::string le;
        for (int i = 0; i < bytes; ++i)
            le.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        write(le);
    }

    std::uint64_t finish()
    {
        compress(m_tail | (std::uint64_t(m_length & 0xFF) << 56));
        m_v2 ^= 0xFF;
        // Three finalization rounds: the "3".
        for (int i = 0; i < 3; ++i)
            round();
        return m_v0 ^ m_v1 ^ m_v2 ^ m_v3;
    }

private:
    // One compression round per word: the "1" of SipHash-1-3.
    void compress(std::uint64_t word)
    {
        m_v3 ^= word;
        round();
        m_v0 ^= word;
    }

    void round()
    {
        m_v0 += m_v1;
        m_v1 = std::rotl(m_v1, 13) ^ m_v0;
        m_v0 = std::rotl(m_v0, 32);
        m_v2 += m_v3;
        m_v3 = std::rotl(m_v3, 16) ^ m_v2;
        m_v0 += m_v3;
        m_v3 = std::rotl(m_v3, 21) ^ m_v0;
        m_v2 += m_v1;
        m_v1 = std::rotl(m_v1, 17) ^ m_v2;
        m_v2 = std::rotl(m_v2, 32);
    }

    std::uint64_t m_v0 = 0x736f6d6570736575;
    std::uint64_t m_v1 = 0x646f72616e646f6d;
    std::uint64_t m_v2 = 0x6c7967656e657261;
    std::uint64_t m_v3 = 0x7465646279746573;
    std::uint64_t m_tail = 0;
    std::uint64_t m_length = 0;
};

// Separates texts, so that ["ab", "c"] and ["a", "bc"] differ: 0xFF never occurs in UTF-8.
constexpr std::string_view text_end = "\xFF";

}

std::uint64_t config_fingerprint(SonioxConfig const& config)
{
    SipHasher13 hasher;
    hasher.write(config.api_key);
    hasher.write(text_end);
    hasher.write_le(config.language_hints.size(), 8);
    for (auto const& hint : config.language_hints) {
        hasher.write(hint);
        hasher.write(text_end);
    }
    hasher.write_le(config.sample_rate, 4);
    hasher.write_le(config.enable_speaker_diarization ? 1 : 0, 1);
    return hasher.finish();
}

}
