// Object dictionary records: the layout of the OD tables and of the records the
// OD exchanges with the stack modules around it.
//
// The OD is a set of static tables, one per partition (generic 0x1000-0x1FFF,
// manufacturer 0x2000-0x5FFF, device 0x6000-0xFFFE). Each table is an array of
// index entries sorted by index and closed by an entry with index 0xFFFF; each
// index entry points at its sub-index entries. A sub-index entry names a data
// type, access flags, a default and a current value. Modules that own the
// storage of an object (error counters, configuration domains, NMT command
// data) link it to a by-reference entry with obdu_defineVar().
//
// Every record here is shared between modules and built for 64-bit pointers;
// the static_asserts keep the layouts fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"

typedef std::uint32_t tObdSize;

// Data types (DS301 codes).
typedef std::uint16_t tObdType;
enum : tObdType
{
    kObdTypeBool          = 0x01,
    kObdTypeInt8          = 0x02,
    kObdTypeInt16         = 0x03,
    kObdTypeInt32         = 0x04,
    kObdTypeUInt8         = 0x05,
    kObdTypeUInt16        = 0x06,
    kObdTypeUInt32        = 0x07,
    kObdTypeReal32        = 0x08,
    kObdTypeVString       = 0x09,
    kObdTypeOString       = 0x0A,
    kObdTypeUnicodeString = 0x0B,
    kObdTypeTimeOfDay     = 0x0C,
    kObdTypeTimeDiff      = 0x0D,
    kObdTypeDomain        = 0x0F,
    kObdTypeInt24         = 0x10,
    kObdTypeReal64        = 0x11,
    kObdTypeInt40         = 0x12,
    kObdTypeInt48         = 0x13,
    kObdTypeInt56         = 0x14,
    kObdTypeInt64         = 0x15,
    kObdTypeUInt24        = 0x16,
    kObdTypeUInt40        = 0x18,
    kObdTypeUInt48        = 0x19,
    kObdTypeUInt56        = 0x1A,
    kObdTypeUInt64        = 0x1B,
};
constexpr tObdType kObdTypeLast = 0x1B;   // codes above are unknown

// Access flags of a sub-index entry.
typedef std::uint16_t tObdAccess;
enum : tObdAccess
{
    kObdAccRead   = 0x01,
    kObdAccWrite  = 0x02,
    kObdAccConst  = 0x04,   // value is the default; writes refused, reads give the default
    kObdAccPdo    = 0x08,   // may be mapped into a PDO
    kObdAccArray  = 0x10,   // entry covers itself and every later sub-index up to count - 1
    kObdAccRange  = 0x20,   // default points at {default, minimum, maximum}
    kObdAccVar    = 0x40,   // current value is a tObdVarEntry (by reference)
    kObdAccStore  = 0x80,   // no operation evaluates it
};
constexpr tObdAccess kObdAccRW = kObdAccRead | kObdAccWrite;
constexpr tObdAccess kObdAccConstRead = kObdAccConst | kObdAccRead;

// Partitions, as bits for obdu_accessOdPart().
typedef std::uint32_t tObdPart;
enum : tObdPart
{
    kObdPartGen = 0x01,   // 0x1000 - 0x1FFF
    kObdPartMan = 0x02,   // 0x2000 - 0x5FFF
    kObdPartDev = 0x04,   // 0x6000 - 0xFFFE
    kObdPartUsr = 0x08,   // no table: selecting it alone processes nothing
    kObdPartApp = kObdPartMan | kObdPartDev | kObdPartUsr,
    kObdPartAll = kObdPartGen | kObdPartMan | kObdPartDev,
};

// Directions of obdu_accessOdPart().
typedef std::uint32_t tObdDir;
enum : tObdDir
{
    kObdDirInit    = 0,   // set up string objects and variable entries, load defaults
    kObdDirRestore = 2,   // load the defaults again
};

// Access phases reported to the access callback.
typedef std::uint32_t tObdEvent;
enum : tObdEvent
{
    kObdEvPreRead        = 0,   // arg: the current value
    kObdEvPostRead       = 1,   // arg: the caller's copy
    kObdEvPreWrite       = 2,   // arg: the new data, not yet stored
    kObdEvPostWrite      = 3,   // arg: the stored value
    kObdEvCheckSize      = 4,   // arg: tObdSize* object size, may be changed
    kObdEvCheckExist     = 6,   // arg: none; non-zero answer means "no such object"
    kObdEvWrStringDomain = 7,   // arg: tObdVStringDomain*
    kObdEvPostDefault    = 8,   // arg: the current value after a default was loaded
};

// Index of the terminating entry of a table.
constexpr std::uint32_t kObdTableEnd = 0xFFFF;

struct tObdSubEntry
{
    std::uint32_t subIndex;   // for an array entry: its first sub-index
    tObdType type;
    tObdAccess access;
    const void* pDefault;     // null: no default
    void* pCurrent;           // null: no current value
};
static_assert(sizeof(tObdSubEntry) == 24, "tObdSubEntry layout");

struct tObdEntry
{
    std::uint32_t index;
    std::uint32_t reserved;
    tObdSubEntry* pSubIndex;
    std::uint32_t count;       // sub-indices 0 .. count - 1
    std::uint32_t fCallback;   // non-zero: the access callback raises an API event
};
static_assert(sizeof(tObdEntry) == 24, "tObdEntry layout");

