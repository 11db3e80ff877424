// In-memory form of one XML device description (XDD).
//
// A NodeDescription holds what the tester uses of an ISO 15745 profile
// container: the file data, identity and module interfaces of the device
// profile, and the object list, module interfaces, dynamic channels and
// feature values of the communication network profile. Values are kept as the
// XDD writes them; index-like attributes are kept twice, as text and as the
// number the reader converted them to. Fields an XDD may carry but nothing in
// the tester reads are not modelled.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quarvel {

struct ProfileHeader
{
    std::string profileIdentification;
    std::string profileRevision;
    std::string profileName;
    std::string profileSource;
    std::string profileClassID;
    std::string profileDate;
    std::string additionalInformation;
    std::int32_t iso15745Part = 0;
    std::int32_t iso15745Edition = 0;
    std::string profileTechnology;
};

// One module interface of the device manager.
struct DeviceIF
{
    std::string uniqueID;
    std::string type;
    std::uint32_t maxModules = 0;
    std::string unusedSlots;
    std::string moduleAddressing;
    std::string multipleModules;
};

struct ProfileBodyDevice
{
    std::string fileName;
    std::string fileCreator;
    std::string fileCreationDate;
    // Shown after fileCreationDate by the device view; no XDD attribute fills it.
    std::string fileCreationTime;
    std::string fileModificationDate;
    std::string fileVersion;
    std::string vendorName;
    std::string vendorID;
    std::string deviceFamily;
    std::string productName;
    std::string productID;
    std::string productText;
    std::string versionSW;
    std::string versionFW;
    std::string versionHW;
    std::vector<DeviceIF> deviceInterfaces;
};

struct _subObject
{
    std::uint8_t subIndex = 0;
    std::string subIndexText;
    std::string name;
    std::uint8_t objectType = 0;
    std::string dataType;
    std::string lowLimit;
    std::string highLimit;
    std::string accessType;
    std::string defaultValue;
    std::string actualValue;
    std::string denotation;
    std::string PDOmapping;
    std::string objFlags;
    std::string uniqueIDRef;
};

// One object of an object list; also the record of the reference dictionary.
struct Object
{
    std::uint16_t index = 0;
    std::string indexText;
    std::uint8_t subNumber = 0;
    std::string name;
    std::uint8_t objectType = 0;
    std::string dataType;
    std::string lowLimit;
    std::string highLimit;
    std::string accessType;
    std::string defaultValue;
    std::string actualValue;
    std::string denotation;
    std::string PDOmapping;
    std::string objFlags;
    std::string uniqueIDRef;
    std::vector<_subObject> subObjects;
};

struct _dynamicChannel
{
    std::string dataType;
    std::string accessType;
    std::string startIndexText;
    std::uint32_t startIndex = 0;
    std::string endIndexText;
    std::uint32_t endIndex = 0;
    std::uint32_t maxNumber = 0;
    std::string addressOffsetText;
    std::uint32_t addressOffset = 0;
    std::uint8_t objectType = 0;
};

struct _ifrange
{
    std::string name;
    std::string baseIndexText;
    std::uint32_t baseIndex = 0;
    std::string maxIndexText;
    std::uint32_t maxIndex = 0;
    std::string maxSubIndexText;
    std::uint32_t maxSubIndex = 0;
    std::string sortMode;
    std::string sortNumber;
    std::uint32_t sortStep = 0;
    std::string PDOMapping;
};

// One interface of the application layer's module management; pairs with the
// DeviceIF whose uniqueID equals uniqueIDRef.
struct _interface
{
    std::string uniqueIDRef;
    std::vector<_ifrange> ranges;
};

struct ApplicationLayer
{
    std::vector<Object> objects;
    std::vector<_interface> interfaces;
    std::vector<_dynamicChannel> dynamicChannels;
};

// Feature attributes by name, as written in the XDD.
struct NetworkManagement
{
    std::map<std::string, std::string> generalFeatureValues;
    std::map<std::string, std::string> mnFeatureValues;
    std::map<std::string, std::string> cnFeatureValues;
};

struct DeviceDescription
{
    ProfileHeader deviceProfileHeader;
    ProfileBodyDevice profileBodyDevice;
    ProfileHeader communicationProfileHeader;
    ApplicationLayer applicationLayer;
    NetworkManagement networkManagement;
};

class NodeDescription
{
public:
    using Element = boost::property_tree::ptree;

    // Reads an XDD file into this description, starting from empty. False when
    // the file cannot be read or is not a valid description; the log says why
    // and the description keeps what was read up to the failure. Errors the
    // reader does not expect are logged and passed on (see ReadDescription).
    bool GenerateDescription(const std::string& fileName);
    // The same; `reason` says in one line why a read failed (the XML error
    // with its line, the missing element, the object and attribute that is no
    // number) and is empty after a successful one.
    bool GenerateDescription(const std::string& fileName, std::string& reason);

    static void ParseProfileHeader(const Element& element, ProfileHeader* header);
    static void ParseProfileDeviceBody(const Element& element, ProfileBodyDevice* body);
    static void ParseApplicationLayer(const Element& element, ApplicationLayer& layer);
    static void ParseObjectList(const Element& element, std::vector<Object>* objects);
    static void ParseDynamicChannels(const Element& element, std::vector<_dynamicChannel>* channels);
    static void ParseModuleManagement(const Element& element, ApplicationLayer& layer);
    static void ParseNetworkManagement(const Element& profile, NetworkManagement* management);

    DeviceDescription deviceDescription;
};

// GenerateDescription that never throws: anything unexpected (out of memory,
// a foreign exception) is logged and reported as a failed read.
// `reason`, when given, gets GenerateDescription's reason or the unexpected error.
bool ReadDescription(NodeDescription& description, const std::string& fileName,
                     std::string* reason = nullptr) noexcept;

} // namespace Quarvel
