#include "text/upgrade_text_control_codes.h"

// Not yet built: the table of old codes and the rewrite belong to the text control codes. Until then
// a text comes back as stored, so old-form sequences stay in their old form.
std::string UpgradeTextControlCodes(std::string text) { return text; }