// Default of a VISIBLE_STRING or OCTET_STRING.
struct tObdStringDef
{
    tObdSize size;                   // maximum size
    std::uint32_t reserved;
    const void* pDefString;          // default text (or bytes), may be null
    void* pString;                   // storage buffer of the maximum size
};
static_assert(sizeof(tObdStringDef) == 24, "tObdStringDef layout");

// Current value of a VISIBLE_STRING or OCTET_STRING.
struct tObdString
{
    tObdSize size;                   // object size (capacity)
    std::uint32_t reserved;
    void* pString;
};
static_assert(sizeof(tObdString) == 16, "tObdString layout");

// Storage an unlinked variable entry uses: large enough for every fixed type.
constexpr tObdSize kObdVarEntryOwnSize = 8;

// Current value of a by-reference entry (one per element of an array entry).
// Until a variable is linked it points at its own storage aOwnData, sized to
// the type (a DOMAIN has no data and size 0).
struct tObdVarEntry
{
    void* pData;
    tObdSize size;
    std::uint32_t reserved;
    alignas(8) std::uint8_t aOwnData[kObdVarEntryOwnSize];
};
static_assert(sizeof(tObdVarEntry) == 24, "tObdVarEntry layout");

// Argument of kObdEvWrStringDomain.
struct tObdVStringDomain
{
    tObdSize downloadSize;   // requested size (VISIBLE_STRING: written size + 1)
    tObdSize objSize;        // object size; the callback may set a larger one
    void* pData;             // object storage; the callback may hand a new buffer
};
static_assert(sizeof(tObdVStringDomain) == 16, "tObdVStringDomain layout");

// Parameter of the access callback.
struct tObdCbParam
{
    tObdEvent obdEvent;
    std::uint32_t index;
    std::uint32_t subIndex;
    std::uint32_t reserved;
    void* pArg;
    std::uint32_t abortCode;   // SDO abort code the callback may set
    std::uint32_t reserved2;
};
static_assert(sizeof(tObdCbParam) == 32, "tObdCbParam layout");

// The access callback: parameter and the index entry's callback flag.
typedef tPlkError (*tObdInitCb)(tObdCbParam* pParam, std::uint32_t fCallback);

// The OD part of the stack's initialisation record.
struct tObdInitParam
{
    tObdEntry* pGenericPart;
    std::uint32_t numGeneric;        // not used: obdu_init counts the entries
    std::uint32_t reserved1;
    tObdEntry* pManufacturerPart;
    std::uint32_t numManufacturer;
    std::uint32_t reserved2;
    tObdEntry* pDevicePart;
    std::uint32_t numDevice;
    std::uint32_t reserved3;
};
static_assert(sizeof(tObdInitParam) == 48, "tObdInitParam layout");

// Link record of obdu_defineVar().
typedef std::uint32_t tObdVarValid;
enum : tObdVarValid
{
    kObdVarValidSize = 0x01,
    kObdVarValidData = 0x02,
    kObdVarValidAll  = kObdVarValidSize | kObdVarValidData,
};

struct tObdVarParam
{
    tObdVarValid validFlag;
    std::uint32_t index;
    std::uint32_t subIndex;
    tObdSize size;
    void* pData;
};
static_assert(sizeof(tObdVarParam) == 24, "tObdVarParam layout");

// How the own node ID was set (obdu_setNodeId).
typedef std::uint32_t tObdNodeIdType;
enum : tObdNodeIdType
{
    kObdNodeIdUnknown  = 0,
    kObdNodeIdSoftware = 1,
    kObdNodeIdHardware = 2,
};

// One SDO server access to the OD (one segment of a transfer).
struct tSdoObdConHdl
{
    std::uint32_t index;
    std::uint32_t subIndex;
    const void* pSrcData;          // writes: the data of this segment
    void* pDstData;                // reads: room for this segment
    tObdSize totalPendSize;        // writes: still pending incl. this segment; reads: set to the object size
    tObdSize accessSize;           // size of this segment (reads: the room offered)
    tObdSize dataOffset;           // 0 for the first segment
    std::uint32_t sdoHdl;          // access handle of the SDO server; copied only
    tPlkError plkError;            // result of a deferred access; copied only
    std::uint32_t abortCode;       // SDO abort code an access callback set, else 0
};
static_assert(sizeof(tSdoObdConHdl) == 48, "tSdoObdConHdl layout");

// Finish function of the SDO server for deferred accesses.
typedef tPlkError (*tSdoObdFinishCb)(tSdoObdConHdl* pSdoObdConHdl);

// Access to an object the OD lacks, handed to the application.
typedef std::uint8_t tObdAlAccessType;
enum : tObdAlAccessType
{
    kObdAlAccessTypeRead  = 0,
    kObdAlAccessTypeWrite = 1,
};

struct tObdAlConHdl
{
    tObdAlAccessType accessTyp;
    std::uint8_t fFinished;        // set once the access was finished
    std::uint16_t reserved;
    std::uint32_t index;
    std::uint32_t subIndex;
    std::uint32_t reserved2;
    const void* pSrcData;
    void* pDstData;
    tObdSize totalPendSize;
    tObdSize accessSize;
    tObdSize dataOffset;
    std::uint32_t sdoHdl;
    tPlkError plkError;            // set by the application when it finishes
    std::uint32_t reserved3;
};
static_assert(sizeof(tObdAlConHdl) == 56, "tObdAlConHdl layout");

// The application's handler of accesses to objects the OD lacks.
typedef tPlkError (*tObdAlUserObdAccessCb)(tObdAlConHdl* pUserObdConHdl);
