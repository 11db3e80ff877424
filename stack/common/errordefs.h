// Error codes of the stack and the POWERLINK error (emergency) codes.
//
// Every stack function returns a 32-bit error code; 0 is success. The codes
// are grouped by module in ranges of 16 (driver 0x1x, DLL 0x2x, OD 0x3x ...).
// Codes are plain 32-bit numbers so that callers may return or compare a code
// by number where no name is given. debugstr_getRetValStr() gives the text.
#pragma once

#include <cstdint>

typedef std::uint32_t tPlkError;

// Unnamed enum whose underlying type is tPlkError, so its names convert to tPlkError without casts
// and no separate enum type exists. A switch on a result therefore sees plain integers, and an
// unnamed number falls through to its default branch. Below 0x100 the module is the value shifted
// right by four; for example 0x3A >> 4 is 3, the object dictionary.
enum : tPlkError
{
    // general
    kErrorOk                        = 0x00,
    // Codes 0x01 to 0x0E have high nibble 0, so they belong to no single module; a caller cannot
    // tell from them alone which module raised the error.
    kErrorIllegalInstance           = 0x01,
    kErrorInvalidInstanceParam      = 0x02,
    kErrorNoFreeInstance            = 0x03,
    kErrorWrongSignature            = 0x04,
    kErrorInvalidOperation          = 0x05,
    kErrorInvalidNodeId             = 0x07,
    kErrorNoResource                = 0x08,
    kErrorShutdown                  = 0x09,
    kErrorReject                    = 0x0A,
    kErrorRetry                     = 0x0B,
    kErrorInvalidEvent              = 0x0C,
    kErrorGeneralError              = 0x0D,
    kErrorFeatureMismatch           = 0x0E,

    // Ethernet driver and cyclic transmission
    kErrorEdrvNoFreeTxDesc          = 0x11,
    // The driver group also covers cyclic transmission, so a code in 0x11 to 0x1F does not say
    // which of the two raised it. For example, 0x12 >> 4 is 1 for both.
    kErrorEdrvInvalidCycleLen       = 0x12,
    kErrorEdrvInit                  = 0x13,
    kErrorEdrvNoFreeBufEntry        = 0x14,
    kErrorEdrvBufNotExisting        = 0x15,
    kErrorEdrvInvalidRxBuf          = 0x16,
    kErrorEdrvInvalidParam          = 0x1C,
    kErrorEdrvNextTxListNotEmpty    = 0x1D,
    kErrorEdrvCurTxListEmpty        = 0x1E,
    kErrorEdrvTxListNotFinishedYet  = 0x1F,

    // data link layer
    kErrorDllOutOfMemory            = 0x21,
    // The DLL names start at 0x21 and 0x20 names nothing. A test for any DLL code should therefore
    // check that value >> 4 is 2, not that the value is at least a given name.
    kErrorDllIllegalHdl             = 0x22,
    kErrorDllCbAsyncRegistered      = 0x23,
    kErrorDllAsyncSyncReqFull       = 0x24,
    kErrorDllAsyncTxBufferEmpty     = 0x25,
    kErrorDllAsyncTxBufferFull      = 0x26,
    kErrorDllNoNodeInfo             = 0x27,
    kErrorDllInvalidParam           = 0x28,
    kErrorDllInvalidAsndServiceId   = 0x29,
    kErrorDllAnswerNotJudged        = 0x2A,   // warning: the tester read the wire too late
    kErrorDllTxBufNotReady          = 0x2E,
    kErrorDllTxFrameInvalid         = 0x2F,

