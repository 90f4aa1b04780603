#pragma once
#include <functional>
#include <vector>

#include "devserver/db.h"

namespace tvx::dev {

// Schema versions in order; the database's user_version says how many have run.
std::vector<std::function<void(Db&)>> migrations();

// Adds `count` generated games (for large-catalogue benchmarks); answers how many were added.
int generate_games(Db& db, int count);

}  // namespace tvx::dev
