// Status bar. The clock label is refreshed twice a second from the elapsed
// time, not by counting ticks, so a late tick never makes the clock slow.
#include "gui/statusbar.h"

#include <QLabel>
#include <QProgressBar>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace Quarvel
{

namespace
{

QString TwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent),
      m_progressBar(new QProgressBar(this)),
      m_finishedLabel(new QLabel(this)),
      m_clockLabel(new QLabel(this)),
      m_statusLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("statusBar"));
    m_clockLabel->setObjectName(QStringLiteral("clockLabel"));
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_finishedLabel->setObjectName(QStringLiteral("finishedLabel"));
    m_progressBar->setObjectName(QStringLiteral("progressBar"));

    m_clockLabel->setAlignment(Qt::AlignLeft);
    m_clockLabel->setContentsMargins(5, 0, 0, 0);
    // 60 pixels, or what the clock needs in the font in use, so no digit is cut.
    m_clockLabel->setMaximumWidth(std::max(60, m_clockLabel->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 8));
    m_clockLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ResetTimerValue();

    // The engine's status texts may quote device or file data.
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setAlignment(Qt::AlignLeft);
    m_statusLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // A long text (the cause of a run's early end) is cut rather than
    // widening the window; its tool tip shows it whole.
    m_statusLabel->setMinimumWidth(1);

    m_finishedLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_finishedLabel->setMaximumWidth(std::max(60, m_finishedLabel->fontMetrics().horizontalAdvance(QStringLiteral("000/000")) + 4));
    m_finishedLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_progressBar->setOrientation(Qt::Horizontal);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);

    addPermanentWidget(m_clockLabel, 1);
    addPermanentWidget(m_statusLabel, 2);
    addPermanentWidget(m_finishedLabel, 1);
    addPermanentWidget(m_progressBar, 2);
}

StatusBar::~StatusBar() = default;

void StatusBar::StartTimer()
{
    m_timer.reset();
    m_timer = std::make_unique<QTimer>(this);
    m_timer->setObjectName(QStringLiteral("clockTimer"));
    m_timer->setInterval(500);
    connect(m_timer.get(), &QTimer::timeout, this, &StatusBar::OnTimerTrigger);
    m_timer->start();
    m_elapsed.restart();
}

void StatusBar::StopTimer()
{
    if (m_timer)
        m_timer->stop();
}

void StatusBar::ResetTimerValue()
{
    m_clockLabel->setText(FormatElapsed(0));
}

void StatusBar::SetStatusText(const std::string& text)
{
    m_statusLabel->setText(QString::fromStdString(text));
    // Plain like the label: a tool tip would take markup for rich text.
    m_statusLabel->setToolTip(text.empty() ? QString()
                                           : Qt::convertFromPlainText(m_statusLabel->text(), Qt::WhiteSpaceNormal));
}

void StatusBar::SetProgress(unsigned finished, unsigned total)
{
    m_finishedLabel->setText(QStringLiteral("%1/%2").arg(TwoDigits(finished), TwoDigits(total)));
    // Widened first: finished x 100 must not overflow for large counts.
    m_progressBar->setValue(total == 0 ? 0 : static_cast<int>(static_cast<quint64>(finished) * 100 / total));
}

QString StatusBar::FormatElapsed(qint64 milliseconds)
{
    const qint64 hours = milliseconds / 3600000;
    const qint64 minutes = milliseconds / 60000 - 60 * hours;
    const qint64 seconds = milliseconds / 1000 - 60 * (milliseconds / 60000);
    return QStringLiteral("%1:%2:%3").arg(TwoDigits(hours), TwoDigits(minutes), TwoDigits(seconds));
}

void StatusBar::OnTimerTrigger()
{
    if (m_elapsed.isValid())
        m_clockLabel->setText(FormatElapsed(m_elapsed.elapsed()));
}

} // namespace Quarvel
