// The tables keep their texts as the stack has always printed them, odd
// spellings and trailing blanks included: logs and reports compare them.
#include "stack/common/debugstr.h"

#include <cstddef>

namespace
{

// Both look-ups return this for a code they do not hold, so every unknown code of every table
// prints the same text. Like every text here it is a string literal, valid for the whole run and
// not to be freed.
const char* const kInvalid = "INVALID";

// One entry of a table whose codes are sparse or out of order; findText searches such a table by
// code.
struct tCodeText
{
    std::uint32_t code;
    const char* text;
};

// Scans the table from its first entry and returns the text of the first entry whose code matches,
// so if a code were listed twice the earlier text would win. A miss walks the whole table, which
// is 131 compares for kRetValTexts, and yields kInvalid.
template <std::size_t N>
const char* findText(const tCodeText (&table)[N], std::uint32_t code)
{
    for (const tCodeText& entry : table)
    {
        if (entry.code == code)
            return entry.text;
    }
    return kInvalid;
}

// For tables whose position is the code: index 3 is the fourth text. The index is unsigned, so the
// single test index < N rejects every value past the end, 0xFFFFFFFF included.
template <std::size_t N>
const char* indexText(const char* const (&table)[N], std::uint32_t index)
{
    return index < N ? table[index] : kInvalid;
}

// Searched by code, so a gap such as 0x06 or 0x0F gives INVALID rather than a neighbour's text.
// Codes 0x21 and 0x3D share the text Out of memory, and 0xC2 repeats 0x3C's text; only the code
// tells them apart. Codes from 0x140 up are found only because debugstr_getRetValStr searches the
// unmasked 32-bit value.
const tCodeText kRetValTexts[] = {
    {0x00, "No error / function call successful"},
    {0x01, "The called instance does not exist"},
    {0x02, "Invalid instance parameter"},
    {0x03, "Xxx_addInstance was called but no free instance is available"},
    {0x04, "Wrong signature while writing to object 0x1010 or 0x1011"},
    {0x05, "Operation not allowed in this situation"},
    {0x07, "Invalid NodeId was specified"},
    {0x08, "Resource could not be created (Windows, PxROS, ...)"},
    {0x09, "Stack is shutting down"},
    {0x0A, "Reject the subsequent command"},
    {0x0B, "Retry this command"},
    {0x0C, "Invalid event was posted to process function"},
    {0x0D, "General error"},
    {0x0E, "Features of user and kernel stack are mismatched"},
    {0x11, "No free Tx descriptor available"},
    {0x12, "Invalid cycle length (e.g. 0)"},
    {0x13, "Initialization error"},
    {0x14, "No free entry in internal buffer table for Tx frames"},
    {0x15, "Specified Tx buffer does not exist"},
    {0x16, "Specified Rx buffer is invalid"},
    {0x1C, "Invalid parameter in function call"},
    {0x1D, "Next Tx buffer list is not empty, i.e. still in use"},
    {0x1E, "Current Tx buffer list is empty, i.e. DLL didn't provide one"},
    {0x1F, "Current Tx buffer list has not been finished yet, but new cycle has started"},
    {0x21, "Out of memory"},
    {0x22, "Illegal handle for a TxFrame was passed"},
    {0x23, "Handler for non-POWERLINK frames had already been registered before"},
    {0x24, "Buffer for SyncRequests is full"},
    {0x25, "Transmit buffer for asynchronous frames is empty"},
    {0x26, "Transmit buffer for asynchronous frames is full"},
    {0x27, "MN: Too less space in the internal node info structure"},
    {0x28, "Invalid parameters passed to function"},
    {0x29, "Invalid AsndServiceId specified"},
    {0x2A, "An answer could not be judged: the tester read the wire too late (the tester's fault, not the node's)"},
    {0x2E, "TxBuffer (e.g. for PReq) is not ready yet"},
    {0x2F, "TxFrame (e.g. for PReq) is invalid or does not exist"},
    {0x30, "Unknown OD part"},
    {0x31, "Object index does not exist in the OD"},
    {0x32, "Subindex does not exist in the object index"},
    {0x33, "Read access to a write-only object"},
    {0x34, "Write access to a read-only object"},
    {0x35, "Access not allowed"},
    {0x36, "Object type not defined or unknown"},
    {0x37, "Object does not contain VarEntry structure"},
    {0x38, "Value to write to the object is too low"},
    {0x39, "Value to write to the object is too high"},
    {0x3A, "Value to write is too long or too short"},
    {0x3B, "File I/O error occurred and errno is set"},
    {0x3C, "Device configuration file (CDC) is not valid"},
    {0x3D, "Out of memory"},
    {0x3E, "No configuration data present (CDC is empty)"},
    {0x40, "Unknown NMT command"},
    {0x41, "Pointer to the frame is not valid"},
    {0x42, "Invalid event sent to NMT module"},
    {0x43, "Unknown state in NMT state machine"},
    {0x44, "Invalid parameters specified"},
    {0x45, "SyncReq could not be issued"},
    {0x50, "Missing callback-function pointer during init of module"},
    {0x51, "Error during init of socket"},
    {0x52, "Error during usage of socket"},
    {0x53, "Error during start of listen thread"},
    {0x54, "No free connection handle for UDP"},
    {0x55, "Error during sending the frame"},
    {0x56, "The connection handle is invalid"},
    {0x60, "No callback-function assigned"},
    {0x61, "No free handle for connection"},
    {0x62, "Invalid handle in SDO sequence layer"},
    {0x63, "Unsupported protocol selected"},
    {0x64, "No free history entry"},
    {0x65, "The size of the frames is not correct"},
    {0x66, "Indicates that the history buffer is full and an ACK request is needed"},
    {0x67, "Frame not valid"},
    {0x68, "Connection is busy -> retry later"},
    {0x69, "Invalid event received"},
    {0x70, "Unsupported Protocol selected"},
    {0x71, "No free handle for connection"},
    {0x72, "Invalid SDO service type specified"},
    {0x73, "Handle invalid"},
    {0x74, "The passed frame type is invalid for sending"},
    {0x75, "Internal error: command layer handle is not responsible for this event from sequence layer"},
    {0x76, "Handle to same node already exists"},
    {0x77, "Transfer via this handle is already running"},
    {0x78, "Invalid parameters passed to function"},
    {0x80, "Unknown sink for event"},
    {0x81, "Error during posting the event"},
    {0x82, "Error during reading the event from queue"},
    {0x83, "Event arg has wrong size"},
    {0x90, "Invalid handle for timer"},
    {0x91, "No timer was created because of an error"},
    {0x92, "Process thread could not be created"},
    {0xA0, "Node id is invalid"},
    {0xA1, "No free handle for connection"},
    {0xA2, "Handle for connection is invalid"},
    {0xB0, "Selected PDO does not exist"},
    {0xB1, "Length of PDO mapping exceeds the current payload limit"},
    {0xB2, "Configured PDO granularity is not equal to supported granularity"},
    {0xB3, "Error during initialization of PDO module"},
    {0xB7, "PDO configuration cannot be changed while it is enabled"},
    {0xB8, "Invalid PDO mapping"},
    {0xB9, "The referenced object in a PDO mapping does not exist"},
    {0xBA, "The referenced object in a PDO mapping is not mappable"},
    {0xBC, "Bit size of object mapping is larger than the object size"},
    {0xBD, "Too many TPDOs are existing (only one TPDO is allowed on a CN)"},
    {0xBE, "Invalid object index used for PDO mapping or communication parameter"},
    {0xBF, "Too many PDOs are existing"},
    {0xC0, "Error in configuration manager"},
    {0xC1, "Error in configuration manager due to an SDO timeout"},
    {0xC2, "Device configuration file (CDC) is not valid"},
    {0xC3, "Unsupported DCF format"},
    {0xC4, "Configuration finished with errors"},
    {0xC5, "No free configuration entry"},
    {0xC6, "No configuration data present"},
    {0xC7, "Unsupported datatype found in DCF -> this entry was not configured"},
    {0xD0, "HW error while accessing non-volatile memory"},
    {0xD1, "Non-volatile memory is in invalid state (nothing saved)"},
    {0xD2, "Data count is less than the expected size"},
    {0xD3, "Data stored in the archive is obsolete"},
    {0x140, "The stack performs a task in the background and informs the application (or vice-versa) when it is finished"},
    {0x142, "Invalid parameters were passed to a function (e.g. invalid node id)"},
    {0x143, "No function pointer for ObdInitRam supplied"},
    {0x144, "The SDO channel to this node is internally used by the stack (e.g. the CFM) and currently not available for the application."},
    {0x145, "Process image is already allocated"},
    {0x146, "Process image: out of memory"},
    {0x147, "Process image: variable linking or copy job exceeds the size of the PI"},
    {0x148, "Process image is not allocated"},
    {0x149, "Process image: job queue is full"},
    {0x14A, "Process image: job queue is empty"},
    {0x14B, "Process image: invalid job size"},
    {0x14C, "Process image: pointer to application's process image is invalid"},
    {0x14D, "Process image: non-blocking copy jobs are not supported on this target"},
    {0x14E, "API called but stack is not initialized/running"},
};

// Not in numeric order: 0x011E follows 0x01FD, and 0x021E follows 0x02FD. findText does not need
// order. 0xFFFF has its own entry, so it prints Invalid NMT State, while any other unlisted value
// prints INVALID.
const tCodeText kNmtStateTexts[] = {
    {0x0000, "NmtGsOff"},
    {0x0019, "NmtGsInitializing"},
    {0x0029, "NmtGsResetApplication"},
    {0x0039, "NmtGsResetCommunication"},
    {0x0079, "NmtGsResetConfiguration"},
    {0x011C, "NmtCsNotActive"},
    {0x011D, "NmtCsPreOperational1"},
    {0x014D, "NmtCsStopped"},
    {0x015D, "NmtCsPreOperational2"},
    {0x016D, "NmtCsReadyToOperate"},
    {0x01FD, "NmtCsOperational"},
    {0x011E, "NmtCsBasicEthernet"},
    {0x021C, "NmtMsNotActive"},
    {0x021D, "NmtMsPreOperational1"},
    {0x025D, "NmtMsPreOperational2"},
    {0x026D, "NmtMsReadyToOperate"},
    {0x02FD, "NmtMsOperational"},
    {0x021E, "NmtMsBasicEthernet"},
    {0x031C, "NmtRmsNotActive"},
    {0xFFFF, "Invalid NMT State"},
};

// Indexed by event number from 0x00 to 0x2F; the trailing comments mark positions 0x0A, 0x10, 0x20
// and 0x2F. The unused numbers 0x1A to 0x1F hold their own number as text so that later events
// keep their positions. Inserting or removing a line shifts every text after it, and the count
// check below catches that only when the total changes.
const char* const kNmtEventTexts[] = {
    "NmtEventNoEvent",                  // 0x00
    "NmtEventDllMePres",
    "NmtEventDllMePresTimeout",
    "NmtEventDllMeAsndTimeout",
    "NmtEventDllMeSoaSent",
    "NmtEventDllMeSocTrig",
    "NmtEventDllMeSoaTrig",
    "NmtEventDllCeSoc",
    "NmtEventDllCePreq",
    "NmtEventDllCePres",
    "NmtEventDllCeSoa",                 // 0x0A
    "NmtEventDllCeAInv",
    "NmtEventDllCeAsnd",
    "NmtEventDllCeFrameTimeout",
    "NmtEventDllReAmni",
    "NmtEventDllReSwitchOverTimeout",
    "NmtEventSwReset",                  // 0x10
    "NmtEventResetNode",
    "NmtEventResetCom",
    "NmtEventResetConfig",
    "NmtEventEnterPreOperational2",
    "NmtEventEnableReadyToOperate",
    "NmtEventStartNode",
    "NmtEventStopNode",
    "NmtEventGoToStandby",
    "NmtEventGoToStandbyDelayed",
    "0x1A",
    "0x1B",
    "0x1C",
    "0x1D",
    "0x1E",
    "0x1F",
    "NmtEventEnterResetApp",            // 0x20
    "NmtEventEnterResetCom",
    "NmtEventInternComError",
    "NmtEventEnterResetConfig",
    "NmtEventEnterCsNotActive",
    "NmtEventEnterMsNotActive",
    "NmtEventTimerBasicEthernet",
    "NmtEventTimerMsPreOp1",
    "NmtEventNmtCycleError",
    "NmtEventTimerMsPreOp2",
    "NmtEventAllMandatoryCNIdent",
    "NmtEventEnterReadyToOperate",
    "NmtEventEnterMsOperational",
    "NmtEventSwitchOff",
    "NmtEventCriticalError",
    "NmtEventEnterRmsNotActive",        // 0x2F
};

// Indexed by event type from 0 to 40. Entry 0 and the unused 27 to 31 print their own number, and
// the trailing comments mark every tenth position.
const char* const kEventTypeTexts[] = {
    "0",                                // 0
    "EventTypeNmtEvent",
    "EventTypePdoRx",
    "EventTypePdoTx",
    "EventTypePdoSoa",
    "EventTypeSync",
    "EventTypeTimer",
    "EventTypeHeartbeat",
    "EventTypeHistoryEntry",
    "EventTypeDllkFlag1",
    "EventTypeDllkFillTx",              // 10
    "EventTypeDllkPresReady",
    "EventTypeError",
    "EventTypeNmtStateChange",
    "EventTypeDllError",
    "EventTypeAsndRx",
    "EventTypeDllkServFilter",
    "EventTypeDllkIdentity",
    "EventTypeDllkConfig",
    "EventTypeDllkIssueReq",
    "EventTypeDllkAddNode",             // 20
    "EventTypeDllkDelNode",
    "EventTypeDllkConfigNode",
    "EventTypeDllkStartReducedCycle",
    "EventTypeNmtMnuNmtCmdSent",
    "EventTypeApiUserDef",
    "EventTypeDllkCycleFinish",
    "0x1B",
    "0x1C",
    "0x1D",
    "0x1E",                             // 30
    "0x1F",
    "EventTypePdokAlloc",
    "EventTypePdokConfig",
    "EventTypeNmtMnuNodeCmd",
    "EventTypeGw309AsciiReq",
    "EventTypeNmtMnuNodeAdded",
    "EventTypePdokSetupPdoBuf",
    "EventTypePdokControlSync",
    "EventTypeReleaseRxFrame",
    "EventTypeASndNotRx",               // 40
};

// Older than the present sink numbering, hence the odd entries 11, 13 and 14.
const char* const kEventSinkTexts[] = {
    "EventSinkSync",                    // 0
    "EventSinkNmtk",
    "EventSinkDllk",
    "EventSinkDlluCal",
    "EventSinkDllkCal",
    "EventSinkPdok",
    "EventSinkNmtu",
    "EventSinkErrk",
    "EventSinkErru",
    "EventSinkSdoAsySeq",
    "EventSinkNmtMnu",                  // 10
    "0x0b",
    "EventSinkPdokCal",
    "EventSinkGw309Ascii",
    "EventSinkApi",                     // 14
};

// Indexed by source from 0 to 31. Positions 0, 9 to 15 and 29 are placeholders that print their
// own number, in lower-case hex as the sink table's placeholder does.
const char* const kEventSourceTexts[] = {
    "0",                                // 0
    "EventSourceDllk",
    "EventSourceNmtk",
    "EventSourceObdk",
    "EventSourcePdok",
    "EventSourceTimerk",
    "EventSourceEventk",
    "EventSourceSyncCb",
    "EventSourceErrk",
    "0x09",
    "0x0a",                             // 10
    "0x0b",
    "0x0c",
    "0x0d",
    "0x0e",
    "0x0f",
    "EventSourceDllu",
    "EventSourceNmtu",
    "EventSourceNmtCnu",
    "EventSourceNmtMnu",
    "EventSourceObdu",                  // 20
    "EventSourceSdoUdp",
    "EventSourceSdoAsnd",
    "EventSourceSdoAsySeq",
    "EventSourceSdoCom",
    "EventSourceTimeru",
    "EventSourceCfgMau",
    "EventSourceEventu",
    "EventSourcePlkApi",
    "0x1d",
    "EventSourceGw309Ascii",            // 30
    "EventSourceErru",
};

// The codes are sparse, so this table is searched. Code 0x00 is a real entry here and prints User
// defined, while a gap such as 0x11 prints INVALID.
const tCodeText kApiEventTexts[] = {
    {0x00, "User defined"},
    {0x10, "NMT state change"},
    {0x12, "CRITICAL error -> stack halted"},
    {0x13, "Warning"},
    {0x14, "History entry"},
    {0x20, "Node event"},
    {0x21, "Boot event"},
    {0x62, "SDO event"},
    {0x69, "OBD access"},
    {0x71, "CFM progress"},
    {0x72, "CFM result"},
    {0x73, "Received ASnd"},
    {0x74, "PDO change"},
};

// Indexed from 0: node event 0 is Found and 9 is Configuration done. Values of 10 and above print
// INVALID.
const char* const kNodeEventTexts[] = {
    "Found",
    "Update software",
    "Check configuration",
    "Update configuration",
    "Verify configuration",
    "Ready to start",
    "NMT state",
    "NMT error",
    "AMNI frame was received",
    "Configuration done",
};

// Indexed from 0 to 5. Boot event 5 prints the word Error, while 6 and above print INVALID.
const char* const kBootEventTexts[] = {
    "Boot step 1 finished",
    "Boot step 2 finished",
    "EnableReadyToOp",
    "CheckComFinish",
    "Operational",
    "Error",
};

// Codes start at 1, so the table is searched rather than indexed, and command 0 prints INVALID
// without needing a placeholder. The last text carries a k prefix that the others lack.
const tCodeText kNodeCommandTexts[] = {
    {1, "NmtNodeCommandBoot"},
    {2, "NmtNodeCommandSwOk"},
    {3, "NmtNodeCommandSwUpdated"},
    {4, "NmtNodeCommandConfOk"},
    {5, "NmtNodeCommandConfRestored"},
    {6, "NmtNodeCommandConfReset"},
    {7, "NmtNodeCommandConfErr"},
    {8, "NmtNodeCommandStart"},
    {9, "kNmtNodeCommandSwErr"},
};

// Indexed from 0 to 5; state 0 prints NotActive.
const char* const kSdoComConStateTexts[] = {
    "NotActive",
    "Running",
    "TxAborted",
    "RxAborted",
    "Finished",
    "LowerLayerAbort",
};

// Searched by the full 32-bit code. Zero sits last, so SDO_AC_OK is found only after every other
// code has been compared; the codes are distinct, so its position changes only the cost. A code
// absent here, such as 0x05040004, prints INVALID.
const tCodeText kAbortCodeTexts[] = {
    {0x05040000, "SDO_AC_TIME_OUT"},
    {0x05040001, "SDO_AC_UNKNOWN_COMMAND_SPECIFIER"},
    {0x05040002, "SDO_AC_INVALID_BLOCK_SIZE"},
    {0x05040003, "SDO_AC_INVALID_SEQUENCE_NUMBER"},
    {0x05040005, "SDO_AC_OUT_OF_MEMORY"},
    {0x06010000, "SDO_AC_UNSUPPORTED_ACCESS"},
    {0x06010001, "SDO_AC_READ_TO_WRITE_ONLY_OBJ"},
    {0x06010002, "SDO_AC_WRITE_TO_READ_ONLY_OBJ"},
    {0x06020000, "SDO_AC_OBJECT_NOT_EXIST"},
    {0x06040041, "SDO_AC_OBJECT_NOT_MAPPABLE"},
    {0x06040042, "SDO_AC_PDO_LENGTH_EXCEEDED"},
    {0x06040043, "SDO_AC_GEN_PARAM_INCOMPATIBILITY"},
    {0x06040044, "SDO_AC_INVALID_HEARTBEAT_DEC"},
    {0x06040047, "SDO_AC_GEN_INTERNAL_INCOMPATIBILITY"},
    {0x06060000, "SDO_AC_ACCESS_FAILED_DUE_HW_ERROR"},
    {0x06070010, "SDO_AC_DATA_TYPE_LENGTH_NOT_MATCH"},
    {0x06070012, "SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH"},
    {0x06070013, "SDO_AC_DATA_TYPE_LENGTH_TOO_LOW"},
    {0x06090011, "SDO_AC_SUB_INDEX_NOT_EXIST"},
    {0x06090030, "SDO_AC_VALUE_RANGE_EXCEEDED"},
    {0x06090031, "SDO_AC_VALUE_RANGE_TOO_HIGH"},
    {0x06090032, "SDO_AC_VALUE_RANGE_TOO_LOW"},
    {0x06090036, "SDO_AC_MAX_VALUE_LESS_MIN_VALUE"},
    {0x08000000, "SDO_AC_GENERAL_ERROR"},
    {0x08000020, "SDO_AC_DATA_NOT_TRANSF_OR_STORED"},
    {0x08000021, "SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL"},
    {0x08000022, "SDO_AC_DATA_NOT_TRANSF_DUE_DEVICE_STATE"},
    {0x08000023, "SDO_AC_OBJECT_DICTIONARY_NOT_EXIST"},
    {0x08000024, "SDO_AC_CONFIG_DATA_EMPTY"},
    {0, "SDO_AC_OK"},
};

// Searched by 16-bit code: 0x0000 prints E_NO_ERROR, and an unlisted code such as 0x8167 prints
// INVALID.
const tCodeText kEmergErrCodeTexts[] = {
    {0x0000, "E_NO_ERROR"},
    {0xF001, "E_NMT_NO_IDENT_RES"},
    {0xF002, "E_NMT_NO_STATUS_RES"},
    {0x8161, "E_DLL_BAD_PHYS_MODE"},
    {0x8162, "E_DLL_COLLISION"},
    {0x8163, "E_DLL_COLLISION_TH"},
    {0x8164, "E_DLL_CRC_TH "},
    {0x8165, "E_DLL_LOSS_OF_LINK"},
    {0x8166, "E_DLL_MAC_BUFFER"},
    {0x8201, "E_DLL_ADDRESS_CONFLICT"},
    {0x8202, "E_DLL_MULTIPLE_MN"},
    {0x8210, "E_PDO_SHORT_RX"},
    {0x8211, "E_PDO_MAP_VERS"},
    {0x8212, "E_NMT_ASND_MTU_DIF"},
    {0x8213, "E_NMT_ASND_MTU_LIM"},
    {0x8214, "E_NMT_ASND_TX_LIM"},
    {0x8231, "E_NMT_CYCLE_LEN"},
    {0x8232, "E_DLL_CYCLE_EXCEED"},
    {0x8233, "E_DLL_CYCLE_EXCEED_TH"},
    {0x8234, "E_NMT_IDLE_LIM"},
    {0x8235, "E_DLL_JITTER_TH"},
    {0x8236, "E_DLL_LATE_PRES_TH"},
    {0x8237, "E_NMT_PREQ_CN"},
    {0x8238, "E_NMT_PREQ_LIM"},
    {0x8239, "E_NMT_PRES_CN"},
    {0x823A, "E_NMT_PRES_RX_LIM"},
    {0x823B, "E_NMT_PRES_TX_LIM"},
    {0x8241, "E_DLL_INVALID_FORMAT"},
    {0x8242, "E_DLL_LOSS_PREQ_TH"},
    {0x8243, "E_DLL_LOSS_PRES_TH"},
    {0x8244, "E_DLL_LOSS_SOA_TH"},
    {0x8245, "E_DLL_LOSS_SOC_TH"},
    {0x8410, "E_NMT_BA1"},
    {0x8411, "E_NMT_BA1_NO_MN_SUPPORT"},
    {0x8420, "E_NMT_BPO1"},
    {0x8421, "E_NMT_BPO1_GET_IDENT"},
    {0x8422, "E_NMT_BPO1_DEVICE_TYPE"},
    {0x8423, "E_NMT_BPO1_VENDOR_ID"},
    {0x8424, "E_NMT_BPO1_PRODUCT_CODE"},
    {0x8425, "E_NMT_BPO1_REVISION_NO"},
    {0x8426, "E_NMT_BPO1_SERIAL_NO"},
    {0x8428, "E_NMT_BPO1_CF_VERIFY"},
    {0x842B, "E_NMT_BPO1_SW_UPDATE"},
    {0x8430, "E_NMT_BPO2"},
    {0x8440, "E_NMT_BRO"},
    {0x8480, "E_NMT_WRONG_STATE"},
};

// Each count check fails the build when an entry is added or removed without updating its number.
// A swap, or an edit that keeps the count, still passes.
static_assert(sizeof(kRetValTexts) / sizeof(kRetValTexts[0]) == 131, "131 error texts");
// Nineteen named states plus 0xFFFF, which has a text of its own.
static_assert(sizeof(kNmtStateTexts) / sizeof(kNmtStateTexts[0]) == 20, "19 states and invalid");
// For an indexed table the count is the highest index plus one, so 0x30 entries end at event 0x2F.
static_assert(sizeof(kNmtEventTexts) / sizeof(kNmtEventTexts[0]) == 0x30, "NMT events 0x00-0x2F");
// Forty-one entries cover types 0 to 40, so adding type 41 means raising this number too.
static_assert(sizeof(kEventTypeTexts) / sizeof(kEventTypeTexts[0]) == 41, "event types 0-40");
// Fifteen sink positions, 0 to 14, where 11 is a placeholder.
static_assert(sizeof(kEventSinkTexts) / sizeof(kEventSinkTexts[0]) == 15, "sinks 0-14");
// Thirty-two source positions, 0 to 31.
static_assert(sizeof(kEventSourceTexts) / sizeof(kEventSourceTexts[0]) == 32, "sources 0-31");
// The searched tables have no positions to keep aligned, so their checks guard only the count.
static_assert(sizeof(kAbortCodeTexts) / sizeof(kAbortCodeTexts[0]) == 30, "30 abort codes");
static_assert(sizeof(kEmergErrCodeTexts) / sizeof(kEmergErrCodeTexts[0]) == 46, "46 error codes");

} // namespace

