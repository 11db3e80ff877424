// Texts of the error catalogue. The wording is what reports written by earlier
// versions carry; keep every character, odd spacing and typos included.
#include "result/errorcatalogue.h"

#include <iterator>

namespace Quarvel
{

// Entries with texts of their own, then the copies (each after its source).
const ResultDescriptionFormatString ERR_GENERIC(
    "Unexpected Testcase error",
    "(Not in Testcase Specification; re-run with debug logging enabled) Error Description: {62}");
// Neither text has a placeholder, so nothing needs to be supplied when it is raised; no other
// entry in this file is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_1_T1_F1(
    "No IdentResponse received.",
    "There was no IdentResponse received from the CN. CN must send an IdentResponse in CS_PRE_OPERATIONAL_1 or CS_PRE_OPERATIONAL_2.");
// The field name goes in {0}, read by both texts; the second also reads {3} and {4} after "0x" and
// {1} and {2} in parentheses, so the actual and the expected value each take two placeholders.
// ERR_TC_3_2_3_T1_Fxn has the same second text, with a first text that names the PollResponse
// frame instead.
const ResultDescriptionFormatString ERR_TC_3_2_1_T1_Fxn(
    "Field [{0}] of IdentResponse-Frame invalid.",
    "Value of field [{0}] invalid.\n\nActual value: 0x{3} ({1})\nExpected value: 0x{4} ({2})");
// Reads only {3} and {4}, each after "0x"; unlike the Fxn entry above it, no field name in {0} and
// no parenthesized values are shown.
const ResultDescriptionFormatString ERR_TC_3_2_1_T1_F4(
    "Featureflags mismatch.",
    "Featureflags reported by CN do not match those defined in device-XDD.\n\nActual featureflags: 0x{3}\nExpected featureflags: 0x{4}");
// Shares the first text and the actual-value line with ERR_TC_3_2_1_T1_Fxn, but the expected value
// is the fixed words "not zero", so only {0}, {1} and {3} are read.
const ResultDescriptionFormatString ERR_TC_3_2_1_T1_F15(
    "Field [{0}] of IdentResponse-Frame invalid.",
    "Value of field [{0}] invalid.\n\nActual value: 0x{3} ({1})\nExpected value: not zero");
// Actual and expected values come from {5} and {6}, with no "0x" written before them in the text,
// unlike the Fxn entries.
const ResultDescriptionFormatString ERR_TC_3_2_1_T1_Fxs(
    "Field [{0}] of IdentResponse-Frame invalid.",
    "Value of field [{0}] invalid.\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_1_T2_F1(
    "CN state-change error.",
    "CN did not change its state from CS_PRE_OPERATIONAL_1 to CS_PRE_OPERATIONAL_2 upon MN changing its state to MS_PRE_OPERATIONAL_2 within t1.");
// Same two texts as ERR_TC_3_2_7_T2to5_F2, but each is defined on its own, so an edit to one
// leaves the other unchanged.
const ResultDescriptionFormatString ERR_TC_3_2_1_T2_F2(
    "CN no request error.",
    "CN shall respond to StatusRequest.");
const ResultDescriptionFormatString ERR_TC_3_2_1_T2_F3(
    "CN state-change error.",
    "CN did not change its state from CS_PRE_OPERATIONAL_1 to CS_PRE_OPERATIONAL_2 upon MN changing its state to MS_PRE_OPERATIONAL_2");
// ERR_TC_3_2_3_T1_F1 and ERR_TC_3_2_4_T1_F1 are built from this entry below, so a change to its
// wording reaches those test cases too.
const ResultDescriptionFormatString ERR_TC_3_2_2_T1_F1(
    "No PRes-Frame received from isochronous CN.",
    "PRes-Frame expected, but none received.");
// The state is named in fixed text; ERR_TC_3_2_3_T1_F2 has the same first text and differs only in
// the state its second text names.
const ResultDescriptionFormatString ERR_TC_3_2_2_T1_F2(
    "RD-Flag set in PRes-Frame.",
    "PRes-Frames must not have their RD-Flag set in NMT-State CS_PRE_OPERATIONAL_2.");
// ERR_TC_3_2_3_T1_F3, ERR_TC_3_2_4_T1_F3 and ERR_TC_3_2_5_T1_F2 are built from it; the last shows
// that the F-suffix of a built entry need not match that of its source.
const ResultDescriptionFormatString ERR_TC_3_2_2_T1_F3(
    "PRes-Frame received from async-only CN.",
    "Async-only CN's must not answer on PReq-Frames via PRes-Frames.");
const ResultDescriptionFormatString ERR_TC_3_2_3_T1_F2(
    "RD-Flag set in PRes-Frame.",
    "PRes-Frames must not have their RD-Flag set in NMT-State CS_READY_TO_OPERATE.");
// Like the Fxn template below it except for the expected line, which shows a range from zero up to
// 0x{4} ({2}); ERR_TC_3_2_4_T1_F8 is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_3_T1_F9(
    "Field [{0}] of PollResponse-Frame invalid.",
    "Value of field [{0}] invalid.\n\nActual value: 0x{3} ({1})\nExpected value: >= 0 and <= 0x{4} ({2})");
// ERR_TC_3_2_4_T1_Fxn is built from this entry; its placeholders are those of ERR_TC_3_2_1_T1_Fxn.
const ResultDescriptionFormatString ERR_TC_3_2_3_T1_Fxn(
    "Field [{0}] of PollResponse-Frame invalid.",
    "Value of field [{0}] invalid.\n\nActual value: 0x{3} ({1})\nExpected value: 0x{4} ({2})");
// Unlike ERR_TC_3_2_1_T1_Fxs, each value line reads two placeholders: {1} with {5} for the actual
// value and {2} with {6} for the expected one. ERR_TC_3_2_4_T1_Fxs is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_3_T1_Fxs(
    "Field [{0}] of PollResponse-Frame invalid.",
    "Value of field [{0}] invalid.\n\nActual value: {1} ({5})\nExpected value: {2} ({6})");
// Both texts take the command from {60}; the second adds the states in {51} and {52} and two cycle
// counts, the expected one in {11} and the actual one in {10}. ERR_TC_3_2_4_T3_F1,
// ERR_TC_3_2_5_T2_F1 and ERR_TC_3_2_7_T2to5_F1 are built from it.
const ResultDescriptionFormatString ERR_TC_3_2_3_T2_F1(
    "Error testing NMT-Command {60}.",
    "Device did not change its state from {51} to {52} in time, upon MN sending command {60}.\n\nExpected state change within: {11} cycles\nActually changed state within: {10} cycles.");
// Same texts as ERR_TC_3_2_5_T1_F3, which is defined on its own; ERR_TC_3_2_5_T2_F2 is built from
// this one, so only that entry follows a change made here.
const ResultDescriptionFormatString ERR_TC_3_2_3_T2_F2(
    "No StatusResponse received.",
    "CN shall respond to StatusRequests sent by MN.");
