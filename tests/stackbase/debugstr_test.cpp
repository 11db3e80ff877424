// Text tables of the stack codes: single look-ups with odd entries, and the
// code constants checked against their table texts.
#include <gtest/gtest.h>

#include <string>

#include "stack/common/debugstr.h"
#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/common/nmtdefs.h"
#include "stack/common/sdodefs.h"

namespace
{

// One look-up: what labels a failure, actual is the text the function returned, and expected is
// the text it must equal.
struct LookupCase
{
    const char* what;
    const char* actual;
    const char* expected;
};

// Each entry pairs a code with the text its table must give; a code missing from a table returns
// the string INVALID.
TEST(DebugStr, LookupsGiveTheirTableTextsAndInvalidForGaps)
{
    // The actual texts are looked up while the array is built, before any comparison. The cases
    // include the first code past each table, such as 0x14F after 0x14E and 0x30 after 0x2F. They
    // also cover gaps inside the return-value table, which show that table is sparse. Some sink,
    // source and type slots hold their own number as text instead of a name: lowercase hex for
    // sinks and sources, uppercase for types and NMT events, and plain 0 for code 0. State 0xFFFF
    // has its own text, while 0x0100 misses the table.
    const LookupCase cases[] = {
        {"ret 0x00", debugstr_getRetValStr(0x00), "No error / function call successful"},
        {"ret gap 0x06", debugstr_getRetValStr(0x06), "INVALID"},
        {"ret gap 0x1B", debugstr_getRetValStr(0x1B), "INVALID"},
        {"ret gap 0x4F", debugstr_getRetValStr(0x4F), "INVALID"},
        {"ret 0x03", debugstr_getRetValStr(0x03), "Xxx_addInstance was called but no free instance is available"},
        {"ret 0x08", debugstr_getRetValStr(0x08), "Resource could not be created (Windows, PxROS, ...)"},
        {"ret 0x0C", debugstr_getRetValStr(0x0C), "Invalid event was posted to process function"},
        {"ret 0x27", debugstr_getRetValStr(0x27), "MN: Too less space in the internal node info structure"},
        {"ret 0x140", debugstr_getRetValStr(0x140),
         "The stack performs a task in the background and informs the application (or vice-versa) when it is finished"},
        {"ret 0x144", debugstr_getRetValStr(0x144),
         "The SDO channel to this node is internally used by the stack (e.g. the CFM) and currently not available for the application."},
        {"ret 0x14E", debugstr_getRetValStr(0x14E), "API called but stack is not initialized/running"},
        {"ret 0x14F", debugstr_getRetValStr(0x14F), "INVALID"},
        {"sink 11", debugstr_getEventSinkStr(11), "0x0b"},
        {"sink 13", debugstr_getEventSinkStr(13), "EventSinkGw309Ascii"},
        {"sink 14", debugstr_getEventSinkStr(14), "EventSinkApi"},
        {"sink 15", debugstr_getEventSinkStr(15), "INVALID"},
        {"sink 0x101", debugstr_getEventSinkStr(0x101), "EventSinkNmtk"},
        {"source 0", debugstr_getEventSourceStr(0), "0"},
        {"source 9", debugstr_getEventSourceStr(9), "0x09"},
        {"source 15", debugstr_getEventSourceStr(15), "0x0f"},
        {"source 29", debugstr_getEventSourceStr(29), "0x1d"},
        {"source 32", debugstr_getEventSourceStr(32), "INVALID"},
        {"type 0", debugstr_getEventTypeStr(0), "0"},
        {"type 27", debugstr_getEventTypeStr(27), "0x1B"},
        {"type 31", debugstr_getEventTypeStr(31), "0x1F"},
        {"type 41", debugstr_getEventTypeStr(41), "INVALID"},
        {"type 48", debugstr_getEventTypeStr(48), "INVALID"},
        {"nmt event 0x101", debugstr_getNmtEventStr(0x101), "NmtEventDllMePres"},
        {"nmt event 0x1A", debugstr_getNmtEventStr(0x1A), "0x1A"},
        {"nmt event 0x2F", debugstr_getNmtEventStr(0x2F), "NmtEventEnterRmsNotActive"},
        {"nmt event 0x30", debugstr_getNmtEventStr(0x30), "INVALID"},
        {"state 0x0019", debugstr_getNmtStateStr(0x0019), "NmtGsInitializing"},
        {"state 0x02FD", debugstr_getNmtStateStr(0x02FD), "NmtMsOperational"},
        {"state 0xFFFF", debugstr_getNmtStateStr(0xFFFF), "Invalid NMT State"},
        {"state 0x0100", debugstr_getNmtStateStr(0x0100), "INVALID"},
        {"node cmd 0", debugstr_getNmtNodeCommandTypeStr(0), "INVALID"},
        {"node cmd 1", debugstr_getNmtNodeCommandTypeStr(1), "NmtNodeCommandBoot"},
        {"node cmd 9", debugstr_getNmtNodeCommandTypeStr(9), "kNmtNodeCommandSwErr"},
        {"node cmd 10", debugstr_getNmtNodeCommandTypeStr(10), "INVALID"},
        {"node event 8", debugstr_getNmtNodeEventTypeStr(8), "AMNI frame was received"},
        {"node event 9", debugstr_getNmtNodeEventTypeStr(9), "Configuration done"},
        {"node event 10", debugstr_getNmtNodeEventTypeStr(10), "INVALID"},
        {"boot event 5", debugstr_getNmtBootEventTypeStr(5), "Error"},
        {"boot event 6", debugstr_getNmtBootEventTypeStr(6), "INVALID"},
        {"api 0x12", debugstr_getApiEventStr(0x12), "CRITICAL error -> stack halted"},
        {"api 0x74", debugstr_getApiEventStr(0x74), "PDO change"},
        {"api 0x80", debugstr_getApiEventStr(0x80), "INVALID"},
        {"api 0x85", debugstr_getApiEventStr(0x85), "INVALID"},
        {"sdo state 5", debugstr_getSdoComConStateStr(5), "LowerLayerAbort"},
        {"sdo state 6", debugstr_getSdoComConStateStr(6), "INVALID"},
        {"abort 0", debugstr_getAbortCodeStr(0), "SDO_AC_OK"},
        {"abort 0x06090011", debugstr_getAbortCodeStr(0x06090011), "SDO_AC_SUB_INDEX_NOT_EXIST"},
        {"abort 0x06090012", debugstr_getAbortCodeStr(0x06090012), "INVALID"},
        {"emerg 0x8164", debugstr_getEmergErrCodeStr(0x8164), "E_DLL_CRC_TH "},
        {"emerg 0x8245", debugstr_getEmergErrCodeStr(0x8245), "E_DLL_LOSS_SOC_TH"},
        {"emerg 0x8427", debugstr_getEmergErrCodeStr(0x8427), "INVALID"},
    };
    // EXPECT_STREQ compares the characters of the two C strings, not their addresses.
    for (const LookupCase& c : cases)
        EXPECT_STREQ(c.actual, c.expected) << c.what;
}

// Counts every code from 0 to 0xFFF whose text is not INVALID. An entry added to or dropped from
// that range changes the count of 131; codes of 0x1000 and above are not looked at.
TEST(DebugStr, ErrorCodeTableHoldsExactly131Texts)
{
    int withText = 0;
    // The comparison yields a bool, which adds 1 for a code with a text and 0 for a miss.
    for (std::uint32_t code = 0; code < 0x1000; ++code)
        withText += std::string(debugstr_getRetValStr(code)) != "INVALID";
    EXPECT_EQ(withText, 131);
}

// The constants and the text tables are written separately; every named
// constant must find the text that carries its own name.
struct NamedCode
{
    // The constant's value, widened to 32 bits so that enum and integer constants share one field.
    std::uint32_t code;
    // The expected text, which by default is the constant's spelling in source.
    std::string name;
};
// #x turns the argument into a string of its own spelling, so NAMED(SDO_AC_OK) pairs the value of
// SDO_AC_OK with the text SDO_AC_OK.
#define NAMED(x) NamedCode{static_cast<std::uint32_t>(x), #x}

// Each abort-code constant must look up to its own name. A constant whose value reaches another
// entry, or no entry, fails.
TEST(DebugStr, AbortCodeConstantsMatchTheirTexts)
{
    const NamedCode codes[] = {
        NAMED(SDO_AC_OK), NAMED(SDO_AC_TIME_OUT), NAMED(SDO_AC_UNKNOWN_COMMAND_SPECIFIER),
        NAMED(SDO_AC_INVALID_BLOCK_SIZE), NAMED(SDO_AC_INVALID_SEQUENCE_NUMBER),
        NAMED(SDO_AC_OUT_OF_MEMORY), NAMED(SDO_AC_UNSUPPORTED_ACCESS),
        NAMED(SDO_AC_READ_TO_WRITE_ONLY_OBJ), NAMED(SDO_AC_WRITE_TO_READ_ONLY_OBJ),
        NAMED(SDO_AC_OBJECT_NOT_EXIST), NAMED(SDO_AC_OBJECT_NOT_MAPPABLE),
        NAMED(SDO_AC_PDO_LENGTH_EXCEEDED), NAMED(SDO_AC_GEN_PARAM_INCOMPATIBILITY),
        NAMED(SDO_AC_INVALID_HEARTBEAT_DEC), NAMED(SDO_AC_GEN_INTERNAL_INCOMPATIBILITY),
        NAMED(SDO_AC_ACCESS_FAILED_DUE_HW_ERROR), NAMED(SDO_AC_DATA_TYPE_LENGTH_NOT_MATCH),
        NAMED(SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH), NAMED(SDO_AC_DATA_TYPE_LENGTH_TOO_LOW),
        NAMED(SDO_AC_SUB_INDEX_NOT_EXIST), NAMED(SDO_AC_VALUE_RANGE_EXCEEDED),
        NAMED(SDO_AC_VALUE_RANGE_TOO_HIGH), NAMED(SDO_AC_VALUE_RANGE_TOO_LOW),
        NAMED(SDO_AC_MAX_VALUE_LESS_MIN_VALUE), NAMED(SDO_AC_GENERAL_ERROR),
        NAMED(SDO_AC_DATA_NOT_TRANSF_OR_STORED), NAMED(SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL),
        NAMED(SDO_AC_DATA_NOT_TRANSF_DUE_DEVICE_STATE), NAMED(SDO_AC_OBJECT_DICTIONARY_NOT_EXIST),
        NAMED(SDO_AC_CONFIG_DATA_EMPTY),
    };
    // Pins the list at 30 abort codes; the loop below then checks each one's text.
    EXPECT_EQ(std::size(codes), 30u);
    // The returned C string is compared with std::string through its operator==, which compares
    // contents.
    for (const NamedCode& c : codes)
        EXPECT_EQ(debugstr_getAbortCodeStr(c.code), c.name);
}

// The same rule applies to emergency error codes, which this look-up is handed as 16-bit values.
TEST(DebugStr, EmergencyCodeConstantsMatchTheirTexts)
{
    const NamedCode codes[] = {
        NAMED(E_NO_ERROR), NAMED(E_NMT_NO_IDENT_RES), NAMED(E_NMT_NO_STATUS_RES),
        NAMED(E_DLL_BAD_PHYS_MODE), NAMED(E_DLL_COLLISION), NAMED(E_DLL_COLLISION_TH),
        NAMED(E_DLL_LOSS_OF_LINK), NAMED(E_DLL_MAC_BUFFER), NAMED(E_DLL_ADDRESS_CONFLICT),
        NAMED(E_DLL_MULTIPLE_MN), NAMED(E_PDO_SHORT_RX), NAMED(E_PDO_MAP_VERS),
        NAMED(E_NMT_ASND_MTU_DIF), NAMED(E_NMT_ASND_MTU_LIM), NAMED(E_NMT_ASND_TX_LIM),
        NAMED(E_NMT_CYCLE_LEN), NAMED(E_DLL_CYCLE_EXCEED), NAMED(E_DLL_CYCLE_EXCEED_TH),
        NAMED(E_NMT_IDLE_LIM), NAMED(E_DLL_JITTER_TH), NAMED(E_DLL_LATE_PRES_TH),
        NAMED(E_NMT_PREQ_CN), NAMED(E_NMT_PREQ_LIM), NAMED(E_NMT_PRES_CN),
        NAMED(E_NMT_PRES_RX_LIM), NAMED(E_NMT_PRES_TX_LIM), NAMED(E_DLL_INVALID_FORMAT),
        NAMED(E_DLL_LOSS_PREQ_TH), NAMED(E_DLL_LOSS_PRES_TH), NAMED(E_DLL_LOSS_SOA_TH),
        NAMED(E_DLL_LOSS_SOC_TH), NAMED(E_NMT_BA1), NAMED(E_NMT_BA1_NO_MN_SUPPORT),
        NAMED(E_NMT_BPO1), NAMED(E_NMT_BPO1_GET_IDENT), NAMED(E_NMT_BPO1_DEVICE_TYPE),
        NAMED(E_NMT_BPO1_VENDOR_ID), NAMED(E_NMT_BPO1_PRODUCT_CODE),
        NAMED(E_NMT_BPO1_REVISION_NO), NAMED(E_NMT_BPO1_SERIAL_NO), NAMED(E_NMT_BPO1_CF_VERIFY),
        NAMED(E_NMT_BPO1_SW_UPDATE), NAMED(E_NMT_BPO2), NAMED(E_NMT_BRO), NAMED(E_NMT_WRONG_STATE),
        NamedCode{E_DLL_CRC_TH, "E_DLL_CRC_TH "},  // the one text with a trailing blank
    };
    // 46 counts the 45 NAMED entries plus the one written out with its trailing blank.
    EXPECT_EQ(std::size(codes), 46u);
    // Each code is narrowed to 16 bits before it is passed to the look-up.
    for (const NamedCode& c : codes)
        EXPECT_EQ(debugstr_getEmergErrCodeStr(static_cast<std::uint16_t>(c.code)), c.name);
}

// Unlike the abort and emergency lists, these three lists carry no length check; only the
// constants listed are compared.
TEST(DebugStr, EventTypeSinkAndSourceConstantsMatchTheirTexts)
{
    // 35 event types, each looked up by its own value and expected to give back its own name.
    const NamedCode types[] = {
        NAMED(EventTypeNmtEvent), NAMED(EventTypePdoRx), NAMED(EventTypePdoTx),
        NAMED(EventTypePdoSoa), NAMED(EventTypeSync), NAMED(EventTypeTimer),
        NAMED(EventTypeHeartbeat), NAMED(EventTypeHistoryEntry), NAMED(EventTypeDllkFlag1),
        NAMED(EventTypeDllkFillTx), NAMED(EventTypeDllkPresReady), NAMED(EventTypeError),
        NAMED(EventTypeNmtStateChange), NAMED(EventTypeDllError), NAMED(EventTypeAsndRx),
        NAMED(EventTypeDllkServFilter), NAMED(EventTypeDllkIdentity), NAMED(EventTypeDllkConfig),
        NAMED(EventTypeDllkIssueReq), NAMED(EventTypeDllkAddNode), NAMED(EventTypeDllkDelNode),
        NAMED(EventTypeDllkConfigNode), NAMED(EventTypeDllkStartReducedCycle),
        NAMED(EventTypeNmtMnuNmtCmdSent), NAMED(EventTypeApiUserDef),
        NAMED(EventTypeDllkCycleFinish), NAMED(EventTypePdokAlloc), NAMED(EventTypePdokConfig),
        NAMED(EventTypeNmtMnuNodeCmd), NAMED(EventTypeGw309AsciiReq),
        NAMED(EventTypeNmtMnuNodeAdded), NAMED(EventTypePdokSetupPdoBuf),
        NAMED(EventTypePdokControlSync), NAMED(EventTypeReleaseRxFrame), NAMED(EventTypeASndNotRx),
    };
    for (const NamedCode& c : types)
        EXPECT_EQ(debugstr_getEventTypeStr(c.code), c.name);

    // Sink values are not limited to one byte: the look-up cases find the text EventSinkNmtk at
    // 0x101.
    const NamedCode sinks[] = {
        NAMED(EventSinkSync), NAMED(EventSinkNmtk), NAMED(EventSinkDllk), NAMED(EventSinkDlluCal),
        NAMED(EventSinkDllkCal), NAMED(EventSinkPdok), NAMED(EventSinkNmtu), NAMED(EventSinkErrk),
        NAMED(EventSinkErru), NAMED(EventSinkSdoAsySeq), NAMED(EventSinkNmtMnu),
        NAMED(EventSinkPdokCal),
    };
    for (const NamedCode& c : sinks)
        EXPECT_EQ(debugstr_getEventSinkStr(c.code), c.name);

    // 23 sources. Other slots of the source table give numeric texts such as 0x09, as the look-up
    // cases show.
    const NamedCode sources[] = {
        NAMED(EventSourceDllk), NAMED(EventSourceNmtk), NAMED(EventSourceObdk),
        NAMED(EventSourcePdok), NAMED(EventSourceTimerk), NAMED(EventSourceEventk),
        NAMED(EventSourceSyncCb), NAMED(EventSourceErrk), NAMED(EventSourceDllu),
        NAMED(EventSourceNmtu), NAMED(EventSourceNmtCnu), NAMED(EventSourceNmtMnu),
        NAMED(EventSourceObdu), NAMED(EventSourceSdoUdp), NAMED(EventSourceSdoAsnd),
        NAMED(EventSourceSdoAsySeq), NAMED(EventSourceSdoCom), NAMED(EventSourceTimeru),
        NAMED(EventSourceCfgMau), NAMED(EventSourceEventu), NAMED(EventSourcePlkApi),
        NAMED(EventSourceGw309Ascii), NAMED(EventSourceErru),
    };
    for (const NamedCode& c : sources)
        EXPECT_EQ(debugstr_getEventSourceStr(c.code), c.name);
}

// NMT states, events and node commands carry a k prefix in their constant names but not in their
// texts. So k is prepended to each returned text before the comparison.
TEST(DebugStr, NmtStateAndEventConstantsMatchTheirTexts)
{
    // Enumerator names are "k" plus the text, except the British spelling of
    // the initialising state.
    const NamedCode states[] = {
        NAMED(kNmtGsOff), NAMED(kNmtGsResetApplication), NAMED(kNmtGsResetCommunication),
        NAMED(kNmtGsResetConfiguration), NAMED(kNmtCsNotActive), NAMED(kNmtCsPreOperational1),
        NAMED(kNmtCsStopped), NAMED(kNmtCsPreOperational2), NAMED(kNmtCsReadyToOperate),
        NAMED(kNmtCsOperational), NAMED(kNmtCsBasicEthernet), NAMED(kNmtMsNotActive),
        NAMED(kNmtMsPreOperational1), NAMED(kNmtMsPreOperational2), NAMED(kNmtMsReadyToOperate),
        NAMED(kNmtMsOperational), NAMED(kNmtMsBasicEthernet), NAMED(kNmtRmsNotActive),
        NamedCode{kNmtGsInitialising, "kNmtGsInitializing"},
    };
    for (const NamedCode& c : states)
        EXPECT_EQ("k" + std::string(debugstr_getNmtStateStr(static_cast<std::uint16_t>(c.code))), c.name);

    // 42 NMT events, ending with kNmtEventEnterRmsNotActive, whose text the look-up cases find at
    // 0x2F, just before INVALID at 0x30.
    const NamedCode events[] = {
        NAMED(kNmtEventNoEvent), NAMED(kNmtEventDllMePres), NAMED(kNmtEventDllMePresTimeout),
        NAMED(kNmtEventDllMeAsndTimeout), NAMED(kNmtEventDllMeSoaSent), NAMED(kNmtEventDllMeSocTrig),
        NAMED(kNmtEventDllMeSoaTrig), NAMED(kNmtEventDllCeSoc), NAMED(kNmtEventDllCePreq),
        NAMED(kNmtEventDllCePres), NAMED(kNmtEventDllCeSoa), NAMED(kNmtEventDllCeAInv),
        NAMED(kNmtEventDllCeAsnd), NAMED(kNmtEventDllCeFrameTimeout), NAMED(kNmtEventDllReAmni),
        NAMED(kNmtEventDllReSwitchOverTimeout), NAMED(kNmtEventSwReset), NAMED(kNmtEventResetNode),
        NAMED(kNmtEventResetCom), NAMED(kNmtEventResetConfig), NAMED(kNmtEventEnterPreOperational2),
        NAMED(kNmtEventEnableReadyToOperate), NAMED(kNmtEventStartNode), NAMED(kNmtEventStopNode),
        NAMED(kNmtEventGoToStandby), NAMED(kNmtEventGoToStandbyDelayed),
        NAMED(kNmtEventEnterResetApp), NAMED(kNmtEventEnterResetCom),
        NAMED(kNmtEventInternComError), NAMED(kNmtEventEnterResetConfig),
        NAMED(kNmtEventEnterCsNotActive), NAMED(kNmtEventEnterMsNotActive),
        NAMED(kNmtEventTimerBasicEthernet), NAMED(kNmtEventTimerMsPreOp1),
        NAMED(kNmtEventNmtCycleError), NAMED(kNmtEventTimerMsPreOp2),
        NAMED(kNmtEventAllMandatoryCNIdent), NAMED(kNmtEventEnterReadyToOperate),
        NAMED(kNmtEventEnterMsOperational), NAMED(kNmtEventSwitchOff),
        NAMED(kNmtEventCriticalError), NAMED(kNmtEventEnterRmsNotActive),
    };
    for (const NamedCode& c : events)
        EXPECT_EQ("k" + std::string(debugstr_getNmtEventStr(c.code)), c.name);

    // The eight commands listed give texts without k. The text for code 9 already begins with k,
    // so the prepend rule would not fit it, and codes 0 and 10 give INVALID.
    const NamedCode commands[] = {
        NAMED(kNmtNodeCommandBoot), NAMED(kNmtNodeCommandSwOk), NAMED(kNmtNodeCommandSwUpdated),
        NAMED(kNmtNodeCommandConfOk), NAMED(kNmtNodeCommandConfRestored),
        NAMED(kNmtNodeCommandConfReset), NAMED(kNmtNodeCommandConfErr), NAMED(kNmtNodeCommandStart),
    };
    for (const NamedCode& c : commands)
        EXPECT_EQ("k" + std::string(debugstr_getNmtNodeCommandTypeStr(c.code)), c.name);
}

} // namespace