    // object dictionary
    kErrorObdIllegalPart            = 0x30,
    kErrorObdIndexNotExist          = 0x31,
    kErrorObdSubindexNotExist       = 0x32,
    kErrorObdReadViolation          = 0x33,
    kErrorObdWriteViolation         = 0x34,
    kErrorObdAccessViolation        = 0x35,
    kErrorObdUnknownObjectType      = 0x36,
    kErrorObdVarEntryNotExist       = 0x37,
    kErrorObdValueTooLow            = 0x38,
    kErrorObdValueTooHigh           = 0x39,
    kErrorObdValueLengthError       = 0x3A,
    kErrorObdErrnoSet               = 0x3B,
    // This is distinct from kErrorCfmInvalidDcf (0xC2), so a check for a bad DCF must compare
    // against the code of the module that reported it.
    kErrorObdInvalidDcf             = 0x3C,
    kErrorObdOutOfMemory            = 0x3D,
    // This has the same meaning as kErrorCfmNoConfigData (0xC6) but a different number; comparing
    // a configuration-manager result against this name never matches.
    kErrorObdNoConfigData           = 0x3E,

    // NMT
    kErrorNmtUnknownCommand         = 0x40,
    kErrorNmtInvalidFramePointer    = 0x41,
    kErrorNmtInvalidEvent           = 0x42,
    kErrorNmtInvalidState           = 0x43,
    kErrorNmtInvalidParam           = 0x44,
    kErrorNmtSyncReqRejected        = 0x45,

    // SDO over UDP
    kErrorSdoUdpMissCb              = 0x50,
    kErrorSdoUdpNoSocket            = 0x51,
    kErrorSdoUdpSocketError         = 0x52,
    kErrorSdoUdpThreadError         = 0x53,
    kErrorSdoUdpNoFreeHandle        = 0x54,
    kErrorSdoUdpSendError           = 0x55,
    kErrorSdoUdpInvalidHdl          = 0x56,

    // SDO sequence layer
    kErrorSdoSeqMissCb              = 0x60,
    kErrorSdoSeqNoFreeHandle        = 0x61,
    kErrorSdoSeqInvalidHdl          = 0x62,
    kErrorSdoSeqUnsupportedProt     = 0x63,
    kErrorSdoSeqNoFreeHistory       = 0x64,
    kErrorSdoSeqFrameSizeError      = 0x65,
    kErrorSdoSeqRequestAckNeeded    = 0x66,
    kErrorSdoSeqInvalidFrame        = 0x67,
    kErrorSdoSeqConnectionBusy      = 0x68,
    kErrorSdoSeqInvalidEvent        = 0x69,

    // SDO command layer
    kErrorSdoComUnsupportedProt     = 0x70,
    kErrorSdoComNoFreeHandle        = 0x71,
    kErrorSdoComInvalidServiceType  = 0x72,
    kErrorSdoComInvalidHandle       = 0x73,
    kErrorSdoComInvalidSendType     = 0x74,
    kErrorSdoComNotResponsible      = 0x75,
    kErrorSdoComHandleExists        = 0x76,
    kErrorSdoComHandleBusy          = 0x77,
    kErrorSdoComInvalidParam        = 0x78,

    // events
    kErrorEventUnknownSink          = 0x80,
    kErrorEventPostError            = 0x81,
    kErrorEventReadError            = 0x82,
    kErrorEventWrongSize            = 0x83,

    // timers
    kErrorTimerInvalidHandle        = 0x90,
    kErrorTimerNoTimerCreated       = 0x91,
    kErrorTimerThreadError          = 0x92,

    // SDO over ASnd
    kErrorSdoAsndInvalidNodeId      = 0xA0,
    kErrorSdoAsndNoFreeHandle       = 0xA1,
    kErrorSdoAsndInvalidHandle      = 0xA2,

    // PDO
    kErrorPdoNotExist               = 0xB0,
    kErrorPdoLengthExceeded         = 0xB1,
    kErrorPdoGranularityMismatch    = 0xB2,
    kErrorPdoInitError              = 0xB3,
    kErrorPdoConfWhileEnabled       = 0xB7,
    kErrorPdoErrorMapp              = 0xB8,
    kErrorPdoVarNotFound            = 0xB9,
    kErrorPdoVarNotMappable         = 0xBA,
    kErrorPdoSizeMismatch           = 0xBC,
    kErrorPdoTooManyTxPdos          = 0xBD,
    kErrorPdoInvalidObjIndex        = 0xBE,
    kErrorPdoTooManyPdos            = 0xBF,