// Differs from ERR_TC_3_2_3_T2_F1 in its second text: no "in time", and the last line shows the
// current state from {50} instead of the actual cycle count {10}. ERR_TC_3_2_4_T3_F3,
// ERR_TC_3_2_5_T2_F3 and ERR_TC_3_2_7_T2to5_F3 are built from it.
const ResultDescriptionFormatString ERR_TC_3_2_3_T2_F3(
    "Error testing NMT-Command {60}.",
    "Device did not change its state from {51} to {52}, upon MN sending command {60}.\n\nExpected state change within: {11} cycles\nCurrent state: {50}");
// Reads only {52}, the state the CN was switched to.
const ResultDescriptionFormatString ERR_TC_3_2_4_T3_F2(
    "No StatusResponse received.",
    "Device shall respond to StatusRequest sent after switching CN to {52}.");
const ResultDescriptionFormatString ERR_TC_3_2_5_T1_F1(
    "PRes-Frame received",
    "A CN must not send PRes-Frames while in CS_STOPPED");
const ResultDescriptionFormatString ERR_TC_3_2_5_T1_F3(
    "No StatusResponse received.",
    "CN shall respond to StatusRequests sent by MN.");
// Reads the state name from {50} and, after "0x", the code from {53}; the expected state
// CS_STOPPED is fixed text.
const ResultDescriptionFormatString ERR_TC_3_2_5_T1_F4(
    "CN state-change error.",
    "CN shall report state CS_STOPPED, but reported {50} (0x{53})");
// The escaped quotes put literal double quotes around SDOServer and GeneralFeatures in the second
// text; neither text has a placeholder.
const ResultDescriptionFormatString ERR_TC_3_2_6_T1_F1(
    "Device-XDD states that SDO-Protocol is not supported (GeneralFeatures/@SDOServer == false).",
    "Set XML-Attribute \"SDOServer\" of element \"GeneralFeatures\" to true.");
// The three ERR_TC_3_2_6_T2_x_F1 entries share their second text and differ by the SDO channel
// named in the first; only this first one has no closing period.
const ResultDescriptionFormatString ERR_TC_3_2_6_T2_1_F1(
    "Ident-Response of CN indicates that SDO by ASND is not supported",
    "No additional info provided.");
const ResultDescriptionFormatString ERR_TC_3_2_6_T2_2_F1(
    "Ident-Response of CN indicates that SDO by UDP is not supported.",
    "No additional info provided.");
const ResultDescriptionFormatString ERR_TC_3_2_6_T2_3_F1(
    "Ident-Response of CN indicates that SDO by PDO is not supported.",
    "No additional info provided.");
// Read timeout: object in {20}/{21}, timeout in {12} before "us", channel in {30}. Fourteen
// entries below are built from it, more than from any other entry, so its wording reaches the most
// test cases.
const ResultDescriptionFormatString ERR_TC_3_2_6_T3_F1(
    "Reading object 0x{20}/0x{21} failed.",
    "Timeout after {12} us while waiting for CN to respond on SDO-Read (SDO by {30}) to object 0x{20}/0x{21}.");
// Adds the abort code in {31} after "0x" and its text in {32}; its first text has no closing
// period. Twelve entries below are built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T3_F2(
    "Reading object 0x{20}/0x{21} failed",
    "SDO-Response on SDO-Read (SDO by {30}) to object 0x{20}/0x{21}: Abortcode 0x{31} ({32}).");
// Write counterpart of ERR_TC_3_2_6_T3_F1, reading the same placeholders {20}, {21}, {12} and
// {30}; ten entries below are built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T3_F3(
    "Writing object 0x{20}/0x{21} failed.",
    "Timeout after {12} us while waiting for CN to respond on SDO-Write (SDO by {30}) to object 0x{20}/0x{21}.");
// Write counterpart of ERR_TC_3_2_6_T3_F2 with the same placeholders; twelve entries below are
// built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T3_F4(
    "Writing object 0x{20}/0x{21} failed.",
    "SDO-Response on SDO-Write (SDO by {30}) to object 0x{20}/0x{21}: Abortcode 0x{31} ({32}).");
// Reads only the object {20}/{21} and the channel {30}; ERR_TC_3_2_6_T5_F2 is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T4_F2(
    "Reading object 0x{20}/0x{21} succeeded",
    "SDO Read-By-Index (SDO by {30}) on non-existing object must not succeed.");
// Two code and text pairs: the actual abort code in {31} and {32}, the expected one in {33} and
// {34}. ERR_TC_3_2_6_T5_F3, ERR_TC_3_2_9_T1_F7 and ERR_TC_3_2_9_T1_F8 are built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T4_F3(
    "Reading object 0x{20}/0x{21} failed with incorrect SDO-Abortcode",
    "SDO Read-By-Index (SDO by {30}) on non-existing object failed.\n\nActual SDO-Abortcode: 0x{31} ({32})\nExpected SDO-Abortcode: 0x{33} ({34})");
// ERR_TC_3_2_6_T5_F5 is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T4_F5(
    "Writing object 0x{20}/0x{21} succeeded.",
    "SDO Write-By-Index (SDO by {30}) on non-existing object must not succeed.");
// Same placeholders as ERR_TC_3_2_6_T4_F3; ERR_TC_3_2_6_T5_F6 is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T4_F6(
    "Writing object 0x{20}/0x{21} failed with incorrect SDO-Abortcode.",
    "SDO Write-By-Index (SDO by {30}) on non-existing object failed.\n\nActual SDO-Abortcode: 0x{31} ({32})\nExpected SDO-Abortcode: 0x{33} ({34})");
// ERR_TC_3_2_9_T2_F3 is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T6_F2(
    "Writing object 0x{20}/0x{21} succeeded.",
    "SDO Write-By-Index (SDO by {30}) on read-only object must not succeed.");
// ERR_TC_3_2_9_T2_F4 is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_6_T6_F3(
    "Writing object 0x{20}/0x{21} failed with incorrect SDO-Abortcode.",
    "SDO Write-By-Index (SDO by {30}) on read-only object failed.\n\nActual SDO-Abortcode: 0x{31} ({32})\nExpected SDO-Abortcode: 0x{33} ({34})");
// The newline splits the second text into an actual line and an expected line; no placeholders.
const ResultDescriptionFormatString ERR_TC_3_2_6_T8_F1(
    "SDO command-layer frame received.",
    "Actual behavior: CN acknowledged the SDO NIL-Command on the SDO command-layer.\nExpected behavior: CN ignores the SDO NIL-Command on the SDO command-layer.");
const ResultDescriptionFormatString ERR_TC_3_2_6_T9_F1(
    "No SDO sequence-layer frame received.",
    "Actual behavior: CN did not acknowledge the SDO NIL-Command on the SDO sequence-layer.\nExpected behavior: CN acknowledges the SDO NIL-Command on the SDO sequence-layer.");
// The three T10 entries cover three outcomes: no response, a response without abort, and an abort
// with the wrong code; only the last reads placeholders, {31} to {34}.
const ResultDescriptionFormatString ERR_TC_3_2_6_T10_F1(
    "No SDO-Response received.",
    "CN did not respond on SDO-Request with undefined SDO-Command.");
const ResultDescriptionFormatString ERR_TC_3_2_6_T10_F2(
    "SDO-Transfer with undefined SDO-Command not aborted by CN.",
    "CN did not abort SDO-Transfer upon receiving an undefined SDO-Command (abort-flag not set).");
