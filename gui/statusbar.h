// The main window's status bar: run clock, status text, count of finished
// test cases and a progress bar.
//
// The clock measures with a monotonic timer, so a change of the system time
// during a run does not bend it and it never starts again from zero: a run of
// more than 99 hours shows all its hour digits.
#pragma once

#include <QElapsedTimer>
#include <QStatusBar>
#include <QString>

#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

namespace Quarvel
{

class StatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    // Replaces a running clock by a new one that counts from zero.
    void StartTimer();
    // Stops the clock; its label keeps the last time shown.
    void StopTimer();
    void ResetTimerValue();
    void SetStatusText(const std::string& text);
    void SetProgress(unsigned finished, unsigned total);

    // "hh:mm:ss" of a span in milliseconds; hours take as many digits as
    // they need, at least two.
    static QString FormatElapsed(qint64 milliseconds);

public slots:
    void OnTimerTrigger();

private:
    QProgressBar* m_progressBar;
    QLabel* m_finishedLabel;
    QLabel* m_clockLabel;
    QLabel* m_statusLabel;
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_elapsed;
};

} // namespace Quarvel
