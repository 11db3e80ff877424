// The main window's first tab: who made the device and which description
// file was read for it, or, when the results shown were imported from a test
// report of another device, what that report says of its device.
//
// Every value comes from a file the user chose, so every value label shows
// its text as plain text: a vendor name that looks like HTML is shown as
// written, never rendered.
#pragma once

#include <QWidget>

#include <array>

class QLabel;

namespace Quarvel
{

struct ProfileBodyDevice;
struct ReportDevice;

class DeviceInformationTab : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceInformationTab(QWidget* parent = nullptr);

    // No profile body shows "<not available>" everywhere.
    void UpdateDeviceInformation(const ProfileBodyDevice* profileBody);
    // The device of a report imported from `reportPath`; what a report does
    // not carry shows "<not available>", and a line above names the report.
    void ShowReportDevice(const ReportDevice& device, const QString& reportPath);

private:
    enum Field
    {
        VENDOR,
        FAMILY,
        PRODUCT_NAME,
        PRODUCT_TEXT,
        FILE_NAME,
        CREATION_DATE,
        FILE_VERSION,
        FILE_CREATOR,
        FIELD_COUNT
    };

    void SetValue(Field field, const std::string& text);

    std::array<QLabel*, FIELD_COUNT> m_values{};
    QLabel* m_source = nullptr;  // "From test report: ..."; hidden for an XDD
};

} // namespace Quarvel
