#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "personalization/correction_pair.h"
#include "support/fake_token_store.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace parlavo::personalization {

// A data folder of its own with "personalization.json" written and read as text, so that
// tests see what reaches the disk rather than what the store keeps in memory.
class PairStore : public ::testing::Test {
protected:
    std::filesystem::path file() const { return m_temp.path() / "personalization.json"; }
    void write_store(nlohmann::json const& content) const { testing::write_text_file(file(), content.dump()); }
    nlohmann::json read_store() const { return nlohmann::json::parse(testing::read_text_file(file())); }
    void write_pairs(std::vector<CorrectionPair> const& pairs) const
    {
        auto array = nlohmann::json::array();
        for (auto const& pair : pairs)
            array.push_back(pair.to_json_value());
        write_store({{"correction_pairs", array}});
    }
    std::vector<std::filesystem::path> side_files() const
    {
        return testing::files_starting_with(m_temp.path(), "personalization.json.correction_pairs.unreadable-");
    }

    testing::TempDir m_temp;
    core::AppHandle m_app{m_temp.path(), std::make_shared<testing::FakeTokenStore>()};
};

inline CorrectionPair numbered_pair(int n) { return {"raw " + std::to_string(n), "corrected " + std::to_string(n)}; }

}
