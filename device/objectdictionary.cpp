/*
 * Loads the reference object dictionary from XML into one list that lives for the whole program
 * run. gi creates the list on its first call and tries the candidate files in order. For each
 * file, GenerateObjectDictionary appends the objects of the CommunicationNetwork profile and takes
 * them out again if any exception occurs. The lookups call gi, so the first lookup triggers the
 * read, and they return the first match in list order. ResetForTesting deletes the list so that
 * the next use reads again.
 */
#include "device/objectdictionary.h"

#include "device/datafiles.h"
#include "device/devicelog.h"
#include "device/xmllookup.h"

#include <boost/filesystem/path.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <ios>

namespace Quarvel {

namespace {


const char* const kFileName = "ObjectDictionary.xml";

using Element = boost::property_tree::ptree;
namespace Lookup = XmlLookup;

void ReadObject(const Element& e, Object& object)
{
    // The index is kept both as text and as a number; stoi throws on text without hex digits, and
    // GenerateObjectDictionary catches that as a std::exception.
    object.indexText = Lookup::Text(e, "<xmlattr>.index");
    // Cut to 16 bits on purpose: the reference file is ours and trusted.
    object.index = static_cast<std::uint16_t>(std::stoi(object.indexText, nullptr, 16));
    object.subNumber = Lookup::Decimal<std::uint8_t>(e, "<xmlattr>.subNumber");
    object.objectType = Lookup::Decimal<std::uint8_t>(e, "<xmlattr>.objectType");
    object.name = Lookup::Text(e, "<xmlattr>.name");
    Lookup::ObjectTexts(e, object);
    // Only children named "SubObject" become sub-objects; they keep their order and are appended
    // after the object's own texts are read.
    for (const auto& child : e) {
        if (child.first != "SubObject")
            continue;
        object.subObjects.emplace_back();
        _subObject& sub = object.subObjects.back();
        sub.subIndexText = Lookup::Text(child.second, "<xmlattr>.subIndex");
        sub.subIndex = static_cast<std::uint8_t>(std::stoi(sub.subIndexText, nullptr, 16));
        sub.name = Lookup::Text(child.second, "<xmlattr>.name");
        sub.objectType = Lookup::Decimal<std::uint8_t>(child.second, "<xmlattr>.objectType");
        Lookup::ObjectTexts(child.second, sub);
    }
}

} // namespace

std::vector<Object>* ObjectDictionary::s_instance = nullptr;
bool ObjectDictionary::s_valid = false;
std::vector<std::string> ObjectDictionary::s_files;

const std::vector<Object>& ObjectDictionary::gi()
{
    // The list is created before any file is read, so a run whose reads all fail keeps returning
    // the same empty list.
    if (s_instance)
        return *s_instance;
    s_instance = new std::vector<Object>();

    // When ResetForTesting has set files, they replace the usual candidates entirely.
    const std::vector<std::string> files = s_files.empty() ? DataFileCandidates(kFileName) : s_files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (GenerateObjectDictionary(files[i]))
            return *s_instance;
        // The warning is logged only after the first candidate fails; later failures go on quietly
        // until the final error.
        if (i == 0)
            LogDebug::Log(OD_WRN, "Failed to read OD. Trying backup.");
    }
    LogDebug::Log(OD_ERR, "Failed to read backup OD.");
    return *s_instance;
}

bool ObjectDictionary::GenerateObjectDictionary(const std::string& fileName)
{
    // s_valid becomes true only when this call gets through to the end, so a failed read clears a
    // success reported earlier.
    s_valid = false;
    if (!s_instance)
        s_instance = new std::vector<Object>();
    // The size before the read marks where this file's objects begin, so that a failure can cut
    // them off again.
    const std::size_t before = s_instance->size();
    try {
        LogDebug::Log(OD_MSG, "Try to read %s", fileName.c_str());
        namespace io = boost::iostreams;
        io::file_descriptor_source source{boost::filesystem::path(fileName)};
        io::stream<io::file_descriptor_source> stream(source);
        LogDebug::Log(OD_MSG, "Start of reading");
        Element document;
        boost::property_tree::read_xml(stream, document, 0);
        LogDebug::Log(OD_MSG, "End of reading");
        LogDebug::Log(OD_MSG, "Extracting Object dictionary");

        // A missing root or missing child paths throw from get_child or get and end in the catch
        // handlers; only profiles whose ProfileClassID is "CommunicationNetwork" add objects.
        for (const auto& profile : document.get_child("ISO15745ProfileContainer")) {
            if (profile.first != "ISO15745Profile")
                continue;
            if (profile.second.get<std::string>("ProfileHeader.ProfileClassID") != "CommunicationNetwork")
                continue;
            for (const auto& child : profile.second.get_child("ProfileBody.ApplicationLayers.ObjectList")) {
                if (child.first != "Object")
                    continue;
                s_instance->emplace_back();
                ReadObject(child.second, s_instance->back());
            }
        }
        LogDebug::Log(OD_MSG, "Extraction done.");
        s_valid = true;
        return true;
    } catch (const boost::property_tree::xml_parser_error& e) {
        LogDebug::Log(OD_ERR, "Could not parse %s (%s)", fileName.c_str(), e.message().c_str());
    } catch (const std::ios_base::failure& e) {
        LogDebug::Log(OD_ERR, "%s (%s))", e.what(), fileName.c_str());
    } catch (const std::exception& e) {
        // A well-formed file without the expected structure, or an index
        // without digits: refuse it so that the next file is tried.
        LogDebug::Log(OD_ERR, "Could not parse %s (%s)", fileName.c_str(), e.what());
    } catch (...) {
        LogDebug::Log(OD_ERR, "Could not parse %s (unknown error)", fileName.c_str());
    }
    // Nothing of a failed read stays behind in front of the next file's objects.
    s_instance->resize(before);
    return false;
}

// A linear scan over the whole list on every call.
const Object* ObjectDictionary::GetObjectByIndex(std::uint16_t index)
{
    for (const Object& object : gi())
        if (object.index == index)
            return &object;
    return nullptr;
}

const _subObject* ObjectDictionary::GetSubObject(std::uint16_t index, std::uint8_t subIndex)
{
    const Object* object = GetObjectByIndex(index);
    if (!object)
        return nullptr;
    for (const _subObject& sub : object->subObjects)
        if (sub.subIndex == subIndex)
            return &sub;
    return nullptr;
}

void ObjectDictionary::ResetForTesting(std::vector<std::string> files)
{
    // References and pointers handed out from the old list become invalid here.
    delete s_instance;
    s_instance = nullptr;
    s_valid = false;
    s_files = std::move(files);
}

} // namespace Quarvel
