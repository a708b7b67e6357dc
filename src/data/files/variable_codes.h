#pragma once
// Variable codes: the ranges that say what a code names, and "this event's" codes made the codes of
// one map event (page conditions, move routes and the interpreter all rebase them).
#include <cstdint>

// A range of variable codes, both ends included. A code's offset from `first` says which cell.
struct VariableCodeRange {
    int32_t first;
    int32_t last;
    constexpr bool Holds(int32_t code) const { return code >= first && code <= last; }
};

// Codes below this are values, not variables.
inline constexpr int32_t kLiteralLimit = 1000000;
// Self variable slot of map event e on a map: first + 10 x e + slot.
inline constexpr VariableCodeRange kMapSelfCodes{1000000, 1499999};
// The running map event's own self variable: first + slot.
inline constexpr VariableCodeRange kThisEventSelfCodes{1100000, 1199999};
inline constexpr VariableCodeRange kOldCommonSelfCodes{1500000, 1599999};
// The running common event's own self variable: first + slot (slots 5..9 hold texts).
inline constexpr VariableCodeRange kThisCommonSelfCodes{1600000, 1699999};
// Normal variables (set 0) and the spare sets: first + 100,000 x set + index.
inline constexpr VariableCodeRange kNormalVariableCodes{2000000, 2999999};
inline constexpr VariableCodeRange kStringVariableCodes{3000000, 3999999};
// A random number from 0 to the offset.
inline constexpr VariableCodeRange kRandomCodes{8000000, 8999999};
inline constexpr VariableCodeRange kSystemValueCodes{9000000, 9099999};
// Information of character e: first + 10 x e + item.
inline constexpr VariableCodeRange kEventInformationCodes{9100000, 9189999};
// Information of the running map event: first + item.
inline constexpr VariableCodeRange kThisEventInformationCodes{9190000, 9199999};
inline constexpr VariableCodeRange kSystemStringCodes{9900000, 9999999};
// Self variable slot of common event c: first + 100 x c + slot.
inline constexpr VariableCodeRange kCommonSelfCodes{15000000, 15999999};
// Database cells: first + 1,000,000 x type + 100 x row + field. No code below the user database's
// first is a database cell.
inline constexpr VariableCodeRange kUserDbCodes{1000000000, 1099999999};
inline constexpr VariableCodeRange kVariantDbCodes{1100000000, 1199999999};
inline constexpr VariableCodeRange kSystemDbCodes{1300000000, 1399999999};

// Map event e's self variable slot, or its information item, named by the code's last digit. Event
// ids come from files: a code past the int32 range wraps rather than overflows.
inline constexpr int32_t MapEventSelfCode(int32_t eventId, int32_t code) {
    return static_cast<int32_t>(kMapSelfCodes.first + int64_t{10} * eventId + code % 10);
}
inline constexpr int32_t MapEventInformationCode(int32_t eventId, int32_t code) {
    return static_cast<int32_t>(kEventInformationCodes.first + int64_t{10} * eventId + code % 10);
}
// "This event's" self variable or information code made map event e's; any other code stays.
inline constexpr int32_t RebaseThisEventCode(int32_t code, int32_t eventId) {
    if (kThisEventSelfCodes.Holds(code)) return MapEventSelfCode(eventId, code);
    if (kThisEventInformationCodes.Holds(code)) return MapEventInformationCode(eventId, code);
    return code;
}
