#pragma once
// WebView2.h includes the Windows SDK's EventToken.h, which mingw-w64 does not have; this is
// the one type it needs from it, as the SDK declares it.
typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
