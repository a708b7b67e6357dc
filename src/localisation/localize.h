#pragma once
// Every user-visible message is written as its Japanese wording and looked up here.
#include "localisation/locale_tables.h"  // g_LocaleNames, which the text conversions take

// 0 Japanese, 1 English. Any other value empties the table: every lookup gives "<ERROR STRING>".
extern int g_UiLanguage;

// The message for a UTF-8 key in the current language, as UTF-8. A miss returns the constant
// "<ERROR STRING>". The result points into a table built once per process and never changed, so it
// stays valid for the rest of the run, across further calls and language changes. Any thread.
const char* LocalizeText(const char* japaneseKey);

// The same message widened; the result stays valid in the same way.
const wchar_t* LocalizeTextW(const char* japaneseKey);
