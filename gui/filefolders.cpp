/*
 * Turns stored folder names into the folders where file dialogs start, and compares file names
 * after resolving links and "..". Stored names are UTF-8 std::strings and Qt names are QStrings,
 * so every crossing between the two goes through UTF-8.
 */
#include "gui/filefolders.h"

#include <QDir>
#include <QFileInfo>

namespace Quarvel
{

namespace
{

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The canonical name of what exists, the cleaned absolute name otherwise.
QString Resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QString DialogStartFolder(const std::string& stored, const std::string& dataFolder)
{
    const QString folder = FromUtf8(stored);
    // An empty name, a name that is not an existing folder, or one that resolves to the data
    // folder falls back to home. An empty dataFolder skips the last test.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() ||
        (!dataFolder.empty() && Resolved(folder) == Resolved(FromUtf8(dataFolder))))
        return QDir::homePath();
    return folder;
}

std::string FolderOfFile(const QString& file)
{
    return QFileInfo(file).absolutePath().toStdString();
}

bool IsSameFile(const QString& first, const QString& second)
{
    return !first.isEmpty() && !second.isEmpty() && Resolved(first) == Resolved(second);
}

} // namespace Quarvel