extern "C" {

// Searches the whole 32-bit value without masking, so codes above 0xFF such as 0x140 are found,
// while 0x06 falls in a gap and gives INVALID.
const char* debugstr_getRetValStr(std::uint32_t error)
{
    return findText(kRetValTexts, error);
}

// The 16-bit state widens to the table's 32-bit codes, so 0xFFFF matches its own entry.
const char* debugstr_getNmtStateStr(std::uint16_t nmtState)
{
    return findText(kNmtStateTexts, nmtState);
}

// Only the low byte picks the text. 0x0110 masks to 0x10 and prints NmtEventSwReset, while any low
// byte of 0x30 or more prints INVALID, whatever the upper bytes hold.
const char* debugstr_getNmtEventStr(std::uint32_t nmtEvent)
{
    return indexText(kNmtEventTexts, nmtEvent & 0xFFu);
}

// Masked the same way: 0x105 becomes 5, which is EventTypeSync. Low bytes 41 to 255 print INVALID.
const char* debugstr_getEventTypeStr(std::uint32_t eventType)
{
    return indexText(kEventTypeTexts, eventType & 0xFFu);
}

// Low byte 11 prints 0x0b, and low bytes 15 to 255 print INVALID.
const char* debugstr_getEventSinkStr(std::uint32_t eventSink)
{
    return indexText(kEventSinkTexts, eventSink & 0xFFu);
}

// 0x114 masks to 0x14, which is index 20 and prints EventSourceObdu. Low bytes from 32 up print
// INVALID.
const char* debugstr_getEventSourceStr(std::uint32_t eventSource)
{
    return indexText(kEventSourceTexts, eventSource & 0xFFu);
}

// Not masked: the full value must equal a listed code, so 0x110 prints INVALID even though its low
// byte is 0x10.
const char* debugstr_getApiEventStr(std::uint32_t apiEvent)
{
    return findText(kApiEventTexts, apiEvent);
}

// Not masked either: any value from 10 up, 0x100 included, prints INVALID.
const char* debugstr_getNmtNodeEventTypeStr(std::uint32_t nodeEvent)
{
    return indexText(kNodeEventTexts, nodeEvent);
}

const char* debugstr_getNmtBootEventTypeStr(std::uint32_t bootEvent)
{
    return indexText(kBootEventTexts, bootEvent);
}

// Command 0 and anything above 9 print INVALID.
const char* debugstr_getNmtNodeCommandTypeStr(std::uint32_t nodeCommand)
{
    return findText(kNodeCommandTexts, nodeCommand);
}

// Values of 6 and above print INVALID.
const char* debugstr_getSdoComConStateStr(std::uint32_t sdoComConState)
{
    return indexText(kSdoComConStateTexts, sdoComConState);
}

// A code of 0 prints SDO_AC_OK, found as the table's last entry.
const char* debugstr_getAbortCodeStr(std::uint32_t abortCode)
{
    return findText(kAbortCodeTexts, abortCode);
}

// The 16-bit code widens for the compare; 0x8164 returns E_DLL_CRC_TH with its trailing blank.
const char* debugstr_getEmergErrCodeStr(std::uint16_t emergErrCode)
{
    return findText(kEmergErrCodeTexts, emergErrCode);
}

} // extern "C"
