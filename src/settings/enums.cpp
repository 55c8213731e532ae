#include "settings/enums.h"

namespace parlavo::settings {

std::string_view wire_name(AppCategory value)
{
    switch (value) {
    case AppCategory::PersonalMessages: return "personal_messages";
    case AppCategory::WorkMessages: return "work_messages";
    case AppCategory::Email: return "email";
    case AppCategory::CodeEditor: return "code_editor";
    case AppCategory::AiChat: return "ai_chat";
    case AppCategory::Other: return "other";
    }
    return "other";
}

std::string_view wire_name(StylePreset value)
{
    switch (value) {
    case StylePreset::Formal: return "formal";
    case StylePreset::Casual: return "casual";
    case StylePreset::VeryCasual: return "very_casual";
    case StylePreset::Excited: return "excited";
    }
    return "formal";
}

std::string_view wire_name(NamingConvention value)
{
    switch (value) {
    case NamingConvention::Auto: return "auto";
    case NamingConvention::CamelCase: return "camel_case";
    case NamingConvention::SnakeCase: return "snake_case";
    case NamingConvention::PascalCase: return "pascal_case";
    case NamingConvention::KebabCase: return "kebab_case";
    }
    return "auto";
}

std::string_view wire_name(AuthMode value)
{
    switch (value) {
    case AuthMode::Direct: return "direct";
    case AuthMode::Proxy: return "proxy";
    }
    return "proxy";
}

}
