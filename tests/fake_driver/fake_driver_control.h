// Control functions of the fake reader driver, for tests (plain C calling convention).
#pragma once

#include <stdint.h>

// Flags of FAKE_SCRIPT.
#define FAKE_PREFIX 1         /* match the command text by prefix instead of exactly */
#define FAKE_ALWAYS 2         /* answer every matching command, not just the next one */
#define FAKE_NULL_RESPONSE 4  /* store no response address at all */

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FakeResetFn)(void);
typedef void (*FakeScriptFn)(const char* match, int32_t flags, int32_t result, const char* response);
typedef void (*FakeSetResultFn)(int32_t result);
typedef const char* (*FakeLogFn)(void);
typedef int32_t (*FakeIdentityFn)(void);
/* Called by CARD_APDU before it answers, as a driver calling back into the host would. */
typedef void (*FakeCallbackFn)(void);
typedef void (*FakeSetCallbackFn)(FakeCallbackFn callback);

#ifdef __cplusplus
}
#endif
