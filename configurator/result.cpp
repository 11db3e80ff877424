/*
 * Maps each configurator error code to a fixed text and builds Result values from a code and an
 * optional message. ErrorCodeText searches a table of code and text pairs, and the Result
 * constructor falls back to that text when no message is given. Any Result made from a code
 * therefore carries a non-empty message, while the default Result keeps an empty one.
 */
#include "configurator/result.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Quarvel {
namespace Configurator {

namespace {

struct CodeText
{
    ErrorCode code;
    const char* text;
};

// One entry per ErrorCode enumerator; a code missing here still works but reads as "unknown
// error".
const CodeText kCodeTexts[] = {
    {ErrorCode::SUCCESS, "success"},
    {ErrorCode::NETWORK_EXISTS, "network exists already"},
    {ErrorCode::NETWORK_DOES_NOT_EXIST, "network does not exist"},
    {ErrorCode::NODE_EXISTS, "node exists already"},
    {ErrorCode::NODE_DOES_NOT_EXIST, "node does not exist"},
    {ErrorCode::NODE_ID_INVALID, "node ID not valid"},
    {ErrorCode::OBJECT_EXISTS, "object exists already"},
    {ErrorCode::OBJECT_DOES_NOT_EXIST, "object does not exist"},
    {ErrorCode::SUBOBJECT_EXISTS, "sub-object exists already"},
    {ErrorCode::SUBOBJECT_DOES_NOT_EXIST, "sub-object does not exist"},
    {ErrorCode::CONFIGURATION_EXISTS, "configuration exists already"},
    {ErrorCode::CONFIGURATION_DOES_NOT_EXIST, "configuration does not exist"},
    {ErrorCode::CONFIGURATION_SETTING_EXISTS, "configuration setting exists already"},
    {ErrorCode::CONFIGURATION_SETTING_DOES_NOT_EXIST, "configuration setting does not exist"},
    {ErrorCode::INTERFACE_EXISTS, "interface exists already"},
    {ErrorCode::INTERFACE_DOES_NOT_EXIST, "interface does not exist"},
    {ErrorCode::RANGE_INVALID, "range not valid"},
    {ErrorCode::VALUE_INVALID, "value not valid"},
    {ErrorCode::VALUE_OUT_OF_RANGE, "value out of range"},
    {ErrorCode::LIMITS_INVALID, "limits not valid"},
    {ErrorCode::CYCLE_TIME_NOT_SET, "cycle time not set"},
    {ErrorCode::DATATYPE_NOT_SUPPORTED, "data type not supported"},
};

} // namespace

const char* ErrorCodeText(ErrorCode code)
{
    // Linear search over the small table; the order of entries does not matter, since the first
    // equal code wins.
    const auto it = std::find_if(std::begin(kCodeTexts), std::end(kCodeTexts),
                                 [code](const CodeText& c) { return c.code == code; });
    return it == std::end(kCodeTexts) ? "unknown error" : it->text;
}

Result::Result(ErrorCode code, std::string message) : m_code(code), m_message(std::move(message))
{
    // An explicitly empty message counts as none, so Result(ErrorCode::NODE_EXISTS) gets "node
    // exists already".
    if (m_message.empty())
        m_message = ErrorCodeText(code);
}

} // namespace Configurator
} // namespace Quarvel
