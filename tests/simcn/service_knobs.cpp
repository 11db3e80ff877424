/*
 * Sets ServiceKnobs fields by name from text. Each table entry ties a knob name and description to
 * one field through a pointer to member, unsigned or signed. setServiceKnob() finds the entry,
 * parses the value and checks sign and range before storing it. It returns an empty string on
 * success and an error message otherwise. serviceKnobNames() lists names and descriptions in table
 * order.
 */
#include "tests/simcn/service_knobs.h"

#include <charconv>

namespace simcn {
namespace {

// Each entry in kKnobs sets exactly one of member and signedMember. setServiceKnob() uses member
// when it is not null and signedMember otherwise.
struct KnobEntry {
    const char* name;
    uint32_t ServiceKnobs::*member;
    int32_t ServiceKnobs::*signedMember;
    const char* description;
};

// Names are matched exactly, including case. serviceKnobNames() reports them in this order.
constexpr KnobEntry kKnobs[] = {
    {"sdo_abort_code", &ServiceKnobs::sdoAbortCode, nullptr, "every SDO abort carries this code"},
    {"sdo_nil_answer", &ServiceKnobs::sdoNilAnswer, nullptr, "NIL command answered on the command layer"},
    {"sdo_nil_ack", &ServiceKnobs::sdoNilAck, nullptr,
     "NIL acknowledged with the old number (1), not at all (2), with the old number and SCON 3 (3), or not at "
     "all with the connection dropped (4)"},
    {"sdo_unknown_answer", &ServiceKnobs::sdoUnknownAnswer, nullptr, "unknown command answered normally"},
    {"sdo_duplicate", &ServiceKnobs::sdoDuplicate, nullptr, "every Nth SDO frame sent goes out twice"},
    {"sdo_ignore_read", &ServiceKnobs::sdoIgnoreRead, nullptr,
     "reads of this index acknowledged on the sequence layer, never answered"},
    {"sdo_ignore_write", &ServiceKnobs::sdoIgnoreWrite, nullptr,
     "writes to this index acknowledged on the sequence layer, never answered"},
    {"sdo_close_write", &ServiceKnobs::sdoCloseWrite, nullptr,
     "writes to this index answered by closing the connection on the sequence layer"},
    {"sdo_power_off_after", &ServiceKnobs::sdoPowerOffAfter, nullptr,
     "once the answer to the first read or write of this index has gone out, the node switches itself off "
     "(as the control line power off): a device that dies in the middle of a test"},
    {"sdo_code_no_object", &ServiceKnobs::sdoCodeNoObject, nullptr, "abort code for a missing object"},
    {"sdo_code_no_sub", &ServiceKnobs::sdoCodeNoSub, nullptr, "abort code for a missing sub-index"},
    {"sdo_code_read_only", &ServiceKnobs::sdoCodeReadOnly, nullptr, "abort code for a write to ro or const"},
    {"sdo_code_write_only", &ServiceKnobs::sdoCodeWriteOnly, nullptr, "abort code for a read of wo"},
    {"sdo_code_too_high", &ServiceKnobs::sdoCodeTooHigh, nullptr, "abort code for a value above the high limit"},
    {"sdo_code_too_low", &ServiceKnobs::sdoCodeTooLow, nullptr, "abort code for a value below the low limit"},
    {"sdo_code_unknown", &ServiceKnobs::sdoCodeUnknown, nullptr, "abort code for an unknown command"},
    {"od_accept_readonly", &ServiceKnobs::odAcceptReadOnly, nullptr, "writes to ro and const entries accepted"},
    {"od_deviate_index", &ServiceKnobs::odDeviateIndex, nullptr, "reads of this index return a changed value"},
    {"od_accept_missing", &ServiceKnobs::odAcceptMissing, nullptr,
     "missing objects and sub-indices read as 00 00 00 00, writes to them acknowledged"},
    {"od_read_writeonly", &ServiceKnobs::odReadWriteOnly, nullptr, "wo entries return their value"},
    {"od_refuse_read", &ServiceKnobs::odRefuseRead, nullptr, "reads of this index aborted with 0x08000000"},
    {"od_refuse_write", &ServiceKnobs::odRefuseWrite, nullptr,
     "writes to this index aborted with 0x08000000 (0x1010: \"save\" refused)"},
    {"od_short_read", &ServiceKnobs::odShortRead, nullptr, "reads of this index return the first half of the bytes"},
    {"od_no_limits", &ServiceKnobs::odNoLimits, nullptr, "values beyond the limits accepted and kept"},
    {"od_limits_exclusive", &ServiceKnobs::odLimitsExclusive, nullptr,
     "a value equal to the low or high limit refused with 0x06090032 or 0x06090031"},
    {"store_load_at_once", &ServiceKnobs::storeLoadAtOnce, nullptr, "\"load\" restores the defaults at once"},
    {"store_not_persist", &ServiceKnobs::storeNotPersist, nullptr, "\"save\" acknowledged, nothing stored"},
    {"store_reset_keeps", &ServiceKnobs::storeResetKeeps, nullptr, "resets reload no values"},
    {"store_resetconf_reloads", &ServiceKnobs::storeResetConfReloads, nullptr,
     "ResetConfiguration reloads values like ResetCommunication"},
    {"store_ignore_load", &ServiceKnobs::storeIgnoreLoad, nullptr, "\"load\" acknowledged, nothing forgotten"},
    {"err_no_fallback", &ServiceKnobs::errNoFallBack, nullptr, "threshold reached, node stays in its state"},
    {"err_no_count_reset", &ServiceKnobs::errNoCountReset, nullptr, "threshold count kept at the threshold and through resets"},
    {"err_reset_cumulative", &ServiceKnobs::errResetCumulative, nullptr, "NMT resets clear the cumulative counters"},
    {"err_no_history", &ServiceKnobs::errNoHistory, nullptr, "no history entry at the threshold"},
    {"err_history_profile", &ServiceKnobs::errHistoryProfile, nullptr, "profile bits of history entries"},
    {"err_history_code", &ServiceKnobs::errHistoryCode, nullptr, "error code of history entries"},
    {"err_no_decrement", &ServiceKnobs::errNoDecrement, nullptr, "good cycles do not lower the threshold count"},
    {"err_threshold_offset", nullptr, &ServiceKnobs::errThresholdOffset, "react at threshold plus this (signed)"},
    {"err_count_disabled", &ServiceKnobs::errCountDisabled, nullptr, "threshold 0 still counts and reacts"},
    {"err_history_disabled", &ServiceKnobs::errHistoryDisabled, nullptr, "threshold 0 logs a history entry per loss"},
    {"err_empty_history_code", &ServiceKnobs::errEmptyHistoryCode, nullptr,
     "abort code of a read of an empty history entry (0: 0x08000024)"},
};

// Accepts an optional leading minus, then decimal digits or hex after 0x or 0X, and the whole text
// must be used. "-0x10" gives -16. "+5", spaces, an empty text and a lone "-" all fail.
bool parseNumber(const std::string& text, int64_t& out)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && digits.front() == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    int base = 10;
    // The size must be above 2, so "0x" with nothing after is read as decimal and fails at the
    // 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The limit of 0xFFFFFFFF keeps the magnitude within 32 bits; a text too large even for 64
    // bits fails through ec.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || value > 0xFFFFFFFFull) {
        return false;
    }
    // "-0" gives 0, so the unsigned fields accept it.
    out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return true;
}

}  // namespace

