// The variable operation command: two operands combined by a calculation, the result applied to
// one target or a run of targets by an assignment; texts appended to string variables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "interpreter/command_codes.h"
#include "interpreter/game_interpreter.h"
#include "interpreter/integer_assignment.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "os/format.h"
#include "os/saturate.h"
#include "presentation/text_codes.h"
#include "services/error_report.h"
#include "services/processing_point.h"
#include "services/random.h"

namespace {

constexpr double kPi = 3.1415926535;  // the value the angle, sine and cosine results are made with
constexpr int64_t kTwoBillion = 2000000000;
constexpr int64_t kSixDigits = 999999;
constexpr int32_t kVariableDbCellTarget = kVariantDbCodes.first;  // type 0, row 0, field 0
// Indirect operands and indirect targets must hold codes at or above this. A lower value is
// reported, and the command ends.
constexpr int32_t kLowestIndirectCode = kLiteralLimit;

// Bits of argument 4. The assignment sits in bits 8..11 and the calculation in bits 12..15; bit 16
// applies the operation to a run of targets.
constexpr int32_t kFlagClampSixDigits = 1 << 0;
constexpr int32_t kFlagReal = 1 << 1;
constexpr int32_t kFlagLeftLiteral = 1 << 2;
constexpr int32_t kFlagRightLiteral = 1 << 3;
constexpr int32_t kFlagIndirectTarget = 1 << 4;
constexpr int32_t kFlagIndirectLeft = 1 << 5;
constexpr int32_t kFlagIndirectRight = 1 << 6;
constexpr int32_t kFlagRun = 1 << 16;

constexpr int kAssignAppend = 1;
constexpr int kAssignAngle = 9;

}  // namespace

// Example: 1,500,000,000 + 1,000,000,000 is 2,500,000,000 in 64 bits, which is limited to
// 2,000,000,000.
int64_t ClampToTwoBillion(int64_t v) { return std::clamp(v, -kTwoBillion, kTwoBillion); }
// Limits to ±999,999 only when the six-digit flag is set; otherwise the value passes through.
int64_t ClampToSixDigits(bool flag, int64_t v) { return flag ? std::clamp(v, -kSixDigits, kSixDigits) : v; }

namespace {

// min + (draw mod span), span = |x - y| + 1 taken in 64 bits and divided unsigned.
int64_t RandomBetween(int64_t x, int64_t y) {
    // Example: x 5 and y 2 give span 4 and results 2..5. The 64-bit unsigned span cannot overflow,
    // even for operands at opposite ends of int32.
    const uint64_t span = static_cast<uint64_t>(x > y ? x - y : y - x) + 1;
    const uint64_t draw = static_cast<uint32_t>(NextRandom(0));
    return std::min(x, y) + static_cast<int64_t>(draw % span);
}

// The angle of the vector (x, y) in tenths of a degree, 0..3599.
int32_t AngleOf(double x, double y) {
    // atan2 gives -π..π, so the tenths are -1800..1800; adding 3600 and taking the remainder folds
    // them into 0..3599. Example: (x 0, y -1) gives -900, then 2700.
    return static_cast<int32_t>((3600 + static_cast<int64_t>(1800.0 * std::atan2(y, x) / kPi)) % 3600);
}
// Angles are in tenths of a degree, and the results are scaled by 1000 and truncated toward zero.
int64_t SineOf(double tenths) { return static_cast<int64_t>(std::sin(tenths * kPi / 1800.0) * 1000.0); }
int64_t CosineOf(double tenths) { return static_cast<int64_t>(std::cos(tenths * kPi / 1800.0) * 1000.0); }

// A 32-bit quotient; the one that does not fit, INT_MIN / -1, is limited like a sum.
int64_t Quotient(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q > std::numeric_limits<int32_t>::max() ? ClampToTwoBillion(q) : q;
}

// Combines the operands by calculation code c: 0 sum, 1 difference, 2 product, 3 quotient, 4
// remainder, 5 bitwise and, 6 random between them. A zero divisor gives x for the quotient and 0
// for the remainder.
int64_t CalculateInteger(int c, int64_t x, int64_t y) {
    switch (c) {
        case 0: return ClampToTwoBillion(x + y);
        case 1: return ClampToTwoBillion(x - y);
        case 2: return ClampToTwoBillion(x * y);
        case 3: return y == 0 ? x : Quotient(x, y);
        case 4: return y == 0 ? 0 : x % y;
        case 5: return x & y;
        case 6: return RandomBetween(x, y);
        default: return 0;  // calculations 7..15 are not defined by the command
    }
}

}  // namespace

