// Writing and reading report documents in memory the way the report writer
// and importer do (tab indentation, "utf-8", comments dropped).
#pragma once

#include <sstream>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "result/reportxml.h"
#include "result/testresultlist.h"

inline std::string DocumentText(const boost::property_tree::ptree& testResults)
{
    boost::property_tree::ptree doc;
    boost::property_tree::ptree& root = doc.add_child(Quarvel::XmlRepRoot, boost::property_tree::ptree());
    root.add_child(Quarvel::XmlRepTResults, testResults);
    std::ostringstream out;
    boost::property_tree::write_xml(out, doc,
                                    boost::property_tree::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    return out.str();
}

// The TestResults element of a document text; throws on malformed XML.
inline boost::property_tree::ptree ReadTestResults(const std::string& text)
{
    std::istringstream in(text);
    boost::property_tree::ptree doc;
    boost::property_tree::read_xml(in, doc, boost::property_tree::xml_parser::no_comments);
    return doc.get_child(Quarvel::XmlRepRoot + "." + Quarvel::XmlRepTResults);
}

inline std::string ListText(Quarvel::TestResultList& list)
{
    boost::property_tree::ptree testResults;
    list.LockAccess();
    list.ToXML(testResults);
    list.UnlockAccess();
    return DocumentText(testResults);
}
