// Where the window's file dialogs start, and the one file no dialog may hand
// to a report: the settings file.
//
// The settings live in the program's data folder, which is also the folders'
// default; a report dialog opened there offers QuarvelSettings.xml as the
// only XML file, and a report written over it would reset every setting.
#pragma once

#include <string>

#include <QString>

namespace Quarvel
{

// The stored folder when it exists and is not the program's data folder;
// otherwise the user's home.
QString DialogStartFolder(const std::string& stored, const std::string& dataFolder);

// The folder of a chosen file, as the settings store it.
std::string FolderOfFile(const QString& file);

// True when both name the same file (also through links or "..").
bool IsSameFile(const QString& first, const QString& second);

} // namespace Quarvel