// Applies the result r to the old value by assignment code a and writes it to out. An unknown code
// returns false, and the target is left as it is. Codes 9..11 ignore old: 9 takes the angle of the
// operands x and y, and 10 and 11 take the sine and cosine of r. A zero divisor counts as 1, so
// old / 0 keeps old and old % 0 gives 0.
bool AssignInteger(int a, int64_t old, int64_t r, int64_t x, int64_t y, int64_t& out) {
    switch (a) {
        case 0: out = r; return true;
        case 1: out = ClampToTwoBillion(old + r); return true;
        case 2: out = ClampToTwoBillion(old - r); return true;
        case 3: out = ClampToTwoBillion(old * r); return true;
        case 4: out = Quotient(old, r == 0 ? 1 : r); return true;
        case 5: out = old % (r == 0 ? 1 : r); return true;
        case 6: out = std::max(old, r); return true;
        case 7: out = std::min(old, r); return true;
        // abs(INT_MIN) does not fit the target; it is limited like every other overflow.
        case 8: out = ClampToTwoBillion(r < 0 ? -r : r); return true;
        case kAssignAngle: out = AngleOf(static_cast<double>(x), static_cast<double>(y)); return true;
        case 10: out = SineOf(static_cast<double>(r)); return true;
        case 11: out = CosineOf(static_cast<double>(r)); return true;
        default: return false;
    }
}

namespace {

// The real form of the calculation. A product that reaches the two-billion limit is returned as
// that limit, and a zero divisor counts as 1 for both quotient and remainder. Example: 7 / 2 gives
// 3.5.
double CalculateReal(int c, int64_t x, int64_t y) {
    switch (c) {
        case 0: return static_cast<double>(x + y);
        case 1: return static_cast<double>(x - y);
        case 2: {
            const int64_t limited = ClampToTwoBillion(x * y);
            if (limited == kTwoBillion || limited == -kTwoBillion) return static_cast<double>(limited);
            return static_cast<double>(x) * static_cast<double>(y);
        }
        case 3: return static_cast<double>(x) / static_cast<double>(y == 0 ? 1 : y);
        case 4: return static_cast<double>(x % (y == 0 ? 1 : y));
        case 5: return static_cast<double>(x & y);
        default: return 0.0;
    }
}

// The real counterpart of AssignInteger: old is promoted to double and d carries the fraction. The
// remainder truncates d first, so 10 % 3.7 uses 3 and gives 1.
bool AssignReal(int a, int64_t old, double d, int64_t x, int64_t y, double& out) {
    const double o = static_cast<double>(old);
    switch (a) {
        case 0: out = d; return true;
        case 1: out = o + d; return true;
        case 2: out = o - d; return true;
        case 3: {
            // |old| <= 2^31 and |trunc(d)| < 2^33, so the product fits in 128 bits with room.
            const __int128 product = static_cast<__int128>(old) * static_cast<__int128>(static_cast<int64_t>(d));
            // The test uses the truncated d. Example: old 1,500,000,000 and d 1.9 give the
            // truncated product 1,500,000,000, so 2,850,000,000 goes on and is limited only by
            // RealToStored's clamp.
            if (product >= kTwoBillion || product <= -kTwoBillion) {
                out = static_cast<double>(product > 0 ? kTwoBillion : -kTwoBillion);
            } else {
                out = o * d;
            }
            return true;
        }
        case 4: out = o / (d == 0.0 ? 1.0 : d); return true;
        case 5: {
            const int64_t t = static_cast<int64_t>(d);
            out = static_cast<double>(old % (t == 0 ? 1 : t));
            return true;
        }
        case 6: out = d > o ? d : o; return true;
        case 7: out = d < o ? d : o; return true;
        case 8: out = std::fabs(d); return true;
        case kAssignAngle: out = AngleOf(static_cast<double>(x), static_cast<double>(y)); return true;
        case 10: out = static_cast<double>(SineOf(d)); return true;
        case 11: out = static_cast<double>(CosineOf(d)); return true;
        default: return false;
    }
}

// Truncated toward zero and limited; limiting the double first keeps the conversion defined.
int64_t RealToStored(double v) {
    // Example: 2.7 stores 2, -2.7 stores -2, and 3e9 stores 2,000,000,000.
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -2e9, 2e9));
}