const ResultDescriptionFormatString ERR_TC_3_2_6_T10_F3(
    "SDO-Transfer using undefined SDO-Command aborted with wrong abort-code.",
    "CN aborted SDO-Transfer using undefined SDO-Command with wrong abort-code.\n\nActual SDO-Abortcode: 0x{31} ({32})\nExpected SDO-Abortcode: 0x{33} ({34})");
// Same two texts as ERR_TC_3_2_1_T2_F2, defined on its own.
const ResultDescriptionFormatString ERR_TC_3_2_7_T2to5_F2(
    "CN no request error.",
    "CN shall respond to StatusRequest.");
// Same first text as ERR_TC_3_2_9_T10_X_F7; the second text differs only in lacking the closing
// period that one has.
const ResultDescriptionFormatString ERR_TC_3_2_7_Tn_F4(
    "Featureflags (XDD) indicate that extended NMT-State commands are not supported.",
    "No additional info provided");
// Shares its first text with ERR_TC_3_2_9_T1_F3 below; the second text tells which object class
// was read.
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F2(
    "Reading object 0x{20}/0x{21} succeeded.",
    "SDO Read-By-Index (SDO by {30}) on object not contained in Device-XDD must not succeed.");
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F3(
    "Reading object 0x{20}/0x{21} succeeded.",
    "SDO Read-By-Index (SDO by {30}) on write-only object must not succeed.");
// Values are read from {5} and {6} with no "0x" before them, alongside the object {20}/{21} and
// channel {30}.
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F4(
    "Object 0x{20}/0x{21}: not set to default-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F6(
    "Reading object 0x{20}/0x{21} failed with incorrect SDO-Abortcode.",
    "SDO Read-By-Index (SDO by {30}) on write-only object failed.\n\nActual SDO-Abortcode: 0x{31} ({32})\nExpected SDO-Abortcode: 0x{33} ({34})");
const ResultDescriptionFormatString ERR_TC_3_2_9_T2_F5(
    "Writing object 0x{20}/0x{21} failed with incorrect SDO-Abortcode.",
    "SDO Write-By-Index (SDO by {30}) to const-object failed.\n\nActual SDO-Abortcode: 0x{31} ({32})\nExpected SDO-Abortcode: 0x{33} ({34})");
// ERR_TC_3_2_9_T3_2_F4, ERR_TC_3_2_9_T4_T5_T6_T7_X_F8 and ERR_TC_3_2_9_T7_5_F8 are built from it.
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_1_F4(
    "Object 0x{20}/0x{21}: not set to written test-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match written test-value.\n\nActual value: {5}\nExpected value: {6}");
// Reads the written value {40} along with {31} to {34}; the abort code in the closing note is
// fixed text, not a placeholder. ERR_TC_3_2_9_T3_4_F2 is built from it.
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_3_F2(
    "Writing object 0x{20}/0x{21} failed with incorrect SDO-Abortcode.",
    "SDO Write-By-Index (SDO by {30}) failed.\n\nWritten value: {40}\nActual SDO-Abortcode: 0x{31} ({32})\nExpected SDO-Abortcode: 0x{33} ({34})\nNote: SDO-Abortcode 0x06090030 is valid for objects that do not have a high- or lowLimit, but distinct valid values.");
// Reads the written value {40} and the lowLimit {38}; its high-limit counterpart reads {39} in
// place of {38}.
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_3_F3(
    "Writing object 0x{20}/0x{21} succeeded.",
    "SDO Write-By-Index (SDO by {30}): Writing a value < lowLimit must not succeed.\n\nWritten value: {40}\nlowLimit: {38}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_4_F3(
    "Writing object 0x{20}/0x{21} succeeded.",
    "SDO Write-By-Index (SDO by {30}): Writing a value > highLimit must not succeed.\n\nWritten value: {40}\nhighLimit: {39}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T4_T5_X_F1(
    "Device does not support storage of parameters.",
    "Device-XDD does not contain object 0x1010 (storage of parameters).");
// Names subindex 0x1 of object 0x1010 in fixed text; the CONFIG entry names 0x2.
const ResultDescriptionFormatString ERR_TC_3_2_9_T4_T5_ALLPARAM_F4(
    "Device does not support storage of all parameters.",
    "Object 0x1010/0x1 equals 0 or does not exist, device does not support storage of this parameter-type.");
// Same first text as ERR_TC_3_2_9_T6_T7_X_F7, whose second text adds "or restoring".
const ResultDescriptionFormatString ERR_TC_3_2_9_T4_T5_X_F7(
    "CN state-change error.",
    "Device did not reach state CS_PRE_OPERATIONAL_1 within timeout after storing parameters and a subsequent power-off/on or reset.");
const ResultDescriptionFormatString ERR_TC_3_2_9_T4_T5_CONFIG_F4(
    "Device does not support storage of configuration parameters.",
    "Object 0x1010/0x2 equals 0 or does not exist, device does not support storage of this parameter-type.");
// The restore entries that follow name object 0x1011 where the store entries name 0x1010.
const ResultDescriptionFormatString ERR_TC_3_2_9_T6_T7_X_F1(
    "Device does not support store or restore of parameters.",
    "Device-XDD does not contain object 0x1010 (storage of parameters) or 0x1011 (restore of parameters).");
const ResultDescriptionFormatString ERR_TC_3_2_9_T6_T7_ALLPARAM_F4(
    "Device does not support restore of all parameters.",
    "Object 0x1011/0x1 equals 0 or does not exist, device does not support restore of this parameter-type.");
const ResultDescriptionFormatString ERR_TC_3_2_9_T6_T7_CONFIG_F4(
    "Device does not support restore of configuration parameters.",
    "Object 0x1011/0x2 equals 0 or does not exist, device does not support restore of this parameter-type.");
const ResultDescriptionFormatString ERR_TC_3_2_9_T6_T7_X_F7(
    "CN state-change error.",
    "Device did not reach state CS_PRE_OPERATIONAL_1 within timeout after storing or restoring parameters and a subsequent power-off/on or reset.");
// Reads the object {20}/{21} and the values {5} and {6}.
const ResultDescriptionFormatString ERR_TC_3_2_9_T6_T7_F9(
    "Parameter-Restore in progress.",
    "Value of object 0x{20}/0x{21} not equal to written test-value. Parameter-Restore must not begin immediately after initiating restore-process.\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T6_1_F10(
    "Parameter-Restore failed.",
    "Value of object 0x{20}/0x{21} not equal to its default value.\n\nActual value: {5}\nExpected value: {6}");
// Same two texts as ERR_TC_3_2_9_T6_T7_CONFIG_F4, defined on its own.
const ResultDescriptionFormatString ERR_TC_3_2_9_T6_2_F4(
    "Device does not support restore of configuration parameters.",
    "Object 0x1011/0x2 equals 0 or does not exist, device does not support restore of this parameter-type.");
