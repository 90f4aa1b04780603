#pragma once
#include <boost/asio/io_context.hpp>
#include <chrono>

#include "live-helper/base/router.h"

namespace tvx::live {

// Wraps `reply` so that the command answers `on_timeout` if the work behind it has not
// answered within `limit` (a source that never calls back cannot leave a page waiting).
Reply with_deadline(boost::asio::io_context& io, Reply reply, std::chrono::milliseconds limit,
                    CommandResult on_timeout);

}  // namespace tvx::live
