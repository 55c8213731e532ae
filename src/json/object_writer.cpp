/*
 * Keeps an object's commas right: m_first drops the one before the first key, so closing at once
 * gives {}.
 */
#include "json/object_writer.h"

namespace parlavo::json {

ObjectWriter::ObjectWriter(std::string& out)
    : m_out(out)
{
    m_out += '{';
}

void ObjectWriter::key(std::string_view name)
{
    if (!m_first)
        m_out += ',';
    m_first = false;
    write_string(m_out, name);
    m_out += ':';
}

void ObjectWriter::close() { m_out += '}'; }

}
