// What the whole-run tests of the window share: the window of a user who
// chose the test network's interface, the selection they run, the simulated
// device with its power switch, the verdicts quarvel-testrun gives for the
// same selection, and what the result table shows.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QString>

#include "foundation/oswrapper.h"
#include "foundation/settings.h"
#include "gui/mainwindow.h"

#include "support/nettest.h"
#include "tests/foundation/temp_folder.h"
#include "support/wirerun.h"

namespace windownet
{

// The settings of a user who chose the test network's interface before, and
// the cycle time (0: the default).
inline bool SaveInterface(Quarvel::OSWrapper& os, const std::string& interfaceName, std::uint32_t cycleTimeMs = 0)
{
    Quarvel::Settings settings(&os, os.GetAppDataPath() + "/QuarvelSettings.xml");
    settings.SetNetworkInterface(interfaceName);
    if (cycleTimeMs != 0)
        settings.SetCycleTime(cycleTimeMs);
    return settings.SaveSettings(os.GetAppDataPath() + "/QuarvelSettings.xml");
}

// File dialogs answered from `answers` in order; cancelled once it is empty.
inline ::MainWindow::Parts AnsweringParts(std::deque<QString>& answers)
{
    ::MainWindow::Parts parts;
    parts.chooseFile = [&answers](QWidget*, const QString&, const QString&, const QString&, bool) {
        const QString answer = answers.empty() ? QString() : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    };
    return parts;
}

// The window of a user who chose the test network's interface before, with
// the simulated device's XDD imported; file dialogs answered from `answers`.
struct WindowSession
{
    explicit WindowSession(const testsupport::TestNet& net, std::uint32_t cycleTimeMs = 0,
                           Quarvel::TestCaseManagement::Registration registration = {})
        : config("XDG_CONFIG_HOME", (net.dir() + "/config").c_str()),
          saved(SaveInterface(os, net.mnIf(), cycleTimeMs)),
          window(&os, nullptr, WithRegistration(AnsweringParts(answers), std::move(registration)))
    {
        window.show();
        answers.push_back(SIMCN_XDD);
        window.onImportXDDFile();
    }
    WindowSession(const testsupport::TestNet& net, Quarvel::TestCaseManagement::Registration registration)
        : WindowSession(net, 0, std::move(registration))
    {
    }

    static ::MainWindow::Parts WithRegistration(::MainWindow::Parts parts,
                                                Quarvel::TestCaseManagement::Registration registration)
    {
        parts.registration = std::move(registration);
        return parts;
    }

    testsupport::ScopedEnv config;
    Quarvel::OSWrapper os;
    bool saved;
    std::deque<QString> answers;
    ::MainWindow window;
};

// Every description the result table shows, one per row: "id: text".
inline std::string TableDescriptions(::MainWindow& window)
{
    std::string texts;
    const QAbstractItemModel* model = window.findChild<QAbstractItemView*>("testResultTable")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts += model->index(row, 0).data().toString().toStdString() + ": "
                 + model->index(row, 4).data().toString().toStdString() + "\n";
    return texts;
}

// The tests both whole runs take: the IdentResponse test, and a store test
// that asks for the device to be switched off and on.
inline const std::vector<std::string> kSelection = {"Testcase_3_2_1_T1", "Testcase_3_2_9_T4_1"};
// When a confirmed power-down is followed by power on: well within the
// power-down time the engine waits for (settings default).
constexpr int kPowerOnAfterMs = 1500;

#ifdef TESTRUN_PROGRAM
// Verdict per test from quarvel-testrun for the selection on the network's
// tester end, run as the window runs it (the MN leaves the device's
// configuration alone); its output in `out`.
inline std::map<std::string, std::string> TestRunVerdicts(const testsupport::TestNet& net,
                                                          const testsupport::SimDevice& device, std::string& out,
                                                          const std::vector<std::string>& tests = kSelection)
{
    std::string selection;
    for (const std::string& id : tests)
        selection += (selection.empty() ? "" : ",") + id;
    testsupport::RunTester(net, SIMCN_XDD,
                           {"--workdir", net.dir() + "/testrun", "--timeout", "300", "--control", device.Socket(),
                            "--skip-config", "--tests", selection},
                           &out);
    return testsupport::TesterVerdicts(out);
}
#endif

} // namespace windownet