std::string setServiceKnob(ServiceKnobs& knobs, const std::string& name, const std::string& value)
{
    for (const KnobEntry& entry : kKnobs) {
        if (name != entry.name) {
            continue;
        }
        int64_t number = 0;
        if (!parseNumber(value, number)) {
            return "bad value '" + value + "' for knob " + name;
        }
        if (entry.member != nullptr) {
            // Unsigned fields refuse negatives but take the full range up to 0xFFFFFFFF.
            if (number < 0) {
                return "knob " + name + " takes no negative value";
            }
            knobs.*entry.member = static_cast<uint32_t>(number);
        } else {
            // The parser allows magnitudes up to 0xFFFFFFFF. So 0x80000000 is refused here, while
            // -0x80000000 is stored as INT32_MIN.
            if (number < INT32_MIN || number > INT32_MAX) {
                return "value out of range for knob " + name;
            }
            knobs.*entry.signedMember = static_cast<int32_t>(number);
        }
        // An empty string means the knob was set.
        return {};
    }
    // Only reached when no entry matched the name; the knobs are left unchanged.
    return "unknown knob " + name;
}

std::vector<std::pair<std::string, std::string>> serviceKnobNames()
{
    std::vector<std::pair<std::string, std::string>> names;
    // The descriptions are the ones in kKnobs, copied as they stand.
    for (const KnobEntry& entry : kKnobs) {
        names.emplace_back(entry.name, entry.description);
    }
    return names;
}

}  // namespace simcn
