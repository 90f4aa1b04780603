// What the overlays take from outside: the overlay server's request targets (page files, the
// feed's filter) and, from the page and the data folder, preset wheels and countdown rules,
// mission and Special Event arguments, and the saved gift jar.
#include <algorithm>

#include "live-helper/overlays/coin_mission.h"
#include "live-helper/overlays/countdown.h"
#include "live-helper/overlays/gift_jar.h"
#include "live-helper/overlays/http_rules.h"
#include "live-helper/overlays/auction.h"
#include "live-helper/overlays/spin_wheel.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tvx::live;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = tvx::fuzz::as_text(data, size);
  // A page file is a plain name, one folder deep at most, no part starting with a dot (so never
  // ".."): never a way out of the pages folder. Two dots inside a name ("a..b") are harmless.
  if (auto file = overlays::page_file(text)) {
    FUZZ_CHECK(!file->empty() && file->front() != '/' && file->front() != '.' && file->find("/.") == std::string::npos);
    FUZZ_CHECK(std::count(file->begin(), file->end(), '/') <= 1);
  }
  const auto filter = overlays::feed_filter(text);
  FUZZ_CHECK(filter.ids.size() <= 32 && filter.events.size() <= 32);
  for (const auto* names : {&filter.ids, &filter.events})
    for (const auto& name : *names)
      FUZZ_CHECK(!name.empty() && name.size() <= 40 && name.find_first_of("/%&=,?#") == std::string::npos);
  const GiftJar jar = GiftJar::from_file(text);
  FUZZ_CHECK(jar.pieces() <= GiftJar::kMaxPieces && jar.senders() <= GiftJar::kMaxSenders);
  FUZZ_CHECK(GiftJar::from_file(jar.to_file()).figures() == jar.figures());

  const tvx::json doc = tvx::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return 0;
  for (const auto& wheel : parse_wheels(doc)) {
    FUZZ_CHECK(!wheel.id.empty() && wheel.items.size() <= 200);
    for (const auto& item : wheel.items) FUZZ_CHECK(item.is_win ? item.value != 0 : !item.action_id.empty());
    wheel_view(wheel, doc);
  }
  for (const auto& rule : parse_countdown_rules(doc)) FUZZ_CHECK(rule.seconds >= 1 && rule.seconds <= 86400);
  if (auto parsed = parse_mission_args(doc); auto* setup = std::get_if<MissionSetup>(&parsed))
    FUZZ_CHECK(setup->goal >= 1 && !setup->title.empty());
  if (auto parsed = parse_auction_args(doc); auto* setup = std::get_if<AuctionSetup>(&parsed))
    FUZZ_CHECK(setup->duration_s > 0 && setup->image.size() <= kMaxAuctionImage);
  return 0;
}
