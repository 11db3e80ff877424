// Concise device configuration (CDC) loader.
//
// The MN's configuration reaches the stack as one byte string: a u32 entry
// count, then entries {u16 index, u8 sub-index, u32 size, size data bytes},
// little-endian and packed. At every ResetCommunication the loader writes each
// entry into the MN's own object dictionary. The CDC comes from a buffer the
// caller keeps alive (no copy is taken) or from a file; a buffer wins.
//
// A broken CDC never stops the reset: every problem becomes an error event of
// source EventSourceObdu (a warning for the application) and loading ends or
// goes on as the problem allows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"

// Both forget buffer, size and file name.
tPlkError obdcdc_init(void);
tPlkError obdcdc_exit(void);

void obdcdc_setBuffer(const void* pCdc, std::size_t cdcSize);
void obdcdc_setFilename(const char* pFileName);

// Writes every entry into the OD. 0 also when entries failed or the CDC was
// malformed (each reported as an error event: 59 file, 60 malformed or short,
// 61 no memory, 62 no entries, or the write's code with index and sub-index as
// data). kErrorObdInvalidDcf when no source is set; the posting error when an
// error event could not be posted.
tPlkError obdcdc_loadCdc(void);
