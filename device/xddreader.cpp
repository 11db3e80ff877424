// XDD reader.
//
// The reader is lenient about what it does not use and strict about what it
// needs: a missing required element or an index that is not a hexadecimal
// number in range fails the whole read. Each parse step carries a guard that,
// when the step is left by an exception, logs the step, the element and the
// child position it was at; the failure thus leaves a readable trail from the
// innermost step outwards before GenerateDescription logs the cause.
#include "device/devicelog.h"
#include "device/xddmodel.h"
#include "device/xddreader.h"
#include "device/xmllookup.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using Quarvel::CDC_ERR;
using Quarvel::CDC_MSG;
using Quarvel::CDC_WRN;

namespace {

// Where the current read is, for the reason a failed read gives the user:
// the object being read and the attribute being converted. Parse steps run
// on the reading thread only.
struct ReadPlace
{
    // Set before each object's index is converted and cleared after the object, so a failure
    // inside an object names it and one elsewhere does not.
    std::string item;      // "Object 0x1006", "" outside the object list
    // Set by HexAttribute before a conversion and cleared only when it succeeds, so after a throw
    // it still names the attribute.
    const char* attribute; // the attribute being converted, or null
    // Written by the first Errorlog destructor to run during unwinding, which is the innermost
    // guard's; outer guards find it filled and leave it.
    std::string position;  // innermost guard's element and child when an error left it
};
// Thread-local so reads on different threads keep separate places; GenerateDescription resets it
// at the start of every read.
thread_local ReadPlace t_place;

} // namespace

// Parse-position guard: logs where a parse step was when an error left it.
struct Errorlog
{
    // The element the step is at, updated as it advances; "" until the first update.
    const char* node = "";
    const char* function;
    bool done = false;
    // Counter kept by each step; some steps count every child, some only the children they read.
    std::int32_t child = 0;

    explicit Errorlog(const char* owner) : function(owner) {}
    Errorlog(const Errorlog&) = delete;
    Errorlog& operator=(const Errorlog&) = delete;
    // done is set as the last statement of each parse step, so a guard destroyed with done false
    // means the step was left by an exception; it then logs function, node and child.
    ~Errorlog()
    {
        if (done)
            return;
        // Building the position string or logging may throw; a throw leaving a destructor during
        // unwinding would call std::terminate, hence the catch-all.
        try {
            if (t_place.position.empty())
                t_place.position = std::string(node) + ", child " + std::to_string(child);
            LogDebug::Log(CDC_ERR, "Execption in %s at node %s at child: %d", function, node, child);
        } catch (...) {
            // Never let the trail replace the error that is unwinding.
        }
    }
};