// The accelerated form on precomputed cells: 32-bit wrapping, no limits, no refresh flag.
// False when the tables are too short to run it, so the plain form runs instead.
bool RunFastOperation(const EventCommand& cmd) {
    // jumps[0] picks the form: 1 calculates from two operand cells, and 2 copies one. jumps[1] is
    // the assignment and jumps[2] the calculation. cells[0] is the target, and cells[1] and
    // cells[2] are the operands.
    const auto jumps = cmd.jumpLines();
    const auto cells = cmd.operandCells();
    if (jumps.size() < 2 || (jumps[0] != 1 && jumps[0] != 2)) return false;
    const bool calculated = jumps[0] == 1;
    const size_t needed = calculated ? 3 : 2;
    if (cells.size() < needed || (calculated && jumps.size() < 3)) return false;
    for (size_t i = 0; i < needed; ++i) {
        if (cells[i] == nullptr) return false;
    }
    int32_t& target = *cells[0];
    const int32_t x = *cells[1];
    const int32_t y = calculated ? *cells[2] : 0;
    int32_t r = x;
    if (calculated) {
        switch (jumps[2]) {
            case 0: r = Wrap(int64_t{x} + y); break;
            case 1: r = Wrap(int64_t{x} - y); break;
            case 2: r = Wrap(int64_t{x} * y); break;
            case 3: r = y == 0 ? x : Wrap(int64_t{x} / y); break;
            case 4: r = y == 0 ? 0 : static_cast<int32_t>(int64_t{x} % y); break;
            case 5: r = x & y; break;
            case 6: r = static_cast<int32_t>(RandomBetween(x, y)); break;
            default: r = 0; break;
        }
    }
    switch (jumps[1]) {
        case 0: target = r; break;
        case 1: target = Wrap(int64_t{target} + r); break;
        case 2: target = Wrap(int64_t{target} - r); break;
        case 3: target = Wrap(int64_t{target} * r); break;
        // A zero divisor leaves the target unchanged, while a zero divisor for the remainder below
        // sets it to 0.
        case 4: if (r != 0) target = Wrap(int64_t{target} / r); break;
        case 5: target = r == 0 ? 0 : static_cast<int32_t>(int64_t{target} % r); break;
        case 6: target = std::max(target, r); break;
        case 7: target = std::min(target, r); break;
        case 8: target = Wrap(r < 0 ? -int64_t{r} : int64_t{r}); break;
        // Like AngleOf, this uses the operands x and y, not the calculated r.
        case kAssignAngle: {
            const double angle = 1800.0 * std::atan2(static_cast<double>(y), static_cast<double>(x)) / kPi;
            target = static_cast<int32_t>(static_cast<int64_t>(angle + 3600) % 3600);
            break;
        }
        case 10: target = static_cast<int32_t>(SineOf(r)); break;
        case 11: target = static_cast<int32_t>(CosineOf(r)); break;
        default: break;
    }
    return true;
}

void ReportIndirectionError(const char* key, int32_t value) {
    // The localised message is formatted with the offending value and reported with the processing
    // point.
    ReportError(FormatString(LocalizeText(key), value), BuildProcessingPointText(), "");
}

}  // namespace

