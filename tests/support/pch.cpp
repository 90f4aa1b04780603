// The precompiled headers of the suites are built with this empty unit.
