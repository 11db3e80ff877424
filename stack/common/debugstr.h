// Texts of the stack's codes, for logs, results and test cases.
//
// Pure look-ups over constant tables: no set-up, any thread. A code without
// an entry gives "INVALID". Exported with C linkage under these names.
#pragma once

#include <cstdint>

extern "C" {

const char* debugstr_getRetValStr(std::uint32_t error);
const char* debugstr_getNmtStateStr(std::uint16_t nmtState);
const char* debugstr_getNmtEventStr(std::uint32_t nmtEvent);        // low 8 bits
const char* debugstr_getEventTypeStr(std::uint32_t eventType);      // low 8 bits
const char* debugstr_getEventSinkStr(std::uint32_t eventSink);      // low 8 bits
const char* debugstr_getEventSourceStr(std::uint32_t eventSource);  // low 8 bits
const char* debugstr_getApiEventStr(std::uint32_t apiEvent);
const char* debugstr_getNmtNodeEventTypeStr(std::uint32_t nodeEvent);
const char* debugstr_getNmtBootEventTypeStr(std::uint32_t bootEvent);
const char* debugstr_getNmtNodeCommandTypeStr(std::uint32_t nodeCommand);
const char* debugstr_getSdoComConStateStr(std::uint32_t sdoComConState);
const char* debugstr_getAbortCodeStr(std::uint32_t abortCode);
const char* debugstr_getEmergErrCodeStr(std::uint16_t emergErrCode);

} // extern "C"
