// About box. The library's resources are registered here, on first use,
// because a static library's resource object is not linked in by itself.
#include "gui/aboutdialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

#include "foundation/version.h"
#include "gui/abouttexts.h"

// Q_INIT_RESOURCE must be used at global scope, so this wrapper stands outside the Quarvel
// namespace.
static void RegisterGuiResources()
{
    Q_INIT_RESOURCE(quarvelgui);
}

namespace Quarvel
{

const char* const AboutDialog::logoResource = ":/resource/Powerlink_Logo.jpg";

namespace
{

// A fixed size policy keeps each label at its size hint instead of stretching with the grid.
QLabel* FixedLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// Read-only rich-text fields. Their rows get the stretch below, so they take the height the dialog
// gains.
QTextEdit* LicenseField(const QString& html, const char* objectName, QWidget* parent)
{
    auto* field = new QTextEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setReadOnly(true);
    field->setAcceptRichText(true);
    field->setHtml(html);
    return field;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    // Must come before the logo is loaded, since the pixmap is read from those resources.
    RegisterGuiResources();
    setObjectName(QStringLiteral("aboutDialog"));
    setMaximumSize(1042, 600);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logoLabel"));
    logo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QPixmap image(QString::fromLatin1(logoResource));
    // A resource that cannot be loaded gives a null pixmap; the label then stays empty and nothing
    // is reported.
    if (!image.isNull())
        logo->setPixmap(image.scaled(image.width() / 2, image.height() / 2, Qt::KeepAspectRatio, Qt::FastTransformation));

    auto* notice = FixedLabel(QStringLiteral("Copyright (c) the Quarvel developers. All rights reserved."),
                              "noticeLabel", this);
    notice->setWordWrap(true);
    auto* okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setObjectName(QStringLiteral("okButton"));

    auto* grid = new QGridLayout(this);
    // The logo spans rows 0 to 3 in column 0, beside the title, version, notice and maker label in
    // column 1.
    grid->addWidget(logo, 0, 0, 4, 1);
    grid->addWidget(FixedLabel(QStringLiteral("Quarvel Tool v2"), "titleLabel", this), 0, 1);
    grid->addWidget(FixedLabel(AppVersion.arg(QString::fromLatin1(QUARVEL_VERSION)), "versionLabel", this), 1, 1);
    grid->addWidget(notice, 2, 1);
    grid->addWidget(FixedLabel(QStringLiteral("The Quarvel project"), "makerLabel", this), 3, 1);
    // arg with three values fills the lowest-numbered placeholders in order: stack profile
    // version, program version, test specification version.
    auto* description = FixedLabel(AboutDescription.arg(QString::fromLatin1(QUARVEL_DS301_VERSION),
                                                        QString::fromLatin1(QUARVEL_VERSION),
                                                        QString::fromLatin1(QUARVEL_TESTPEC_VERSION)),
                                   "descriptionLabel", this);
    // Wrapped, or the sentence alone would be wider than the box may grow.
    description->setWordWrap(true);
    grid->addWidget(description, 4, 1);
    // Caption and license rows span three columns so the fields use the full width under the
    // header.
    grid->addWidget(new QLabel(QStringLiteral("This programm uses QT 5.11.2, licensed under LGPL v3:"), this), 5, 0, 1, 3);
    grid->addWidget(LicenseField(QtLicenseHtml, "qtLicense", this), 6, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("This programm uses Boost library, licensed under BSL v1:"), this), 7, 0, 1, 3);
    grid->addWidget(LicenseField(BoostLicense, "boostLicense", this), 8, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("This programm uses its own POWERLINK stack and configurator core, "
                                              "licensed under BSD:"),
                               this),
                    9, 0, 1, 3);
    grid->addWidget(LicenseField(OpenLicense, "openLicense", this), 10, 0, 1, 3);
    grid->addWidget(okButton, 11, 1);
    // Only the three license rows (6, 8 and 10) take extra height, in equal shares; row 0, holding
    // the logo, takes none.
    grid->setRowStretch(0, 0);
    grid->setRowStretch(6, 1);
    grid->setRowStretch(8, 1);
    grid->setRowStretch(10, 1);

    // accept closes the dialog with the Accepted result.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    setWindowTitle(QStringLiteral("About"));
}

} // namespace Quarvel
