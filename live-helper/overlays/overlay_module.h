#pragma once
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"

namespace tvx::live {
class EventBus;
class Router;
class Pipeline;
class GiftStore;
class DataFolder;
class SnapshotBuilder;
struct LiveConfig;
}  // namespace tvx::live

namespace tvx::live::overlays {

class OverlayHub;

// What an overlay module reaches. Everything lives on the helper's io_context thread.
struct OverlayContext {
  boost::asio::io_context& io;
  EventBus& bus;            // on_live (raw events), on_gift (finished gifts), emit (page events)
  Router& router;           // the module's control commands
  OverlayHub& hub;          // publish state to the overlay pages
  LiveConfig& config;       // the active preset as the page last pushed it
  const DataFolder& folder; // the module's own files (written atomically)
  Pipeline& pipeline;       // log lines for the streamer
  const GiftStore& gifts;   // the gift catalogue (names, icons, prices)
  SnapshotBuilder& snapshot;
};

// One overlay's helper half: its state for the pages, built from the bus, the preset and its
// commands. A module registers its commands and bus handlers in its constructor and calls
// `hub.publish(*this)` whenever its state changed. See overlays/README.md.
class OverlayModule {
 public:
  explicit OverlayModule(std::string id) : id_(std::move(id)) {}
  virtual ~OverlayModule() = default;
  OverlayModule(const OverlayModule&) = delete;
  OverlayModule& operator=(const OverlayModule&) = delete;

  // The overlay's id, as in the page catalogue ("win", "coinTop", ...).
  const std::string& id() const { return id_; }
  // Everything the overlay page needs to draw itself; sent whole on every change.
  virtual json state() const = 0;
  // The preset changed (`config`) or the page asked for `overlay.sync`: re-read the module's
  // preset section (`preset` is null without an active preset). The hub publishes afterwards.
  virtual void apply_preset(const json& preset) { (void)preset; }

 private:
  std::string id_;
};

// The one table of overlay modules (module_table.cpp): every overlay adds one line there.
std::vector<std::unique_ptr<OverlayModule>> make_overlay_modules(OverlayContext& ctx);

}  // namespace tvx::live::overlays
