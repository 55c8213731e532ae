#include "devlog/init.h"
#include "devlog/log.h"

namespace {
constexpr std::string_view log_target = "parlavo_lib";
}

int main()
{
    parlavo::devlog::init();
    PLOG_INFO(log_target, "Parlavo starting");
    return 0;
}
