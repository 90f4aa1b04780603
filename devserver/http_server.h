#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "devserver/service.h"

namespace tvx::dev {

// Accepts TLS connections on one listening socket and serves HTTP/1.1 with keep-alive.
// Each connection reads one request at a time; the body cap is chosen from the request's
// path once its header has arrived.
void start_accepting(boost::asio::ip::tcp::acceptor& acceptor, boost::asio::ssl::context& tls,
                     Service& service);

}  // namespace tvx::dev
