#pragma once
// A windowed program's standard streams.

namespace tvx::platform {

// On Windows the launcher and its entry point are windowed programs (a start from the Start
// menu shows no console window), so they get no console of their own. Standard streams that
// were handed over (a pipe, a file, NUL) are kept; those that are missing are joined to the
// console of the program that started this one, when it has one (`torvex --version` typed in a
// terminal prints there), and programs started from here inherit them. Nothing to do on Linux.
void use_parent_console();

}  // namespace tvx::platform