bool Game_Interpreter::CommandVariableOperation() {
    const EventCommand& cmd = *currentCommand;
    // The precomputed form is tried first; when it declines, the argument-driven form below runs.
    if (!cmd.jumpLines().empty() && RunFastOperation(cmd)) return true;

    const int32_t flags = Arg(cmd, 4);
    const int assignment = (flags >> 8) & 0x0F;
    const int calculation = (flags >> 12) & 0x0F;
    const bool run = (flags & kFlagRun) != 0;
    // A run covers the codes base..base+last; without the run flag only base is handled. A
    // negative count becomes 0. Example: base 1000 with argument 5 set to 4 writes codes 1000
    // through 1004.
    const int32_t last = run ? std::max(0, Arg(cmd, 5)) : 0;

    int64_t base = Arg(cmd, 1);
    // A database-cell target takes its type, row and field from variable reads of arguments 5..7.
    if (base == kVariableDbCellTarget) {
        const int32_t type = GetValue(Arg(cmd, 5));
        const int32_t data = GetValue(Arg(cmd, 6));
        const int32_t field = GetValue(Arg(cmd, 7));
        // Wherever the parts lead, that code is the target; one past int32 is no code at all, and
        // the highest int stands for it so that the write reports an invalid code.
        base = SaturateToInt32(DbCellCode(kVariantDbCodes, type, data, field));
    }

    // An operand: a literal, a number, or the number at the start of a text.
    auto operand = [this](int32_t code) -> int64_t {
        // Numeric codes give their value. Any other code gives the number at the start of its
        // text.
        if (g_Variables.IsNumericCode(code)) return GetValue(code);
        return CAtoi(GetStringValue(code).c_str());
    };

    for (int32_t i = 0; i <= last; ++i) {
        // Stops rather than wraps when a run would pass the highest int32 code.
        if (base + i > std::numeric_limits<int32_t>::max()) break;
        const int32_t t = static_cast<int32_t>(base + i);
        int32_t target = t;
        // With the indirect-target flag, the code examined is the value stored at t, not t itself.
        const int32_t examined = (flags & kFlagIndirectTarget) != 0 ? GetValue(t) : t;
        if (!g_Variables.IsNumericCode(examined)) {
            // Runs skip text targets; only a single target uses the string form.
            if (run) continue;
            // Text target: the string form.
            std::string text;
            // Only an append keeps the current text; every other assignment replaces it.
            if (assignment == kAssignAppend) text = GetStringValue(examined);
            int32_t left = Arg(cmd, 2);
            int32_t right = Arg(cmd, 3);
            if ((flags & kFlagIndirectLeft) != 0) left = GetValue(left);
            if ((flags & kFlagIndirectRight) != 0) right = GetValue(right);
            // A zero left operand means none. A numeric or literal left operand cannot go into a
            // text, so the error is reported and the command ends.
            if (left != 0 && (g_Variables.IsNumericCode(left) || (flags & kFlagLeftLiteral) != 0)) {
                ReportError(LocalizeText("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                            LocalizeText("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                            BuildProcessingPointText());
                return true;
            }
            std::string add;
            if (left != 0) {
                std::string value = GetStringValue(left);
                // A failed read yields the error marker, which is dropped rather than stored.
                if (value != "<<ERROR>>") add = std::move(value);
            }
            // The right operand is appended only with calculation 0.
            if (calculation == 0 && right != 0) {
                std::string value = GetStringValue(right);
                if (value != "<<ERROR>>") add += value;
            }
            // Text codes in the combined text are expanded with this interpreter's event and map
            // ids before storing.
            add = ExpandTextCodes(add, mapEventId, commonEventId, startMapId, 0, 0, "", "", 0);
            SetStringVariable(examined, text + add);
            return true;
        }

        // old first holds the target's value. With the indirect-target flag it is instead the code
        // to write to; it is checked and then replaced by that code's value.
        int64_t old = GetValue(t);
        int64_t x = (flags & kFlagLeftLiteral) != 0 ? Arg(cmd, 2) : operand(Arg(cmd, 2));
        int64_t y = (flags & kFlagRightLiteral) != 0 ? Arg(cmd, 3) : operand(Arg(cmd, 3));
        if ((flags & kFlagIndirectLeft) != 0) {
            // A refused code ends the whole command, including the later targets of a run.
            if (x < kLowestIndirectCode) {
                ReportIndirectionError("変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d",
                                       static_cast<int32_t>(x));
                return true;
            }
            x = operand(static_cast<int32_t>(x));
        }
        if ((flags & kFlagIndirectRight) != 0) {
            if (y < kLowestIndirectCode) {
                ReportIndirectionError("変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d",
                                       static_cast<int32_t>(y));
                return true;
            }
            y = operand(static_cast<int32_t>(y));
        }
        if ((flags & kFlagIndirectTarget) != 0) {
            if (old < kLowestIndirectCode) {
                ReportIndirectionError("変数操作エラーD：999999以下の場所に格納しようとしました > %d",
                                       static_cast<int32_t>(old));
                return true;
            }
            target = static_cast<int32_t>(old);
            old = GetValue(target);
        }
        // Every numeric target that passes the checks marks the map for refresh, even when the
        // assignment code turns out to be unknown.
        g_Map.needsRefresh = 1;

        int64_t value = 0;
        if ((flags & kFlagReal) != 0) {
            double d = 0.0;
            if (!AssignReal(assignment, old, CalculateReal(calculation, x, y), x, y, d)) continue;
            value = ClampToTwoBillion(RealToStored(d));
        } else {
            if (!AssignInteger(assignment, old, CalculateInteger(calculation, x, y), x, y, value)) continue;
        }
        // Angles skip the six-digit limit; their range, 0..3599, already lies inside it.
        if (assignment != kAssignAngle) value = ClampToSixDigits((flags & kFlagClampSixDigits) != 0, value);
        // The cast keeps the value: every path has limited it to ±2,000,000,000 or brought it from
        // int32 operands.
        SetVariable(target, static_cast<int32_t>(value));
    }
    return true;
}
