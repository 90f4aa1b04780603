/*
 * Hands the one HostContext to each command family in turn; as CommandTable::add replaces an entry
 * of the same name, a later family here would win a clash.
 */
#include "host/commands.h"

#include "host/core/host_context.h"
#include "host/files/files_commands.h"
#include "host/games/game_manager.h"
#include "host/live/live_commands.h"
#include "host/session/session_commands.h"
#include "host/startup/app_commands.h"
#include "host/update/self_update.h"

namespace tvx {

void register_all_commands(HostContext& host) {
  register_app_commands(host);
  register_session_commands(host);
  register_games_commands(host);
  register_live_commands(host);
  register_files_commands(host);
  update::register_update_commands(host);
}

}  // namespace tvx
