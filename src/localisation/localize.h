#pragma once
// Every user-visible message is written as its Japanese wording and looked up here.
#include "localisation/locale_tables.h"  // g_LocaleNames, which the text conversions take

// 0 Japanese, 1 English. Any other value empties the table: every lookup gives "<ERROR STRING>".
extern int g_UiLanguage;

// The message for a UTF-8 key in the current language, as UTF-8. A hit is copied into a ring of 30
// slots kept per thread, so it stays valid through 29 further successful calls on the same thread.
// A miss returns the constant "<ERROR STRING>" and uses no slot.
const char* LocalizeText(const char* japaneseKey);

// The same message widened. Points into this lookup's own map: valid until the first call after
// g_UiLanguage has changed. Main thread only.
const wchar_t* LocalizeTextW(const char* japaneseKey);
