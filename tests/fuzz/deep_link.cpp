// Deep links from the process's arguments (NUL-separated in the input).
#include "host/startup/deep_link.h"

#include "tests/fuzz/fuzz_support.h"

// Splits the input at NUL bytes into arguments behind a fixed program name, then checks that a
// link accepted by parse_deep_link holds the "open" action and a game id of 2 to 64 lower-case
// letters, digits or hyphens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::Fields fields(tvx::fuzz::as_text(data, size));
  // The program name takes one of the 16 places, so at most 15 arguments come from the input.
  std::vector<std::string> argv{"torvex"};
  while (!fields.rest().empty() && argv.size() < 16) argv.emplace_back(fields.next());
  auto link = tvx::parse_deep_link(argv);
  if (!link) return 0;
  FUZZ_CHECK(link->is_object() && link->size() == 2);
  FUZZ_CHECK(link->at("action") == "open");
  const auto& game = link->at("game").get_ref<const std::string&>();
  FUZZ_CHECK(game.size() >= 2 && game.size() <= 64);
  for (char c : game) FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  return 0;
}
