// The choices a user makes once and expects to find again at the next start:
// tester name, import and export folders, network interface, cycle time,
// power-cycle time of the device, and whether the diagnostic node is skipped.
// They live in "QuarvelSettings.xml" in the program's data folder.
#pragma once

#include <cstdint>
#include <string>

namespace Quarvel
{

class OSWrapper;

class Settings
{
public:
    // An empty file name selects "QuarvelSettings.xml" and applies the
    // default user name and folders.
    Settings(OSWrapper* os, const std::string& fileName);
    virtual ~Settings() = default;

    virtual void SetDefaultUserName();
    virtual void SetDefaultXDDImportPath();
    virtual void SetDefaultReportExportPath();

    // A non-empty name becomes the file in use. A failed load logs why,
    // applies the default user name and folders and takes no value over.
    bool LoadSettings(const std::string& fileName);
    bool SaveSettings(const std::string& fileName);
    // Why the last load failed for a file that is there; empty after a
    // successful load and when there was no file yet (the first start).
    const std::string& GetLoadError() const { return m_loadError; }
    const std::string& GetFileName() const { return m_fileName; }
    // The program's data folder, the folders' default; empty without one.
    std::string GetDataFolder() const;

    std::string GetUsername() const { return m_userName; }
    std::string GetXDDImportPath() const { return m_importPath; }
    std::string GetReportExportPath() const { return m_exportPath; }
    std::string GetNetworkInterface() const { return m_networkInterface; }
    std::uint32_t GetCycleTime() const { return m_cycleTime; }
    std::uint32_t GetPowerDownUpTime() const { return m_powerDownUpTime; }
    bool GetSkipDiagnosticNode() const { return skipDiagnosticNode; }

    void SetUsername(const std::string& name) { m_userName = name; }
    void SetXDDImportPath(const std::string& path) { m_importPath = path; }
    void SetReportExportPath(const std::string& path) { m_exportPath = path; }
    void SetNetworkInterface(const std::string& name) { m_networkInterface = name; }
    void SetCycleTime(std::uint32_t ms) { m_cycleTime = ms; }

    static const char* const defaultFileName;

private:
    void ApplyDefaults();

    std::string m_fileName;
    std::string m_loadError;
    std::string m_userName;
    std::string m_importPath;
    std::string m_exportPath;
    std::string m_networkInterface;
    std::uint32_t m_cycleTime = 40;          // ms
    std::uint32_t m_powerDownUpTime = 10000; // ms

public:
    // Read directly by the main window; changes only by loading a file.
    bool skipDiagnosticNode = true;

private:
    OSWrapper* m_os;
};

} // namespace Quarvel
