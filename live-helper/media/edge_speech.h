#pragma once
// The online neural voices: one secure WebSocket per text. The client sends the output format
// and the SSML; the service streams the MP3 in binary frames and ends with "turn.end".
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <string>

#include "live-helper/media/media_settings.h"
#include "live-helper/media/speech_text.h"

namespace tvx::live::media {

// `done` is called once on the io_context thread with the whole MP3, or with an error text.
using SpeechDone = std::function<void(std::string audio, std::string error)>;

void edge_speak(boost::asio::io_context& io, std::shared_ptr<boost::asio::ssl::context> tls,
                const MediaSettings& settings, const std::string& voice, const Prosody& prosody,
                const std::string& text, SpeechDone done);

// A client TLS context trusting the system's authorities plus `extra_ca_file` (PEM) if given.
std::shared_ptr<boost::asio::ssl::context> make_media_tls(const std::string& extra_ca_file);

}  // namespace tvx::live::media