// Second text spans two cases in fixed words: default value after three resets, written test-value
// after ResetConfiguration; reads {20}, {21}, {5} and {6}.
const ResultDescriptionFormatString ERR_TC_3_2_9_T7_1_2_3_4_F10(
    "Parameter-Restore failed.",
    "Value of object 0x{20}/0x{21} not equal to its defaultValue (for SwReset, ResetNode, ResetCommunication) or written test-value (for ResetConfiguration).\nParameter-Restore failed.\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T7_5_6_7_8_F10(
    "Parameter-Restore failed.",
    "Value of object 0x{20}/0x{21} not equal to its defaultValue.\nParameter-Restore failed.\n\nActual value: {5}\nExpected value: {6}");
// First of the T9 and T10 F5 entries, which share placeholders {20}, {21}, {30}, {5} and {6} and
// differ in the reset command their second text names.
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_1_F5(
    "Object 0x{20}/0x{21}: not set to default-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTSwReset (by object 0x1F9F) OD-values must be reset to their power-on values (in this case the default value).\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_1_F6(
    "CN state-change error.",
    "Device did not reach state CS_PRE_OPERATIONAL_1 within timeout after reset.");
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_2_F5(
    "Object 0x{20}/0x{21}: not set to default-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTResetNode (by object 0x1F9F) OD-values must be reset to their power-on values (in this case the default value).\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_3_F5(
    "Object 0x{20}/0x{21}: not set to default-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTResetCommunication (by object 0x1F9F) OD-values must be reset to their power-on values (in this case the default value).\n\nActual value: {5}\nExpected value: {6}");
// Its first text is the same as that of ERR_TC_3_2_9_T3_1_F4.
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_4_F5(
    "Object 0x{20}/0x{21}: not set to written test-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTResetConfiguration (by object 0x1F9F) OD-values must still be set to their most current value (in this case the highLimit).\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_1_F5(
    "Object 0x{20}/0x{21}: not set to default-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTSwResetEx (by object 0x1F9F) OD-values must be reset to their power-on values (in this case the default value).\n\nActual value: {5}\nExpected value: {6}");
// Same first text as ERR_TC_3_2_7_Tn_F4; the second text ends with a period, so the two differ by
// that one character.
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_X_F7(
    "Featureflags (XDD) indicate that extended NMT-State commands are not supported.",
    "No additional info provided.");
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_2_F5(
    "Object 0x{20}/0x{21}: not set to default-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTResetNodeEx (by object 0x1F9F) OD-values must be reset to their power-on values (in this case the default value).\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_3_F5(
    "Object 0x{20}/0x{21}: not set to default-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTResetCommunicationEx (by object 0x1F9F) OD-values must be reset to their power-on values (in this case the default value).\n\nActual value: {5}\nExpected value: {6}");
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_4_F5(
    "Object 0x{20}/0x{21}: not set to written test-value.",
    "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTResetCommunicationEx (by object 0x1F9F) OD-values must be reset to their power-on values (in this case the default value).\n\nActual value: {5}\nExpected value: {6}");
// Reads the state values {5} and {6}.
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T1_T3_T5_F1(
    "Invalid NMT-State.",
    "CN did not change NMT-State on error.\n\nActual value: {5} \nExpected value: {6}");
// Reads the object {20}/{21} and the values {3} and {4}, with no "0x" before them.
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T1_T3_T5_F2(
    "Threshold-Count not reset to 0.",
    "Threshold-Count (0x{20}/0x{21}) not reset.\n\nActual value: {3} \nExpected value: {4}");
// ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F2 is built from it.
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T1_T3_T5_F3(
    "Cumulative counter invalid.",
    "Cumulative counter (0x{20}/0x{21}) invalid (must not be reset by NMT reset-commands).\n\nActual value: {3} \nExpected value: {4}");
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T1_T3_T5_F4(
    "Error-History empty.",
    "Error-History (object 0x1003) empty. Error-Entry expected at subIndex 0x1.");
// Reads {3} and {4}, with the same lines as ERR_TC_3_3_1_1_T1_T3_T5_F6 below.
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T1_T3_T5_F5(
    "Invalid profile of error-entry type.",
    "Type of error-entry contains an invalid profile.\n\nActual value: {3}\nExpected value: {4}");
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T1_T3_T5_F6(
    "Invalid code of error-entry.",
    "Code of error-entry is invalid.\n\nActual value: {3}\nExpected value: {4}");
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F1(
    "Invalid NMT-State.",
    "CN must stay in Operational.\n\nActual value: {5}\nExpected value: {6}");
// Reads only {20}, with no subindex; ERR_TC_3_3_1_1_T4_T6_F3 and ERR_TC_3_3_1_1_T8_T9_F4 are built
// from it.
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T3_T5_F7(
    "Error-Handling not supported.",
    "Device-XDD states that error-handling (object 0x{20}) is not supported for this error-source.");
// Reads only {3}, after "0x".
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T7_T8_T9_F3(
    "Error-Entry detected in error-history.",
    "Error-Entry with error-code 0x{3}detected in error-history.\n\nNone was expected due to deactivated threshold-counting.");
// The three 3_3_1_3 entries carry their message codes as fixed text and read the actual and
// expected state from {3} and {4}.
const ResultDescriptionFormatString ERR_TC_3_3_1_3T1_F1(
    "NMT-State change upon reception of unknown POWERLINK message type 0x7F.",
    "CN changed NMT-State upon reception of unknown POWERLINK message type 0x7F.\n\nActual NMT-State: {3}\nExpected NMT-State: {4}");
const ResultDescriptionFormatString ERR_TC_3_3_1_3T2_F1(
    "NMT-State change upon reception of unknown SoA RequestedServiceID 0x9F.",
    "CN changed NMT-State upon reception of unknown SoA RequestedServiceID 0x9F.\n\nActual NMT-State: {3}\nExpected NMT-State: {4}");
const ResultDescriptionFormatString ERR_TC_3_3_1_3T3_F1(
    "NMT-State change upon reception of unknown ASnd ServiceID 0x9F.",
    "CN changed NMT-State upon reception of unknown ASnd ServiceID 0x9F.\n\nActual NMT-State: {3}\nExpected NMT-State: {4}");
// Reads the destination MAC address from {60} and the node id from {61} after "0x".
const ResultDescriptionFormatString ERR_TC_3_3_1_4T1_2_F1(
    "Correctly addressed ASnd-Frame not interpreted.",
    "CN did not change its state from CS_OPERATIONAL to CS_STOPPED on reception of NMTStopNode command with destination MAC-Address {60} and destination nodeId 0x{61}.");
const ResultDescriptionFormatString ERR_TC_3_3_1_4T4_10_F1(
    "Incorrectly addressed ASnd-Frame processed.",
    "CN changed its state from CS_OPERATIONAL to CS_STOPPED on reception of NMTStopNode command with destination MAC-Address {60} and destination nodeId 0x{61}.");
// Like the F1 entry above it, plus the state reached in {3}.
const ResultDescriptionFormatString ERR_TC_3_3_1_4T4_10_F2(
    "Incorrectly addressed ASnd-Frame interpreted.",
    "DUT did neither stay in CS_OPERATIONAL, nor change to CS_STOPPED: {3} on reception of NMTStopNode command with destination MAC-Address {60} and destination nodeId 0x{61}.");
