/*
 * Fills the links with the program's defaults and derives the options of a single connection from
 * them.
 */
#include "transcription/speech_links.h"

#include "deployment/values.h"

namespace parlavo::transcription {

SpeechLinks default_speech_links(boost::asio::any_io_executor executor)
{
    return SpeechLinks{
        .executor = std::move(executor),
        .clock = runtime::real_clock(),
        .timings = {},
        .service_url = std::string(deployment::speech_service_url()),
        .connect_options = {},
    };
}

net::WsConnectOptions connect_options_with_key(SpeechLinks const& links, std::string const& api_key)
{
    // Works on a copy, so the shared links never pick up the key and a later call cannot inherit
    // an earlier one's header.
    auto options = links.connect_options;
    if (!api_key.empty())
        options.headers.emplace_back("Authorization", "Bearer " + api_key);
    return options;
}

}
