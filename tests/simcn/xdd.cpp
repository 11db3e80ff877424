// Object list of a device description: see xdd.h.
#include "tests/simcn/xdd.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <fstream>
#include <sstream>

namespace simcn {

namespace pt = boost::property_tree;

namespace {

// Accepts only 1 to 8 hex digits, so a "0x" prefix, a sign or spaces, which stoul would skip or
// accept, are refused. The value must not exceed limit: for example, "1A00" with limit 0xFFFF
// gives 0x1A00, while "10000" is refused.
bool parseHex(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || text.size() > 8)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    size_t used = 0;
    try {
        value = std::stoul(text, &used, 16);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size() && value <= limit;
}

// property_tree keeps XML attributes under the "<xmlattr>" child. A missing attribute gives an
// empty string, not an error.
std::string attr(const pt::ptree& node, const char* name) {
    return node.get<std::string>(std::string("<xmlattr>.") + name, "");
}

// Copies the texts exactly as written; index and sub-index are filled in by the caller.
XddEntry entryOf(const pt::ptree& node) {
    XddEntry e;
    e.name = attr(node, "name");
    e.dataType = attr(node, "dataType");
    e.accessType = attr(node, "accessType");
    e.defaultValue = attr(node, "defaultValue");
    e.lowLimit = attr(node, "lowLimit");
    e.highLimit = attr(node, "highLimit");
    return e;
}

// Only "Object" children are read. The first bad index or sub-index stops the walk with its error
// text, but the entries already appended stay in the vector.
std::string readObjectList(const pt::ptree& list, std::vector<XddEntry>& entries) {
    for (const auto& [name, object] : list) {
        if (name != "Object")
            continue;
        std::string indexText = attr(object, "index");
        unsigned long index = 0;
        if (!parseHex(indexText, 0xFFFF, index))
            return "bad object index \"" + indexText + "\"";
        bool hasSubs = false;
        // An object with SubObjects contributes only those sub-entries, never an entry of its own.
        for (const auto& [subName, subObject] : object) {
            if (subName != "SubObject")
                continue;
            hasSubs = true;
            std::string subText = attr(subObject, "subIndex");
            unsigned long sub = 0;
            if (!parseHex(subText, 0xFF, sub))
                return "bad sub-index \"" + subText + "\" in object " + indexText;
            XddEntry e = entryOf(subObject);
            e.index = static_cast<uint16_t>(index);
            e.sub = static_cast<uint8_t>(sub);
            entries.push_back(e);
        }
        // An object without sub-objects becomes a single entry with sub-index 0, taking the
        // object's own attributes.
        if (!hasSubs) {
            XddEntry e = entryOf(object);
            e.index = static_cast<uint16_t>(index);
            entries.push_back(e);
        }
    }
    return "";
}

}  // namespace

std::string readXddObjectsFromText(const std::string& text, std::vector<XddEntry>& entries) {
    pt::ptree doc;
    try {
        std::istringstream in(text);
        // Comments are dropped and text is trimmed; a parse failure comes back as error text
        // rather than as an exception.
        pt::read_xml(in, doc, pt::xml_parser::no_comments | pt::xml_parser::trim_whitespace);
    } catch (const pt::xml_parser_error& e) {
        return std::string("not well-formed XML: ") + e.what();
    }
    auto container = doc.get_child_optional("ISO15745ProfileContainer");
    if (!container)
        return "no ISO15745ProfileContainer";
    bool found = false;
    for (const auto& [name, profile] : *container) {
        if (name != "ISO15745Profile")
            continue;
        auto type = profile.get_optional<std::string>("ProfileBody.<xmlattr>.xsi:type");
        // The type only has to contain the profile name, so a prefixed xsi:type still matches;
        // profiles of other types are skipped.
        if (!type || type->find("ProfileBody_CommunicationNetwork") == std::string::npos)
            continue;
        auto list = profile.get_child_optional("ProfileBody.ApplicationLayers.ObjectList");
        // A matching profile without an ObjectList ends the read at once, even if another matching
        // profile follows.
        if (!list)
            return "communication profile without ObjectList";
        found = true;
        // Every matching profile is read, each appending to the same entries.
        std::string error = readObjectList(*list, entries);
        if (!error.empty())
            return error;
    }
    return found ? "" : "no communication network profile";
}

std::string readXddObjects(const std::string& path, std::vector<XddEntry>& entries) {
    // The whole file is read into memory and parsed by the text variant.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot open " + path;
    std::stringstream ss;
    ss << in.rdbuf();
    return readXddObjectsFromText(ss.str(), entries);
}

}  // namespace simcn
