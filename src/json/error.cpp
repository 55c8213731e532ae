#include "json/error.h"

#include <fmt/format.h>

namespace parlavo::json {

std::string JsonError::text() const
{
    if (!m_position)
        return m_message;
    return fmt::format("{} at line {} column {}", m_message, m_position->line, m_position->column);
}

}
