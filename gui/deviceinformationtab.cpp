// Device information tab. The rows are one table of caption, object name and
// group, so the layout and the update cannot disagree on the order.
#include "gui/deviceinformationtab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "device/xddmodel.h"
#include "engine/testcasereport.h"
#include "gui/abouttexts.h"

namespace Quarvel
{

namespace
{

// One line of a group: the caption shown in column 0 and the object name set on the value label
// beside it.
struct Row
{
    const char* caption;
    const char* objectName;
};

// Four rows of "Device-Info", then four of "File-Info", in the order of Field.
constexpr Row kRows[] = {
    {"Vendor:", "vendorValue"},
    {"Family:", "familyValue"},
    {"Product name:", "productNameValue"},
    {"Product description:", "productTextValue"},
    {"Filename:", "fileNameValue"},
    {"Creation date:", "creationDateValue"},
    {"File version:", "fileVersionValue"},
    {"File creator:", "fileCreatorValue"},
};
// kRows is indexed as group * kRowsPerGroup + row, and Field follows the same order. For example,
// group 1, row 2 gives 6, which is FILE_VERSION. Two groups of four must add up to FIELD_COUNT, or
// some of m_values would stay null.
constexpr int kRowsPerGroup = 4;

} // namespace

// Every value label starts as the placeholder, so the tab reads sensibly before any description or
// report is shown.
DeviceInformationTab::DeviceInformationTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("deviceInformationTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    m_source = new QLabel(this);
    m_source->setObjectName(QStringLiteral("deviceSource"));
    m_source->setTextFormat(Qt::PlainText);
    m_source->setWordWrap(true);
    // Stays hidden until ShowReportDevice. UpdateDeviceInformation hides it again.
    m_source->hide();
    layout->addWidget(m_source);

    const char* const groups[] = {"Device-Info", "File-Info"};
    // The 2 is the size of groups.
    for (int group = 0; group < 2; ++group)
    {
        auto* box = new QGroupBox(QString::fromLatin1(groups[group]), this);
        auto* grid = new QGridLayout(box);
        // All spare width goes to the caption column, because it alone has a stretch factor. The
        // value column keeps at least 420 pixels.
        grid->setColumnMinimumWidth(1, 420);
        grid->setColumnStretch(0, 1);
        for (int row = 0; row < kRowsPerGroup; ++row)
        {
            const int field = group * kRowsPerGroup + row;
            // The group box owns each label as its parent. m_values only points at them.
            auto* value = new QLabel(StringNotAvailable, box);
            value->setObjectName(QString::fromLatin1(kRows[field].objectName));
            value->setTextFormat(Qt::PlainText);
            grid->addWidget(new QLabel(QString::fromLatin1(kRows[field].caption), box), row, 0);
            grid->addWidget(value, row, 1);
            m_values[field] = value;
        }
        layout->addWidget(box);
    }
}

// An empty text shows the placeholder. Any other text is read as UTF-8.
void DeviceInformationTab::SetValue(Field field, const std::string& text)
{
    m_values[field]->setText(text.empty() ? StringNotAvailable : QString::fromStdString(text));
}

// The source line is cleared first on every call, so going from a report back to a description
// drops the "From test report" line.
void DeviceInformationTab::UpdateDeviceInformation(const ProfileBodyDevice* profileBody)
{
    m_source->clear();
    m_source->hide();
    if (profileBody == nullptr)
    {
        for (QLabel* value : m_values)
            value->setText(StringNotAvailable);
        return;
    }
    SetValue(VENDOR, profileBody->vendorName);
    SetValue(FAMILY, profileBody->deviceFamily);
    SetValue(PRODUCT_NAME, profileBody->productName);
    SetValue(PRODUCT_TEXT, profileBody->productText);
    SetValue(FILE_NAME, profileBody->fileName);
    // The reader fills no creation time, so a date is followed by a blank.
    const bool noCreation = profileBody->fileCreationDate.empty() && profileBody->fileCreationTime.empty();
    // Only when both parts are empty does the placeholder show. A time without a date would show
    // as a blank followed by the time.
    SetValue(CREATION_DATE, noCreation ? std::string()
                                       : profileBody->fileCreationDate + ' ' + profileBody->fileCreationTime);
    SetValue(FILE_VERSION, profileBody->fileVersion);
    SetValue(FILE_CREATOR, profileBody->fileCreator);
}

// A report carries no family, product text or creator. These are set empty, so they show the
// placeholder rather than what an earlier description left in them.
void DeviceInformationTab::ShowReportDevice(const ReportDevice& device, const QString& reportPath)
{
    m_source->setText(QStringLiteral("From test report: %1").arg(reportPath));
    m_source->show();
    SetValue(VENDOR, device.vendorName);
    SetValue(FAMILY, std::string());
    SetValue(PRODUCT_NAME, device.productName);
    SetValue(PRODUCT_TEXT, std::string());
    SetValue(FILE_NAME, device.xddFileName);
    SetValue(CREATION_DATE, device.xddFileCreationDate);
    SetValue(FILE_VERSION, device.xddFileVersion);
    SetValue(FILE_CREATOR, std::string());
}

} // namespace Quarvel