    // configuration manager
    kErrorCfmConfigError            = 0xC0,
    kErrorCfmSdocTimeOutError       = 0xC1,
    kErrorCfmInvalidDcf             = 0xC2,
    kErrorCfmUnsupportedDcf         = 0xC3,
    kErrorCfmConfigWithErrors       = 0xC4,
    kErrorCfmNoFreeConfig           = 0xC5,
    kErrorCfmNoConfigData           = 0xC6,
    kErrorCfmUnsuppDatatypeDcf      = 0xC7,

    // non-volatile storage
    kErrorObdStoreHwError           = 0xD0,
    // The storage codes carry the Obd prefix but sit in the 0xDx range, so a test by prefix and a
    // test by range disagree. For example, 0xD1 >> 4 is 13, not the object dictionary's 3.
    kErrorObdStoreInvalidState      = 0xD1,
    kErrorObdStoreDataLimit         = 0xD2,
    kErrorObdStoreDataObsolete      = 0xD3,

    // API and process image
    kErrorTaskDeferred              = 0x140,
    // 0x142 is above the byte range, and its low byte 0x42 equals kErrorNmtInvalidEvent. A result
    // cut to 8 bits would be read as that NMT code, so results must stay in the full 32 bits.
    kErrorApiInvalidParam           = 0x142,
    kErrorApiNoObdInitRam           = 0x143,
    kErrorSdoChannelInUse           = 0x144,
    kErrorPiAlreadyAllocated        = 0x145,
    kErrorPiOutOfMemory             = 0x146,
    kErrorPiSizeExceeded            = 0x147,
    kErrorPiNotAllocated            = 0x148,
    kErrorPiJobQueueFull            = 0x149,
    kErrorPiJobQueueEmpty           = 0x14A,
    kErrorPiInvalidJobSize          = 0x14B,
    kErrorPiInvalidPiPointer        = 0x14C,
    kErrorPiNonBlockingNotSupp      = 0x14D,
    // This is the highest named code. The API range 0x140 to 0x14E lies outside the shift-by-four
    // grouping: 0x14E >> 4 is 20, and the groups below stop at 13.
    kErrorStackNotInitialized       = 0x14E,
};

// POWERLINK error codes (16 bit) as a node reports them in its error history
// and in StatusResponse entries. debugstr_getEmergErrCodeStr() gives the name.
typedef std::uint16_t tPlkErrorCode;

