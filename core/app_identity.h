#pragma once
// Fixed at build time; the same values appear in the update document and the user agent.
namespace tvx::app {
inline constexpr const char* kIdentifier = "com.quillon.torvex";
inline constexpr const char* kProductName = "TORVEX";
inline constexpr const char* kVersion = "1.1.0";
inline constexpr const char* kUrlScheme = "torvex";
inline constexpr const char* kUserAgent = "TORVEX/1.1.0";
inline constexpr const char* kHelperProgram = "tvx-live";
}  // namespace tvx::app
