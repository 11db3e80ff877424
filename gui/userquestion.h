// An Ok/Cancel question to the user, handed in where a view or model must
// ask before it changes the selection or the results.
//
// A function rather than a message box so that tests answer it either way;
// the program's own answer comes from AskOkCancel.
#pragma once

#include <functional>

#include <QString>

namespace Quarvel
{

// True when the user chose Ok.
using UserQuestion = std::function<bool(const QString& title, const QString& text)>;

// A parentless question box with Ok and Cancel and no default button; the
// text is shown as plain text. Anything but Ok (Escape, closing) is Cancel.
bool AskOkCancel(const QString& title, const QString& text);

} // namespace Quarvel
