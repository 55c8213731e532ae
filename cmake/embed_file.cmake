# Writes a C++ source that holds the bytes of a file, so that a binary asset (an icon) is part
# of the program without being read at run time.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -DHEADER=<include>
#         -P cmake/embed_file.cmake
# The source defines `std::span<std::uint8_t const> NAMESPACE::FUNCTION()`, declared in HEADER.
foreach(variable INPUT OUTPUT NAMESPACE FUNCTION HEADER)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Sixteen bytes a line keeps the generated file readable in a diff of the build tree.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")

file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT} by cmake/embed_file.cmake; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {

constexpr std::uint8_t bytes[${size}] = {
    ${bytes}
};

}

std::span<std::uint8_t const> ${FUNCTION}()
{
    return bytes;
}

}
")
# An unchanged file keeps its time stamp, so nothing that includes it is rebuilt.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