namespace Quarvel {

using Element = boost::property_tree::ptree;
namespace Lookup = XmlLookup;

// Reads text as hexadecimal with std::stoll and checks it fits T. "1006" as uint16 gives 0x1006;
// "10000" as uint16 is 65536, above 65535, so out_of_range is thrown; "-1" parses negative and is
// rejected the same way. stoll skips leading blanks, accepts "0x" and stops at the first non-hex
// character, so "12Z" gives 0x12.
template <typename T>
T log_error_stoi(const std::string& text)
{
    long long value = 0;
    try {
        value = std::stoll(text, nullptr, 16);
    } catch (const std::invalid_argument& e) {
        LogDebug::Log(CDC_ERR, "stoll() invalid_argument; parsing \"%s\" what:\"%s\"", text.c_str(), e.what());
        // Errors are logged and rethrown unchanged; GenerateDescription turns them into the
        // reason.
        throw;
    } catch (const std::out_of_range& e) {
        LogDebug::Log(CDC_ERR, "stoll() out_of_range; parsing \"%s\" what:\"%s\"", text.c_str(), e.what());
        throw;
    }
    if (value < 0 || static_cast<unsigned long long>(value) > std::numeric_limits<T>::max()) {
        // The second number logged is the value cut to T, e.g. 0 for "10000" as uint16.
        LogDebug::Log(CDC_ERR, "hex2str out of range \"%s\" => %d != %lld", text.c_str(),
                      static_cast<int>(static_cast<T>(value)), value);
        throw std::out_of_range("out of range");
    }
    return static_cast<T>(value);
}

// Explicit instantiations emit these three specializations in this translation unit, so they can
// be used where the template definition is not visible.
template std::uint8_t log_error_stoi<std::uint8_t>(const std::string&);
template std::uint16_t log_error_stoi<std::uint16_t>(const std::string&);
template std::uint32_t log_error_stoi<std::uint32_t>(const std::string&);

namespace {

// log_error_stoi of an attribute's text; the attribute is remembered for the
// reason of a failed read.
template <typename T>
T HexAttribute(const std::string& text, const char* attribute)
{
    t_place.attribute = attribute;
    const T value = log_error_stoi<T>(text);
    t_place.attribute = nullptr;
    return value;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Where a failed read stopped, as the user can find it in the file.
std::string PlaceText()
{
    // The object name wins over the guard position; the result is empty or, e.g., " (Object
    // "1006", SubObject "zz")", ready to append to a reason.
    std::string place;
    if (!t_place.item.empty())
        place = t_place.item;
    else if (!t_place.position.empty())
        place = "at " + t_place.position;
    return place.empty() ? place : " (" + place + ")";
}

} // namespace

// Text of the first child named name whose attribute attrName equals attrValue; children without
// attributes are skipped and the result is empty when nothing matches. A child that has attributes
// but lacks attrName makes get_child throw ptree_bad_path, which ends the read.
std::string XMLHelper::GetValueOfSubNode(const Element& element, const std::string& name,
                                         const std::string& attrName, const std::string& attrValue)
{
    for (const auto& child : element) {
        if (child.first != name)
            continue;
        const auto attrs = child.second.find("<xmlattr>");
        if (attrs == child.second.not_found())
            continue;
        // Separator '\0' makes attrName a single key even if it contains a dot.
        if (attrs->second.get_child(Element::path_type(attrName, '\0')).data() == attrValue)
            return child.second.data();
    }
    return std::string();
}

// English label of the first child named name; empty when that child is absent.
std::string XMLHelper::GetLabelDescription(const Element& element, const std::string& name)
{
    const auto child = element.find(name);
    if (child == element.not_found())
        return std::string();
    return GetValueOfSubNode(child->second, "label", "lang", "en");
}

namespace {

// First direct child with this name, or null; later siblings of the same name are ignored.
const Element* FirstChild(const Element& element, const char* name)
{
    for (const auto& child : element)
        if (child.first == name)
            return &child.second;
    return nullptr;
}

} // namespace

void NodeDescription::ParseProfileHeader(const Element& element, ProfileHeader* header)
{
    Errorlog guard("ParseProfileHeader");
    guard.node = "ProfileHeader";
    guard.child = 1;
    header->profileIdentification = Lookup::Text(element, "ProfileIdentification");
    header->profileRevision = Lookup::Text(element, "ProfileRevision");
    header->profileName = Lookup::Text(element, "ProfileName");
    header->profileSource = Lookup::Text(element, "ProfileSource");
    header->profileClassID = Lookup::Text(element, "ProfileClassID");
    header->profileDate = Lookup::Text(element, "ProfileDate");
    header->additionalInformation = Lookup::Text(element, "AdditionalInformation");
    header->iso15745Part = Lookup::Decimal<std::int32_t>(element, "ISO15745Reference.ISO15745Part");
    header->iso15745Edition = Lookup::Decimal<std::int32_t>(element, "ISO15745Reference.ISO15745Edition");
    header->profileTechnology = Lookup::Text(element, "ISO15745Reference.ProfileTechnology");
    guard.done = true;
}

void NodeDescription::ParseProfileDeviceBody(const Element& element, ProfileBodyDevice* body)
{
    Errorlog guard("ParseProfileDeviceBody");
    // ProfileBody has attributes here, since GenerateDescription already required its xsi:type;
    // attributes not listed below are ignored.
    for (const auto& attr : element.get_child("<xmlattr>")) {
        guard.node = "ProfileBody<attr>";
        // The counter runs on across attributes, DeviceIdentity and DeviceManager, so the child
        // logged counts steps taken rather than a place among siblings.
        ++guard.child;
        const std::string& name = attr.first;
        if (name == "fileCreator")
            body->fileCreator = attr.second.data();
        else if (name == "fileName")
            body->fileName = attr.second.data();
        else if (name == "fileVersion")
            body->fileVersion = attr.second.data();
        else if (name == "fileCreationDate")
            body->fileCreationDate = attr.second.data();
        else if (name == "fileModificationDate")
            body->fileModificationDate = attr.second.data();
    }

    if (const Element* identity = FirstChild(element, "DeviceIdentity")) {
        guard.node = "DeviceIdentity";
        ++guard.child;
        body->vendorName = Lookup::Text(*identity, "vendorName");
        body->vendorID = Lookup::Text(*identity, "vendorID");
        body->deviceFamily = XMLHelper::GetLabelDescription(*identity, "deviceFamily");
        body->productText = XMLHelper::GetLabelDescription(*identity, "productText");
        body->versionSW = XMLHelper::GetValueOfSubNode(*identity, "version", "versionType", "SW");
        body->versionHW = XMLHelper::GetValueOfSubNode(*identity, "version", "versionType", "HW");
        body->versionFW = XMLHelper::GetValueOfSubNode(*identity, "version", "versionType", "FW");
        body->productName = Lookup::Text(*identity, "productName");
        body->productID = Lookup::Text(*identity, "productID");
    }

    if (const Element* manager = FirstChild(element, "DeviceManager")) {
        guard.node = "DeviceManager";
        ++guard.child;
        // moduleManagement is optional, but once present its interfaceList is required: get_child
        // throws ptree_bad_path and the read fails.
        if (manager->find("moduleManagement") != manager->not_found()) {
            guard.node = "moduleManagement";
            ++guard.child;
            for (const auto& entry : manager->get_child("moduleManagement.interfaceList")) {
                ++guard.child;
                guard.node = "moduleManagement.interfaceList";
                body->deviceInterfaces.emplace_back();
                DeviceIF& itf = body->deviceInterfaces.back();
                const Element& e = entry.second;
                itf.uniqueID = Lookup::Text(e, "<xmlattr>.uniqueID");
                itf.type = Lookup::Text(e, "<xmlattr>.type");
                itf.maxModules = Lookup::Decimal<std::uint32_t>(e, "<xmlattr>.maxModules");
                itf.unusedSlots = Lookup::Text(e, "<xmlattr>.unusedSlots");
                itf.moduleAddressing = Lookup::Text(e, "<xmlattr>.moduleAddressing");
                itf.multipleModules = Lookup::Text(e, "<xmlattr>.multipleModules");
            }
        }
    }
    guard.done = true;
}

void NodeDescription::ParseApplicationLayer(const Element& element, ApplicationLayer& layer)
{
    Errorlog guard("ParseApplicationLayer");
    // position counts every child, including ones the layer ignores, so the logged child is the
    // element's place among its siblings.
    std::int32_t position = 0;
    for (const auto& child : element) {
        guard.node = "ApplicationLayers";
        guard.child = ++position;
        // Children other than these three are ignored; each parser appends, so repeated sections
        // accumulate in the same vectors.
        if (child.first == "ObjectList")
            ParseObjectList(child.second, &layer.objects);
        else if (child.first == "dynamicChannels")
            ParseDynamicChannels(child.second, &layer.dynamicChannels);
        else if (child.first == "moduleManagement")
            ParseModuleManagement(child.second, layer);
    }
    guard.done = true;
}

void NodeDescription::ParseObjectList(const Element& element, std::vector<Object>* objects)
{
    Errorlog guard("ParseObjectList");
    std::int32_t position = 0;
    for (const auto& child : element) {
        guard.node = "ObjectList";
        guard.child = ++position;
        if (child.first != "Object")
            continue;
        const Element& e = child.second;
        // The object is appended before its attributes are read, so a failed read leaves a partly
        // filled last object in the list.
        objects->emplace_back();
        Object& object = objects->back();
        object.indexText = Lookup::Text(e, "<xmlattr>.index");
        // Set before the index is converted so that an index that is no number is reported with
        // its own text.
        t_place.item = "Object " + Quoted(object.indexText);
        // The index must be hexadecimal within 0..0xFFFF or the read fails; subNumber and
        // objectType go through Lookup::Decimal instead.
        object.index = HexAttribute<std::uint16_t>(object.indexText, "index");
        object.subNumber = Lookup::Decimal<std::uint8_t>(e, "<xmlattr>.subNumber");
        object.name = Lookup::Text(e, "<xmlattr>.name");
        object.objectType = Lookup::Decimal<std::uint8_t>(e, "<xmlattr>.objectType");
        Lookup::ObjectTexts(e, object);

        // A second guard so a failure in a sub-object is logged with its own count; unlike the
        // outer counter it counts only SubObject children.
        Errorlog subGuard("ParseObjectList");
        for (const auto& subChild : e) {
            if (subChild.first != "SubObject")
                continue;
            subGuard.node = "Object";
            ++subGuard.child;
            const Element& s = subChild.second;
            object.subObjects.emplace_back();
            _subObject& sub = object.subObjects.back();
            sub.subIndexText = Lookup::Text(s, "<xmlattr>.subIndex");
            t_place.item = "Object " + Quoted(object.indexText) + ", SubObject " + Quoted(sub.subIndexText);
            // Sub-indices must fit 0..0xFF.
            sub.subIndex = HexAttribute<std::uint8_t>(sub.subIndexText, "subIndex");
            sub.name = Lookup::Text(s, "<xmlattr>.name");
            sub.objectType = Lookup::Decimal<std::uint8_t>(s, "<xmlattr>.objectType");
            Lookup::ObjectTexts(s, sub);
        }
        subGuard.done = true;
        // Cleared after each object so a later failure outside the object list is not attributed
        // to the last object.
        t_place.item.clear();
    }
    guard.done = true;
}

void NodeDescription::ParseDynamicChannels(const Element& element, std::vector<_dynamicChannel>* channels)
{
    Errorlog guard("ParseDynamicChannels");
    std::int32_t position = 0;
    for (const auto& child : element) {
        guard.node = "DynamicChannels";
        guard.child = ++position;
        if (child.first != "dynamicChannel")
            continue;
        const Element& e = child.second;
        channels->emplace_back();
        _dynamicChannel& channel = channels->back();
        channel.dataType = Lookup::Text(e, "<xmlattr>.dataType");
        channel.accessType = Lookup::Text(e, "<xmlattr>.accessType");
        channel.startIndexText = Lookup::Text(e, "<xmlattr>.startIndex");
        // startIndex, endIndex and addressOffset must each convert to a hexadecimal number up to
        // 0xFFFFFFFF, or the read fails.
        channel.startIndex = HexAttribute<std::uint32_t>(channel.startIndexText, "startIndex");
        channel.endIndexText = Lookup::Text(e, "<xmlattr>.endIndex");
        channel.endIndex = HexAttribute<std::uint32_t>(channel.endIndexText, "endIndex");
        channel.maxNumber = Lookup::Decimal<std::uint32_t>(e, "<xmlattr>.maxNumber");
        channel.addressOffsetText = Lookup::Text(e, "<xmlattr>.addressOffset");
        channel.addressOffset = HexAttribute<std::uint32_t>(channel.addressOffsetText, "addressOffset");
        channel.objectType = Lookup::Decimal<std::uint8_t>(e, "<xmlattr>.objectType");
    }
    guard.done = true;
}

void NodeDescription::ParseModuleManagement(const Element& element, ApplicationLayer& layer)
{
    Errorlog guard("ParseModuleManagement");
    for (const auto& entry : element.get_child("interfaceList")) {
        ++guard.child;
        guard.node = "interfaceList";
        layer.interfaces.emplace_back();
        _interface& itf = layer.interfaces.back();
        // get throws ptree_bad_path when uniqueIDRef is missing; for a first interface without it
        // the reason reads: required element or attribute "<xmlattr>.uniqueIDRef" is missing (at
        // interfaceList, child 1).
        itf.uniqueIDRef = entry.second.get<std::string>("<xmlattr>.uniqueIDRef");

        Errorlog rangeGuard("ParseModuleManagement");
        // rangeList is required in every interface.
        for (const auto& child : entry.second.get_child("rangeList")) {
            rangeGuard.node = "rangeList";
            ++rangeGuard.child;
            // Other children are warned about and skipped, but still counted.
            if (child.first != "range") {
                LogDebug::Log(CDC_WRN, "child in \"rangeList\" not a range:\"%s\"", child.first.c_str());
                continue;
            }
            const Element& e = child.second;
            itf.ranges.emplace_back();
            _ifrange& range = itf.ranges.back();
            range.name = Lookup::Text(e, "<xmlattr>.name");
            range.baseIndexText = Lookup::Text(e, "<xmlattr>.baseIndex");
            // baseIndex and maxIndex are checked against the 16-bit range though stored in 32
            // bits; maxSubIndex against 8 bits.
            range.baseIndex = HexAttribute<std::uint16_t>(range.baseIndexText, "baseIndex");
            range.maxIndexText = Lookup::Text(e, "<xmlattr>.maxIndex");
            // maxIndex is optional: an empty text is not converted and leaves it 0.
            if (!range.maxIndexText.empty())
                range.maxIndex = HexAttribute<std::uint16_t>(range.maxIndexText, "maxIndex");
            range.maxSubIndexText = Lookup::Text(e, "<xmlattr>.maxSubIndex");
            range.maxSubIndex = HexAttribute<std::uint8_t>(range.maxSubIndexText, "maxSubIndex");
            range.sortMode = Lookup::Text(e, "<xmlattr>.sortMode");
            range.sortNumber = Lookup::Text(e, "<xmlattr>.sortNumber");
            range.sortStep = Lookup::Decimal<std::uint32_t>(e, "<xmlattr>.sortStep");
            range.PDOMapping = Lookup::Text(e, "<xmlattr>.PDOMapping");
        }
        rangeGuard.done = true;
    }
    guard.done = true;
}

void NodeDescription::ParseNetworkManagement(const Element& profile, NetworkManagement* management)
{
    struct Section
    {
        const char* name;
        const char* attrPath;
        const char* node;
        std::map<std::string, std::string> NetworkManagement::*values;
    };
    // Each feature section is tied to its map through a pointer to member, so one loop fills all
    // three.
    static const Section sections[] = {
        {"GeneralFeatures", "ProfileBody.NetworkManagement.GeneralFeatures.<xmlattr>", "GeneralFeatures<xmlattr>",
         &NetworkManagement::generalFeatureValues},
        {"MNFeatures", "ProfileBody.NetworkManagement.MNFeatures.<xmlattr>", "MNFeatures<xmlattr>",
         &NetworkManagement::mnFeatureValues},
        {"CNFeatures", "ProfileBody.NetworkManagement.CNFeatures.<xmlattr>", "CNFeatures<xmlattr>",
         &NetworkManagement::cnFeatureValues},
    };

    Errorlog guard("ParseNetworkManagement");
    // NetworkManagement is required in a communication profile; without it get_child throws and
    // the reason names "ProfileBody.NetworkManagement".
    const Element& nmt = profile.get_child("ProfileBody.NetworkManagement");
    for (const Section& section : sections) {
        // A missing feature section is skipped and its map stays empty.
        if (nmt.find(section.name) == nmt.not_found())
            continue;
        guard.node = section.name;
        ++guard.child;
        auto& values = management->*section.values;
        // attrPath is relative to the profile; a present section without any attribute makes
        // get_child throw. Values are kept as written, keyed by attribute name.
        for (const auto& attr : profile.get_child(section.attrPath)) {
            guard.node = section.node;
            ++guard.child;
            values[attr.first] = attr.second.data();
        }
    }
    guard.done = true;
}

bool NodeDescription::GenerateDescription(const std::string& fileName)
{
    std::string reason;
    return GenerateDescription(fileName, reason);
}

bool NodeDescription::GenerateDescription(const std::string& fileName, std::string& reason)
{
    reason.clear();
    // Reset first so no reason or place from an earlier read leaks into this one.
    t_place = ReadPlace{};
    bool noElement = false; // the file read as XML without any element (empty)
    try {
        // Cleared inside the try so every read starts from empty, and a failed read keeps only
        // what this read produced.
        deviceDescription = DeviceDescription();
        LogDebug::Log(CDC_MSG, "Try to read %s", fileName.c_str());
        try {
            namespace io = boost::iostreams;
            io::file_descriptor_source source{boost::filesystem::path(fileName)};
            io::stream<io::file_descriptor_source> stream(source);
            Element document;
            // Comments are dropped and text is trimmed, so comparisons such as lang == "en" see
            // the bare value.
            boost::property_tree::read_xml(stream, document,
                                           boost::property_tree::xml_parser::no_comments
                                               | boost::property_tree::xml_parser::trim_whitespace);
            // An empty document makes the get_child below throw on ISO15745ProfileContainer; this
            // flag lets that handler tell an empty file from one with another root element.
            noElement = document.empty();

            DeviceDescription& d = deviceDescription;
            // Children other than ISO15745Profile are skipped; a container without any profile
            // reads as success with an empty description.
            for (const auto& child : document.get_child("ISO15745ProfileContainer")) {
                if (child.first != "ISO15745Profile")
                    continue;
                const Element& profile = child.second;
                // xsi:type is required; get throws ptree_bad_path when it is missing.
                const std::string type = profile.get<std::string>("ProfileBody.<xmlattr>.xsi:type");
                LogDebug::Log(CDC_MSG, "Found profile for %s", type.c_str());
                // Matched by substring, so a suffixed type such as "ProfileBody_Device_X" still
                // matches; the communication type is tested first.
                if (type.find("ProfileBody_CommunicationNetwork") != std::string::npos) {
                    ParseProfileHeader(profile.get_child("ProfileHeader"), &d.communicationProfileHeader);
                    ParseApplicationLayer(profile.get_child("ProfileBody.ApplicationLayers"), d.applicationLayer);
                    ParseNetworkManagement(profile, &d.networkManagement);
                } else if (type.find("ProfileBody_Device") != std::string::npos) {
                    ParseProfileHeader(profile.get_child("ProfileHeader"), &d.deviceProfileHeader);
                    ParseProfileDeviceBody(profile.get_child("ProfileBody"), &d.profileBodyDevice);
                } else {
                    LogDebug::Log(CDC_ERR, "Unsupported profileType %s", type.c_str());
                    reason = "unsupported profile type " + Quoted(type);
                    // Profiles read before the unsupported one stay in the description.
                    return false;
                }
            }
            return true;
        } catch (const boost::property_tree::xml_parser_error& e) {
            LogDebug::Log(CDC_ERR, "Could not parse %s (%s)", fileName.c_str(), e.message().c_str());
            reason = "not readable as XML";
            if (e.line() != 0)
                reason += ", line " + std::to_string(e.line());
            reason += ": " + e.message();
        } catch (const boost::property_tree::ptree_bad_path& e) {
            LogDebug::Log(CDC_ERR, "Could not parse %s (%s)", fileName.c_str(),
                          boost::diagnostic_information(e).c_str());
            // dump gives the path as written, e.g. "ProfileBody.NetworkManagement"; PlaceText adds
            // where the read stopped.
            const std::string path = e.path<Element::path_type>().dump();
            if (path == "ISO15745ProfileContainer")
                reason = noElement ? "the file is empty: it holds no XML element"
                                   : "not a device description: the element ISO15745ProfileContainer is missing";
            else
                reason = "required element or attribute " + Quoted(path) + " is missing" + PlaceText();
        } catch (const boost::exception& e) {
            // Property-tree errors are thrown through boost::throw_exception and so also derive
            // from boost::exception; the two handlers above must stay before this one.
            LogDebug::Log(CDC_ERR, "Could not parse %s (%s)", fileName.c_str(),
                          boost::diagnostic_information(e).c_str());
            // Opening the file is the stream layer's only error of this kind.
            const auto* failure = dynamic_cast<const std::exception*>(&e);
            // what() is added only when the error also derives from std::exception.
            reason = std::string("cannot read the file") + (failure != nullptr ? ": " + std::string(failure->what()) : "");
        } catch (const std::invalid_argument& e) {
            LogDebug::Log(CDC_ERR, "%s (%s))", e.what(), fileName.c_str());
            // Example: subIndex "zz" in object "1006" gives: attribute subIndex is no hexadecimal
            // number (Object "1006", SubObject "zz").
            reason = (t_place.attribute != nullptr ? std::string("attribute ") + t_place.attribute + " " : "a value ")
                     + "is no hexadecimal number" + PlaceText();
        } catch (const std::out_of_range& e) {
            LogDebug::Log(CDC_ERR, "%s (%s))", e.what(), fileName.c_str());
            // Example: index "10000" gives: attribute index is out of range (Object "10000").
            reason = (t_place.attribute != nullptr ? std::string("attribute ") + t_place.attribute + " " : "a value ")
                     + "is out of range" + PlaceText();
        } catch (const std::exception& e) {
            // Stream failures while reading.
            LogDebug::Log(CDC_ERR, "%s (%s))", e.what(), fileName.c_str());
            // Every other std::exception, std::bad_alloc included, is reported here as a read
            // failure.
            reason = std::string("cannot read the file: ") + e.what();
        }
        // Each handler above falls through to here with reason filled.
        return false;
    } catch (...) {
        // Reached only by exceptions not derived from std::exception, or by ones thrown before the
        // inner try or inside its handlers; they are logged and rethrown.
        LogDebug::Log(CDC_ERR, "Execption in GenerateDescription");
        throw;
    }
}

bool ReadDescription(NodeDescription& description, const std::string& fileName, std::string* reason) noexcept
{
    std::string because;
    try {
        const bool read = description.GenerateDescription(fileName, because);
        // The reason reaches the caller by swap on both outcomes; it is empty after a successful
        // read.
        if (reason != nullptr)
            reason->swap(because);
        return read;
    } catch (const std::exception& e) {
        // Logging and string building may throw too; the inner catch-alls keep such a throw from
        // leaving this noexcept function, which would call std::terminate.
        try {
            LogDebug::Log(CDC_ERR, "Reading %s failed (%s)", fileName.c_str(), e.what());
            if (reason != nullptr)
                *reason = std::string("reading failed: ") + e.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            LogDebug::Log(CDC_ERR, "Reading %s failed (unknown error)", fileName.c_str());
            if (reason != nullptr)
                *reason = "reading failed for an unknown error";
        } catch (...) {
        }
    }
    return false;
}

} // namespace Quarvel
