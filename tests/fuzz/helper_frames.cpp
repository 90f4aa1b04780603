// The live helper's control frames from a page, and the origin check of its socket.
#include "core/json_depth.h"
#include "live-helper/base/origin_checks.h"
#include "live-helper/control/frames.h"

#include "tests/fuzz/fuzz_support.h"

using namespace tvx::live::control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  constexpr std::size_t kDepth = 64;
  bool shallow = tvx::json_depth_ok(text, kDepth);
  auto frame = parse_client_frame(text, kDepth);
  // Both calls take the same kDepth, otherwise a frame between the two limits would fail this
  // check wrongly.
  if (!shallow) FUZZ_CHECK(!frame);
  if (frame) {
    switch (frame->kind) {
      case ClientFrame::Kind::Cmd:
        FUZZ_CHECK(!frame->cmd.empty() && frame->cmd.size() <= 64);
        // A command needs an id that is an integer or a string, as the reply built below carries
        // it; null is not enough here.
        FUZZ_CHECK(frame->id.is_number_integer() || frame->id.is_string());
        FUZZ_CHECK(!frame->args.is_null());
        res_frame(frame->id, true, frame->args, "", "");
        evt_frame(frame->cmd, frame->args);
        break;
      case ClientFrame::Kind::BadCmd:
        // A bad command still gets a reply under its own id, but nothing is asserted about that id
        // or the other fields.
        res_frame(frame->id, false, nullptr, "bad command", "BAD_COMMAND");
        break;
      case ClientFrame::Kind::Auth:
        token_matches(frame->token, "0123456789abcdef");
        auth_frame(tvx::json::object());
        break;
    }
  }
  if (tvx::live::origin_allowed(text)) {
    // Only the app origin or a loopback web origin, with at most a port after the host.
    std::string o(text);
    for (char& c : o) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto rest = o.substr(o.find("://") + 3);
    FUZZ_CHECK(o == "tvx-app://app" ||
               ((o.rfind("http://", 0) == 0 || o.rfind("https://", 0) == 0) &&
                (rest.rfind("127.0.0.1", 0) == 0 || rest.rfind("localhost", 0) == 0 ||
                 rest.rfind("[::1]", 0) == 0) &&
                rest.find_first_of("/@?#") == std::string::npos));
  }
  return 0;
}