// This is a second, separate set of codes. Zero means no error here as in tPlkError, but the two
// sets do not line up: 0x0031 is kErrorObdIndexNotExist yet names nothing in this list.
constexpr tPlkErrorCode E_NO_ERROR                  = 0x0000;
// E_NMT_NO_IDENT_RES and E_NMT_NO_STATUS_RES are the only codes in this list with top nibble F;
// every other nonzero code here starts with 8.
constexpr tPlkErrorCode E_NMT_NO_IDENT_RES          = 0xF001;
constexpr tPlkErrorCode E_NMT_NO_STATUS_RES         = 0xF002;
constexpr tPlkErrorCode E_DLL_BAD_PHYS_MODE         = 0x8161;
constexpr tPlkErrorCode E_DLL_COLLISION             = 0x8162;
constexpr tPlkErrorCode E_DLL_COLLISION_TH          = 0x8163;
constexpr tPlkErrorCode E_DLL_CRC_TH                = 0x8164;
constexpr tPlkErrorCode E_DLL_LOSS_OF_LINK          = 0x8165;
constexpr tPlkErrorCode E_DLL_MAC_BUFFER            = 0x8166;
constexpr tPlkErrorCode E_DLL_ADDRESS_CONFLICT      = 0x8201;
constexpr tPlkErrorCode E_DLL_MULTIPLE_MN           = 0x8202;
constexpr tPlkErrorCode E_PDO_SHORT_RX              = 0x8210;
constexpr tPlkErrorCode E_PDO_MAP_VERS              = 0x8211;
constexpr tPlkErrorCode E_NMT_ASND_MTU_DIF          = 0x8212;
constexpr tPlkErrorCode E_NMT_ASND_MTU_LIM          = 0x8213;
constexpr tPlkErrorCode E_NMT_ASND_TX_LIM           = 0x8214;
// Codes 0x8231 to 0x823B mix NMT and DLL names in one run, so the E_NMT_ or E_DLL_ prefix, not the
// value range, tells which layer a code belongs to.
constexpr tPlkErrorCode E_NMT_CYCLE_LEN             = 0x8231;
constexpr tPlkErrorCode E_DLL_CYCLE_EXCEED          = 0x8232;
constexpr tPlkErrorCode E_DLL_CYCLE_EXCEED_TH       = 0x8233;
constexpr tPlkErrorCode E_NMT_IDLE_LIM              = 0x8234;
constexpr tPlkErrorCode E_DLL_JITTER_TH             = 0x8235;
constexpr tPlkErrorCode E_DLL_LATE_PRES_TH          = 0x8236;
constexpr tPlkErrorCode E_NMT_PREQ_CN               = 0x8237;
constexpr tPlkErrorCode E_NMT_PREQ_LIM              = 0x8238;
constexpr tPlkErrorCode E_NMT_PRES_CN               = 0x8239;
constexpr tPlkErrorCode E_NMT_PRES_RX_LIM           = 0x823A;
constexpr tPlkErrorCode E_NMT_PRES_TX_LIM           = 0x823B;
constexpr tPlkErrorCode E_DLL_INVALID_FORMAT        = 0x8241;
constexpr tPlkErrorCode E_DLL_LOSS_PREQ_TH          = 0x8242;
constexpr tPlkErrorCode E_DLL_LOSS_PRES_TH          = 0x8243;
constexpr tPlkErrorCode E_DLL_LOSS_SOA_TH           = 0x8244;
constexpr tPlkErrorCode E_DLL_LOSS_SOC_TH           = 0x8245;
// The BA1, BPO1, BPO2 and BRO families sit at 0x8410, 0x8420, 0x8430 and 0x8440. Each family's
// plain code ends in 0, and its detail codes count up from it, as 0x8421 to 0x842B do under
// 0x8420.
constexpr tPlkErrorCode E_NMT_BA1                   = 0x8410;
constexpr tPlkErrorCode E_NMT_BA1_NO_MN_SUPPORT     = 0x8411;
constexpr tPlkErrorCode E_NMT_BPO1                  = 0x8420;
constexpr tPlkErrorCode E_NMT_BPO1_GET_IDENT        = 0x8421;
constexpr tPlkErrorCode E_NMT_BPO1_DEVICE_TYPE      = 0x8422;
constexpr tPlkErrorCode E_NMT_BPO1_VENDOR_ID        = 0x8423;
constexpr tPlkErrorCode E_NMT_BPO1_PRODUCT_CODE     = 0x8424;
constexpr tPlkErrorCode E_NMT_BPO1_REVISION_NO      = 0x8425;
constexpr tPlkErrorCode E_NMT_BPO1_SERIAL_NO        = 0x8426;
constexpr tPlkErrorCode E_NMT_BPO1_CF_VERIFY        = 0x8428;
constexpr tPlkErrorCode E_NMT_BPO1_SW_UPDATE        = 0x842B;
constexpr tPlkErrorCode E_NMT_BPO2                  = 0x8430;
constexpr tPlkErrorCode E_NMT_BRO                   = 0x8440;
// This shares the 0x84 high byte with the boot families above but lies at 0x8480, outside all of
// them, so a family test such as (code & 0xFFF0) == 0x8440 does not match it.
constexpr tPlkErrorCode E_NMT_WRONG_STATE           = 0x8480;
