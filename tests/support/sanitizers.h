#pragma once

// Whether this build runs under AddressSanitizer (GCC names it with a macro, clang with a
// feature). Its quarantine keeps freed memory resident, so a peak-memory bound says nothing
// there; the ordinary build checks those bounds.
#if defined(__SANITIZE_ADDRESS__)
#define TVX_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVX_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef TVX_TEST_UNDER_ASAN
#define TVX_TEST_UNDER_ASAN 0
#endif

namespace tvx::test {
inline constexpr bool kUnderAddressSanitizer = TVX_TEST_UNDER_ASAN != 0;
}  // namespace tvx::test
