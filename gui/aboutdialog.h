// The About box: logo, program version, the maker's notices, what the program
// is for and the licences of the libraries it is built from.
//
// It is made for each showing and holds no state. The logo is an embedded
// resource, so the box looks the same whichever folder the program runs in;
// a logo that cannot be loaded leaves an empty place and nothing else.
#pragma once

#include <QDialog>

namespace Quarvel
{

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // Where the logo is among the embedded resources.
    static const char* const logoResource;
};

} // namespace Quarvel
