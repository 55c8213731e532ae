#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

// Strict reading of the built-in data files: every key known, every value of its type, each
// failure a Config error that names the file's part ("window main: \"width\" must be a
// number"), since such an error ends the build or the start-up and must say what to fix.
namespace parlavo::shell::detail {

// Fails unless `text` is a JSON object.
Result<nlohmann::json> parse_object(std::string_view text, std::string_view what);

class Fields {
public:
    // `object` must outlive this reader.
    Fields(nlohmann::json const& object, std::string context);

    // Fails on the first key not in `known`, so a misspelt key is not silently ignored.
    Result<void> only(std::initializer_list<std::string_view> known) const;

    bool has(std::string_view key) const;
    Result<std::string> text(std::string_view key) const;
    Result<std::vector<std::string>> texts(std::string_view key) const;
    Result<bool> flag(std::string_view key) const;
    Result<double> number(std::string_view key) const;
    // The object under `key`, as a reader with the context extended by `key`.
    Result<Fields> object(std::string_view key) const;

    std::string const& context() const { return m_context; }

private:
    Result<nlohmann::json const*> value(std::string_view key) const;
    AppError wrong_type(std::string_view key, std::string_view expected) const;

    nlohmann::json const* m_object;
    std::string m_context;
};

}
