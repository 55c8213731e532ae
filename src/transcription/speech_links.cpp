#include "transcription/speech_links.h"

#include "deployment/values.h"

namespace parlavo::transcription {

SpeechLinks default_speech_links(boost::asio::any_io_executor executor)
{
    return SpeechLinks {
        .executor = std::move(executor),
        .clock = runtime::real_clock(),
        .timings = {},
        .service_url = std::string(deployment::speech_service_url()),
        .connect_options = {},
    };
}

}