// Each line from here on builds an entry from one defined above. Where construction runs at
// startup, objects of one file are built in order of definition, so a line moved above its source
// would be built from an object not yet constructed.
const ResultDescriptionFormatString ERR_TC_3_2_3_T1_F1(ERR_TC_3_2_2_T1_F1);
const ResultDescriptionFormatString ERR_TC_3_2_4_T1_F1(ERR_TC_3_2_2_T1_F1);
const ResultDescriptionFormatString ERR_TC_3_2_3_T1_F3(ERR_TC_3_2_2_T1_F3);
const ResultDescriptionFormatString ERR_TC_3_2_4_T1_F3(ERR_TC_3_2_2_T1_F3);
const ResultDescriptionFormatString ERR_TC_3_2_5_T1_F2(ERR_TC_3_2_2_T1_F3);
const ResultDescriptionFormatString ERR_TC_3_2_4_T1_F8(ERR_TC_3_2_3_T1_F9);
const ResultDescriptionFormatString ERR_TC_3_2_4_T1_Fxn(ERR_TC_3_2_3_T1_Fxn);
const ResultDescriptionFormatString ERR_TC_3_2_4_T1_Fxs(ERR_TC_3_2_3_T1_Fxs);
const ResultDescriptionFormatString ERR_TC_3_2_4_T3_F1(ERR_TC_3_2_3_T2_F1);
const ResultDescriptionFormatString ERR_TC_3_2_5_T2_F1(ERR_TC_3_2_3_T2_F1);
const ResultDescriptionFormatString ERR_TC_3_2_7_T2to5_F1(ERR_TC_3_2_3_T2_F1);
const ResultDescriptionFormatString ERR_TC_3_2_5_T2_F2(ERR_TC_3_2_3_T2_F2);
const ResultDescriptionFormatString ERR_TC_3_2_4_T3_F3(ERR_TC_3_2_3_T2_F3);
const ResultDescriptionFormatString ERR_TC_3_2_5_T2_F3(ERR_TC_3_2_3_T2_F3);
const ResultDescriptionFormatString ERR_TC_3_2_7_T2to5_F3(ERR_TC_3_2_3_T2_F3);
// The fourteen entries built from ERR_TC_3_2_6_T3_F1 run through line-by-line; the next groups
// follow for T3_F2, T3_F3 and T3_F4 in the same way.
const ResultDescriptionFormatString ERR_TC_3_2_6_T4_F1(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_6_T5_F1(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F1(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_1_F5(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_2_F5(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T4_T5_T6_T7_X_F2(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_1_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_2_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_3_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_4_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_1_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_2_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_3_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_4_F3(ERR_TC_3_2_6_T3_F1);
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F5(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_1_F3(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_2_F3(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T4_T5_T6_T7_X_F3(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_1_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_2_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_3_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_4_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_1_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_2_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_3_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_4_F4(ERR_TC_3_2_6_T3_F2);
const ResultDescriptionFormatString ERR_TC_3_2_6_T4_F4(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_6_T5_F4(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_6_T6_F1(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T2_F1(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_1_F1(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_2_F1(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_3_F1(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_4_F1(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_SDOWRTM_F5(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_T10_X_F1(ERR_TC_3_2_6_T3_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T2_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_1_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_2_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_SDOWRAC_F6(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_1_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_2_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_3_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_4_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_1_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_2_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_3_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_4_F2(ERR_TC_3_2_6_T3_F4);
const ResultDescriptionFormatString ERR_TC_3_2_6_T5_F2(ERR_TC_3_2_6_T4_F2);
const ResultDescriptionFormatString ERR_TC_3_2_6_T5_F3(ERR_TC_3_2_6_T4_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F7(ERR_TC_3_2_6_T4_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T1_F8(ERR_TC_3_2_6_T4_F3);
const ResultDescriptionFormatString ERR_TC_3_2_6_T5_F5(ERR_TC_3_2_6_T4_F5);
const ResultDescriptionFormatString ERR_TC_3_2_6_T5_F6(ERR_TC_3_2_6_T4_F6);
const ResultDescriptionFormatString ERR_TC_3_2_9_T2_F3(ERR_TC_3_2_6_T6_F2);
const ResultDescriptionFormatString ERR_TC_3_2_9_T2_F4(ERR_TC_3_2_6_T6_F3);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_2_F4(ERR_TC_3_2_9_T3_1_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T4_T5_T6_T7_X_F8(ERR_TC_3_2_9_T3_1_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T7_5_F8(ERR_TC_3_2_9_T3_1_F4);
const ResultDescriptionFormatString ERR_TC_3_2_9_T3_4_F2(ERR_TC_3_2_9_T3_3_F2);
// All seven entries built from ERR_TC_3_2_9_T9_1_F6 are placeholder-free, as their source is.
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_2_F6(ERR_TC_3_2_9_T9_1_F6);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_3_F6(ERR_TC_3_2_9_T9_1_F6);
const ResultDescriptionFormatString ERR_TC_3_2_9_T9_4_F6(ERR_TC_3_2_9_T9_1_F6);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_1_F6(ERR_TC_3_2_9_T9_1_F6);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_2_F6(ERR_TC_3_2_9_T9_1_F6);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_3_F6(ERR_TC_3_2_9_T9_1_F6);
const ResultDescriptionFormatString ERR_TC_3_2_9_T10_4_F6(ERR_TC_3_2_9_T9_1_F6);
// The last three lines take their sources from the 3_3_1_1 entries with texts of their own.
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F2(ERR_TC_3_3_1_1_T1_T3_T5_F3);
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T4_T6_F3(ERR_TC_3_3_1_1_T3_T5_F7);
const ResultDescriptionFormatString ERR_TC_3_3_1_1_T8_T9_F4(ERR_TC_3_3_1_1_T3_T5_F7);

namespace
{
// Each entry holds the variable's name as a string, its address, and null or the address of the
// entry it is built from. There are 176 entries: the 91 with texts of their own in order of
// definition, then the 85 built from others, also in order of definition. Every non-null third
// field points at an entry whose own third field is null, so finding a source takes one step. An
// entry not listed here is not reached through ErrorCatalogueBegin and ErrorCatalogueEnd.
const CatalogueEntry s_catalogue[] = {
    {"ERR_GENERIC", &ERR_GENERIC, nullptr},
    {"ERR_TC_3_2_1_T1_F1", &ERR_TC_3_2_1_T1_F1, nullptr},
    {"ERR_TC_3_2_1_T1_Fxn", &ERR_TC_3_2_1_T1_Fxn, nullptr},
    {"ERR_TC_3_2_1_T1_F4", &ERR_TC_3_2_1_T1_F4, nullptr},
    {"ERR_TC_3_2_1_T1_F15", &ERR_TC_3_2_1_T1_F15, nullptr},
    {"ERR_TC_3_2_1_T1_Fxs", &ERR_TC_3_2_1_T1_Fxs, nullptr},
    {"ERR_TC_3_2_1_T2_F1", &ERR_TC_3_2_1_T2_F1, nullptr},
    {"ERR_TC_3_2_1_T2_F2", &ERR_TC_3_2_1_T2_F2, nullptr},
    {"ERR_TC_3_2_1_T2_F3", &ERR_TC_3_2_1_T2_F3, nullptr},
    {"ERR_TC_3_2_2_T1_F1", &ERR_TC_3_2_2_T1_F1, nullptr},
    {"ERR_TC_3_2_2_T1_F2", &ERR_TC_3_2_2_T1_F2, nullptr},
    {"ERR_TC_3_2_2_T1_F3", &ERR_TC_3_2_2_T1_F3, nullptr},
    {"ERR_TC_3_2_3_T1_F2", &ERR_TC_3_2_3_T1_F2, nullptr},
    {"ERR_TC_3_2_3_T1_F9", &ERR_TC_3_2_3_T1_F9, nullptr},
    {"ERR_TC_3_2_3_T1_Fxn", &ERR_TC_3_2_3_T1_Fxn, nullptr},
    {"ERR_TC_3_2_3_T1_Fxs", &ERR_TC_3_2_3_T1_Fxs, nullptr},
    {"ERR_TC_3_2_3_T2_F1", &ERR_TC_3_2_3_T2_F1, nullptr},
    {"ERR_TC_3_2_3_T2_F2", &ERR_TC_3_2_3_T2_F2, nullptr},
    {"ERR_TC_3_2_3_T2_F3", &ERR_TC_3_2_3_T2_F3, nullptr},
    {"ERR_TC_3_2_4_T3_F2", &ERR_TC_3_2_4_T3_F2, nullptr},
    {"ERR_TC_3_2_5_T1_F1", &ERR_TC_3_2_5_T1_F1, nullptr},
    {"ERR_TC_3_2_5_T1_F3", &ERR_TC_3_2_5_T1_F3, nullptr},
    {"ERR_TC_3_2_5_T1_F4", &ERR_TC_3_2_5_T1_F4, nullptr},
    {"ERR_TC_3_2_6_T1_F1", &ERR_TC_3_2_6_T1_F1, nullptr},
    {"ERR_TC_3_2_6_T2_1_F1", &ERR_TC_3_2_6_T2_1_F1, nullptr},
    {"ERR_TC_3_2_6_T2_2_F1", &ERR_TC_3_2_6_T2_2_F1, nullptr},
    {"ERR_TC_3_2_6_T2_3_F1", &ERR_TC_3_2_6_T2_3_F1, nullptr},
    {"ERR_TC_3_2_6_T3_F1", &ERR_TC_3_2_6_T3_F1, nullptr},
    {"ERR_TC_3_2_6_T3_F2", &ERR_TC_3_2_6_T3_F2, nullptr},
    {"ERR_TC_3_2_6_T3_F3", &ERR_TC_3_2_6_T3_F3, nullptr},
    {"ERR_TC_3_2_6_T3_F4", &ERR_TC_3_2_6_T3_F4, nullptr},
    {"ERR_TC_3_2_6_T4_F2", &ERR_TC_3_2_6_T4_F2, nullptr},
    {"ERR_TC_3_2_6_T4_F3", &ERR_TC_3_2_6_T4_F3, nullptr},
    {"ERR_TC_3_2_6_T4_F5", &ERR_TC_3_2_6_T4_F5, nullptr},
    {"ERR_TC_3_2_6_T4_F6", &ERR_TC_3_2_6_T4_F6, nullptr},
    {"ERR_TC_3_2_6_T6_F2", &ERR_TC_3_2_6_T6_F2, nullptr},
    {"ERR_TC_3_2_6_T6_F3", &ERR_TC_3_2_6_T6_F3, nullptr},
    {"ERR_TC_3_2_6_T8_F1", &ERR_TC_3_2_6_T8_F1, nullptr},
    {"ERR_TC_3_2_6_T9_F1", &ERR_TC_3_2_6_T9_F1, nullptr},
    {"ERR_TC_3_2_6_T10_F1", &ERR_TC_3_2_6_T10_F1, nullptr},
    {"ERR_TC_3_2_6_T10_F2", &ERR_TC_3_2_6_T10_F2, nullptr},
    {"ERR_TC_3_2_6_T10_F3", &ERR_TC_3_2_6_T10_F3, nullptr},
    {"ERR_TC_3_2_7_T2to5_F2", &ERR_TC_3_2_7_T2to5_F2, nullptr},
    {"ERR_TC_3_2_7_Tn_F4", &ERR_TC_3_2_7_Tn_F4, nullptr},
    {"ERR_TC_3_2_9_T1_F2", &ERR_TC_3_2_9_T1_F2, nullptr},
    {"ERR_TC_3_2_9_T1_F3", &ERR_TC_3_2_9_T1_F3, nullptr},
    {"ERR_TC_3_2_9_T1_F4", &ERR_TC_3_2_9_T1_F4, nullptr},
    {"ERR_TC_3_2_9_T1_F6", &ERR_TC_3_2_9_T1_F6, nullptr},
    {"ERR_TC_3_2_9_T2_F5", &ERR_TC_3_2_9_T2_F5, nullptr},
    {"ERR_TC_3_2_9_T3_1_F4", &ERR_TC_3_2_9_T3_1_F4, nullptr},
    {"ERR_TC_3_2_9_T3_3_F2", &ERR_TC_3_2_9_T3_3_F2, nullptr},
    {"ERR_TC_3_2_9_T3_3_F3", &ERR_TC_3_2_9_T3_3_F3, nullptr},
    {"ERR_TC_3_2_9_T3_4_F3", &ERR_TC_3_2_9_T3_4_F3, nullptr},
    {"ERR_TC_3_2_9_T4_T5_X_F1", &ERR_TC_3_2_9_T4_T5_X_F1, nullptr},
    {"ERR_TC_3_2_9_T4_T5_ALLPARAM_F4", &ERR_TC_3_2_9_T4_T5_ALLPARAM_F4, nullptr},
    {"ERR_TC_3_2_9_T4_T5_X_F7", &ERR_TC_3_2_9_T4_T5_X_F7, nullptr},
    {"ERR_TC_3_2_9_T4_T5_CONFIG_F4", &ERR_TC_3_2_9_T4_T5_CONFIG_F4, nullptr},
    {"ERR_TC_3_2_9_T6_T7_X_F1", &ERR_TC_3_2_9_T6_T7_X_F1, nullptr},
    {"ERR_TC_3_2_9_T6_T7_ALLPARAM_F4", &ERR_TC_3_2_9_T6_T7_ALLPARAM_F4, nullptr},
    {"ERR_TC_3_2_9_T6_T7_CONFIG_F4", &ERR_TC_3_2_9_T6_T7_CONFIG_F4, nullptr},
    {"ERR_TC_3_2_9_T6_T7_X_F7", &ERR_TC_3_2_9_T6_T7_X_F7, nullptr},
    {"ERR_TC_3_2_9_T6_T7_F9", &ERR_TC_3_2_9_T6_T7_F9, nullptr},
    {"ERR_TC_3_2_9_T6_1_F10", &ERR_TC_3_2_9_T6_1_F10, nullptr},
    {"ERR_TC_3_2_9_T6_2_F4", &ERR_TC_3_2_9_T6_2_F4, nullptr},
    {"ERR_TC_3_2_9_T7_1_2_3_4_F10", &ERR_TC_3_2_9_T7_1_2_3_4_F10, nullptr},
    {"ERR_TC_3_2_9_T7_5_6_7_8_F10", &ERR_TC_3_2_9_T7_5_6_7_8_F10, nullptr},
    {"ERR_TC_3_2_9_T9_1_F5", &ERR_TC_3_2_9_T9_1_F5, nullptr},
    {"ERR_TC_3_2_9_T9_1_F6", &ERR_TC_3_2_9_T9_1_F6, nullptr},
    {"ERR_TC_3_2_9_T9_2_F5", &ERR_TC_3_2_9_T9_2_F5, nullptr},
    {"ERR_TC_3_2_9_T9_3_F5", &ERR_TC_3_2_9_T9_3_F5, nullptr},
    {"ERR_TC_3_2_9_T9_4_F5", &ERR_TC_3_2_9_T9_4_F5, nullptr},
    {"ERR_TC_3_2_9_T10_1_F5", &ERR_TC_3_2_9_T10_1_F5, nullptr},
    {"ERR_TC_3_2_9_T10_X_F7", &ERR_TC_3_2_9_T10_X_F7, nullptr},
    {"ERR_TC_3_2_9_T10_2_F5", &ERR_TC_3_2_9_T10_2_F5, nullptr},
    {"ERR_TC_3_2_9_T10_3_F5", &ERR_TC_3_2_9_T10_3_F5, nullptr},
    {"ERR_TC_3_2_9_T10_4_F5", &ERR_TC_3_2_9_T10_4_F5, nullptr},
    {"ERR_TC_3_3_1_1_T1_T3_T5_F1", &ERR_TC_3_3_1_1_T1_T3_T5_F1, nullptr},
    {"ERR_TC_3_3_1_1_T1_T3_T5_F2", &ERR_TC_3_3_1_1_T1_T3_T5_F2, nullptr},
    {"ERR_TC_3_3_1_1_T1_T3_T5_F3", &ERR_TC_3_3_1_1_T1_T3_T5_F3, nullptr},
    {"ERR_TC_3_3_1_1_T1_T3_T5_F4", &ERR_TC_3_3_1_1_T1_T3_T5_F4, nullptr},
    {"ERR_TC_3_3_1_1_T1_T3_T5_F5", &ERR_TC_3_3_1_1_T1_T3_T5_F5, nullptr},
    {"ERR_TC_3_3_1_1_T1_T3_T5_F6", &ERR_TC_3_3_1_1_T1_T3_T5_F6, nullptr},
    {"ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F1", &ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F1, nullptr},
    {"ERR_TC_3_3_1_1_T3_T5_F7", &ERR_TC_3_3_1_1_T3_T5_F7, nullptr},
    {"ERR_TC_3_3_1_1_T7_T8_T9_F3", &ERR_TC_3_3_1_1_T7_T8_T9_F3, nullptr},
    {"ERR_TC_3_3_1_3T1_F1", &ERR_TC_3_3_1_3T1_F1, nullptr},
    {"ERR_TC_3_3_1_3T2_F1", &ERR_TC_3_3_1_3T2_F1, nullptr},
    {"ERR_TC_3_3_1_3T3_F1", &ERR_TC_3_3_1_3T3_F1, nullptr},
    {"ERR_TC_3_3_1_4T1_2_F1", &ERR_TC_3_3_1_4T1_2_F1, nullptr},
    {"ERR_TC_3_3_1_4T4_10_F1", &ERR_TC_3_3_1_4T4_10_F1, nullptr},
    {"ERR_TC_3_3_1_4T4_10_F2", &ERR_TC_3_3_1_4T4_10_F2, nullptr},
    {"ERR_TC_3_2_3_T1_F1", &ERR_TC_3_2_3_T1_F1, &ERR_TC_3_2_2_T1_F1},
    {"ERR_TC_3_2_4_T1_F1", &ERR_TC_3_2_4_T1_F1, &ERR_TC_3_2_2_T1_F1},
    {"ERR_TC_3_2_3_T1_F3", &ERR_TC_3_2_3_T1_F3, &ERR_TC_3_2_2_T1_F3},
    {"ERR_TC_3_2_4_T1_F3", &ERR_TC_3_2_4_T1_F3, &ERR_TC_3_2_2_T1_F3},
    {"ERR_TC_3_2_5_T1_F2", &ERR_TC_3_2_5_T1_F2, &ERR_TC_3_2_2_T1_F3},
    {"ERR_TC_3_2_4_T1_F8", &ERR_TC_3_2_4_T1_F8, &ERR_TC_3_2_3_T1_F9},
    {"ERR_TC_3_2_4_T1_Fxn", &ERR_TC_3_2_4_T1_Fxn, &ERR_TC_3_2_3_T1_Fxn},
    {"ERR_TC_3_2_4_T1_Fxs", &ERR_TC_3_2_4_T1_Fxs, &ERR_TC_3_2_3_T1_Fxs},
    {"ERR_TC_3_2_4_T3_F1", &ERR_TC_3_2_4_T3_F1, &ERR_TC_3_2_3_T2_F1},
    {"ERR_TC_3_2_5_T2_F1", &ERR_TC_3_2_5_T2_F1, &ERR_TC_3_2_3_T2_F1},
    {"ERR_TC_3_2_7_T2to5_F1", &ERR_TC_3_2_7_T2to5_F1, &ERR_TC_3_2_3_T2_F1},
    {"ERR_TC_3_2_5_T2_F2", &ERR_TC_3_2_5_T2_F2, &ERR_TC_3_2_3_T2_F2},
    {"ERR_TC_3_2_4_T3_F3", &ERR_TC_3_2_4_T3_F3, &ERR_TC_3_2_3_T2_F3},
    {"ERR_TC_3_2_5_T2_F3", &ERR_TC_3_2_5_T2_F3, &ERR_TC_3_2_3_T2_F3},
    {"ERR_TC_3_2_7_T2to5_F3", &ERR_TC_3_2_7_T2to5_F3, &ERR_TC_3_2_3_T2_F3},
    {"ERR_TC_3_2_6_T4_F1", &ERR_TC_3_2_6_T4_F1, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_6_T5_F1", &ERR_TC_3_2_6_T5_F1, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T1_F1", &ERR_TC_3_2_9_T1_F1, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T3_1_F5", &ERR_TC_3_2_9_T3_1_F5, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T3_2_F5", &ERR_TC_3_2_9_T3_2_F5, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T4_T5_T6_T7_X_F2", &ERR_TC_3_2_9_T4_T5_T6_T7_X_F2, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T9_1_F3", &ERR_TC_3_2_9_T9_1_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T9_2_F3", &ERR_TC_3_2_9_T9_2_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T9_3_F3", &ERR_TC_3_2_9_T9_3_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T9_4_F3", &ERR_TC_3_2_9_T9_4_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T10_1_F3", &ERR_TC_3_2_9_T10_1_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T10_2_F3", &ERR_TC_3_2_9_T10_2_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T10_3_F3", &ERR_TC_3_2_9_T10_3_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T10_4_F3", &ERR_TC_3_2_9_T10_4_F3, &ERR_TC_3_2_6_T3_F1},
    {"ERR_TC_3_2_9_T1_F5", &ERR_TC_3_2_9_T1_F5, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T3_1_F3", &ERR_TC_3_2_9_T3_1_F3, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T3_2_F3", &ERR_TC_3_2_9_T3_2_F3, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T4_T5_T6_T7_X_F3", &ERR_TC_3_2_9_T4_T5_T6_T7_X_F3, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T9_1_F4", &ERR_TC_3_2_9_T9_1_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T9_2_F4", &ERR_TC_3_2_9_T9_2_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T9_3_F4", &ERR_TC_3_2_9_T9_3_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T9_4_F4", &ERR_TC_3_2_9_T9_4_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T10_1_F4", &ERR_TC_3_2_9_T10_1_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T10_2_F4", &ERR_TC_3_2_9_T10_2_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T10_3_F4", &ERR_TC_3_2_9_T10_3_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_9_T10_4_F4", &ERR_TC_3_2_9_T10_4_F4, &ERR_TC_3_2_6_T3_F2},
    {"ERR_TC_3_2_6_T4_F4", &ERR_TC_3_2_6_T4_F4, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_6_T5_F4", &ERR_TC_3_2_6_T5_F4, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_6_T6_F1", &ERR_TC_3_2_6_T6_F1, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_T2_F1", &ERR_TC_3_2_9_T2_F1, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_T3_1_F1", &ERR_TC_3_2_9_T3_1_F1, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_T3_2_F1", &ERR_TC_3_2_9_T3_2_F1, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_T3_3_F1", &ERR_TC_3_2_9_T3_3_F1, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_T3_4_F1", &ERR_TC_3_2_9_T3_4_F1, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_SDOWRTM_F5", &ERR_TC_3_2_9_SDOWRTM_F5, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_T9_T10_X_F1", &ERR_TC_3_2_9_T9_T10_X_F1, &ERR_TC_3_2_6_T3_F3},
    {"ERR_TC_3_2_9_T2_F2", &ERR_TC_3_2_9_T2_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T3_1_F2", &ERR_TC_3_2_9_T3_1_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T3_2_F2", &ERR_TC_3_2_9_T3_2_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_SDOWRAC_F6", &ERR_TC_3_2_9_SDOWRAC_F6, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T9_1_F2", &ERR_TC_3_2_9_T9_1_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T9_2_F2", &ERR_TC_3_2_9_T9_2_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T9_3_F2", &ERR_TC_3_2_9_T9_3_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T9_4_F2", &ERR_TC_3_2_9_T9_4_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T10_1_F2", &ERR_TC_3_2_9_T10_1_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T10_2_F2", &ERR_TC_3_2_9_T10_2_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T10_3_F2", &ERR_TC_3_2_9_T10_3_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_9_T10_4_F2", &ERR_TC_3_2_9_T10_4_F2, &ERR_TC_3_2_6_T3_F4},
    {"ERR_TC_3_2_6_T5_F2", &ERR_TC_3_2_6_T5_F2, &ERR_TC_3_2_6_T4_F2},
    {"ERR_TC_3_2_6_T5_F3", &ERR_TC_3_2_6_T5_F3, &ERR_TC_3_2_6_T4_F3},
    {"ERR_TC_3_2_9_T1_F7", &ERR_TC_3_2_9_T1_F7, &ERR_TC_3_2_6_T4_F3},
    {"ERR_TC_3_2_9_T1_F8", &ERR_TC_3_2_9_T1_F8, &ERR_TC_3_2_6_T4_F3},
    {"ERR_TC_3_2_6_T5_F5", &ERR_TC_3_2_6_T5_F5, &ERR_TC_3_2_6_T4_F5},
    {"ERR_TC_3_2_6_T5_F6", &ERR_TC_3_2_6_T5_F6, &ERR_TC_3_2_6_T4_F6},
    {"ERR_TC_3_2_9_T2_F3", &ERR_TC_3_2_9_T2_F3, &ERR_TC_3_2_6_T6_F2},
    {"ERR_TC_3_2_9_T2_F4", &ERR_TC_3_2_9_T2_F4, &ERR_TC_3_2_6_T6_F3},
    {"ERR_TC_3_2_9_T3_2_F4", &ERR_TC_3_2_9_T3_2_F4, &ERR_TC_3_2_9_T3_1_F4},
    {"ERR_TC_3_2_9_T4_T5_T6_T7_X_F8", &ERR_TC_3_2_9_T4_T5_T6_T7_X_F8, &ERR_TC_3_2_9_T3_1_F4},
    {"ERR_TC_3_2_9_T7_5_F8", &ERR_TC_3_2_9_T7_5_F8, &ERR_TC_3_2_9_T3_1_F4},
    {"ERR_TC_3_2_9_T3_4_F2", &ERR_TC_3_2_9_T3_4_F2, &ERR_TC_3_2_9_T3_3_F2},
    {"ERR_TC_3_2_9_T9_2_F6", &ERR_TC_3_2_9_T9_2_F6, &ERR_TC_3_2_9_T9_1_F6},
    {"ERR_TC_3_2_9_T9_3_F6", &ERR_TC_3_2_9_T9_3_F6, &ERR_TC_3_2_9_T9_1_F6},
    {"ERR_TC_3_2_9_T9_4_F6", &ERR_TC_3_2_9_T9_4_F6, &ERR_TC_3_2_9_T9_1_F6},
    {"ERR_TC_3_2_9_T10_1_F6", &ERR_TC_3_2_9_T10_1_F6, &ERR_TC_3_2_9_T9_1_F6},
    {"ERR_TC_3_2_9_T10_2_F6", &ERR_TC_3_2_9_T10_2_F6, &ERR_TC_3_2_9_T9_1_F6},
    {"ERR_TC_3_2_9_T10_3_F6", &ERR_TC_3_2_9_T10_3_F6, &ERR_TC_3_2_9_T9_1_F6},
    {"ERR_TC_3_2_9_T10_4_F6", &ERR_TC_3_2_9_T10_4_F6, &ERR_TC_3_2_9_T9_1_F6},
    {"ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F2", &ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F2, &ERR_TC_3_3_1_1_T1_T3_T5_F3},
    {"ERR_TC_3_3_1_1_T4_T6_F3", &ERR_TC_3_3_1_1_T4_T6_F3, &ERR_TC_3_3_1_1_T3_T5_F7},
    {"ERR_TC_3_3_1_1_T8_T9_F4", &ERR_TC_3_3_1_1_T8_T9_F4, &ERR_TC_3_3_1_1_T3_T5_F7},
};
} // namespace

// The array has static storage, so the returned pointer stays valid for the whole run; with
// ErrorCatalogueEnd it forms a half-open range.
const CatalogueEntry* ErrorCatalogueBegin() { return std::begin(s_catalogue); }
// One past the last entry; never dereferenced, only compared against.
const CatalogueEntry* ErrorCatalogueEnd() { return std::end(s_catalogue); }
// The count of the range above: 176, equal to ErrorCatalogueEnd() minus ErrorCatalogueBegin().
std::size_t ErrorCatalogueSize() { return std::size(s_catalogue); }

} // namespace Quarvel
