#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A semantic version (major.minor.patch with optional pre-release and build parts), ordered
// by semantic-versioning precedence: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0, and
// build metadata never counts. Plain value; any thread.
namespace parlavo::updater {

class SemanticVersion {
public:
    // Release manifests are often written with a leading "v" ("v0.1.48"); it is accepted.
    static std::optional<SemanticVersion> parse(std::string_view text);

    std::strong_ordering operator<=>(SemanticVersion const& other) const;
    bool operator==(SemanticVersion const& other) const { return (*this <=> other) == 0; }

private:
    std::uint64_t m_major = 0;
    std::uint64_t m_minor = 0;
    std::uint64_t m_patch = 0;
    std::vector<std::string> m_pre_release;
};

}
