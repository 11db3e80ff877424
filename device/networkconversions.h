// XDD texts to the configurator core's numbers, for the network build.
//
// Texts are compared exactly (case-sensitive); the access and PDO mapping
// names are accepted all lower or all upper case.
#pragma once

#include "configurator/configuratortypes.h"

#include <string>

namespace Quarvel {

// The dataType text read as hexadecimal ("0007" → 7); 0 for an empty text,
// and 0 with a CDC error line when it holds no number or one out of range.
Configurator::PlkDataType GetDataType(const std::string& dataType);
Configurator::AccessType GetAccessType(const std::string& accessType);
Configurator::PDOMapping GetPDOMapping(const std::string& pdoMapping);
Configurator::DynamicChannelAccessType GetDynChannelAccessType(const std::string& accessType);
Configurator::ModuleAddressing GetModuleAddress(const std::string& moduleAddressing);
Configurator::SortMode GetSortMode(const std::string& sortMode);
Configurator::SortNumber GetSortNumber(const std::string& sortNumber);

// Feature numbers by attribute name, each only from its own section. A name
// outside it throws std::invalid_argument with the text "<function> <name>".
Configurator::GeneralFeatureEnum GetGeneralFeatureEnum(const std::string& name);
Configurator::MNFeatureEnum GetMNFeatureEnum(const std::string& name);
Configurator::CNFeatureEnum GetCNFeatureEnum(const std::string& name);

} // namespace Quarvel
