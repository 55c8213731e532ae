#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/app_settings.h"

namespace parlavo::commands {

// The arguments of one call as the page sent them, checked by the argument reader against
// the command table. A plain value: a task command carries it into its task.
class Arguments {
public:
    void set(std::string_view key, nlohmann::json value)
    {
        m_values.insert_or_assign(std::string(key), std::move(value));
    }
    void set_settings(settings::AppSettings settings) { m_settings = std::move(settings); }

    // Members the table declares; the reader has checked their presence and kind.
    nlohmann::json const& value(std::string_view key) const;
    std::string const& text(std::string_view key) const;
    settings::AppSettings const& settings() const { return *m_settings; }

private:
    std::map<std::string, nlohmann::json, std::less<>> m_values;
    std::optional<settings::AppSettings> m_settings;
};

}
