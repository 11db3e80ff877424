// Answering the window's modal boxes and dialogs the way a user would, and
// never waiting for one forever.
//
// A ModalAnswerer answers every modal widget that opens, in order, with the
// answers a test gave it (Then). It is strict: a box that opens when no
// answer is left (one that came early, late or twice) fails the test within
// kUnexpectedMs, named with its title and text, and is closed so that the
// event loop below it goes on; a box still open kUnansweredMs after its
// answer (a button that was not there, a click that did not close it) is
// failed and closed the same way. Several answerers may live at once: the
// oldest one with an answer left answers.
//
// The ModalSafetyNet (guitestmain.cpp installs one) does the same for boxes
// that open while no answerer lives, after kSafetyNetMs.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "guitestsupport.h"

namespace guitest
{

// A modal box or dialog as the user saw it.
struct Seen
{
    QString title;
    QString text;
    bool windowVisible;
};

namespace modal
{

// Limits, in milliseconds, before a box nobody answers is failed and closed.
constexpr int kUnexpectedMs = 2000;
constexpr int kUnansweredMs = 5000;
constexpr int kSafetyNetMs = 5000;

// The widget's title and, for a message box, its text, for a failure.
inline std::string Describe(const QWidget* widget)
{
    const auto* box = qobject_cast<const QMessageBox*>(widget);
    std::string what = "\"" + widget->windowTitle().toStdString() + "\"";
    if (box)
        what += " saying \"" + box->text().toStdString() + "\"";
    else
        what += std::string(" (") + widget->metaObject()->className() + ")";
    return what;
}

// Closes a box or dialog whatever its buttons: a message box without an
// escape button ignores a close, but not a reject.
inline void ForceClose(QWidget* widget)
{
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
    else
        widget->close();
    if (widget->isVisible())
        widget->hide();
}

// The modal widget a user would answer now, if any.
inline QWidget* ActiveModal()
{
    QWidget* widget = QApplication::activeModalWidget();
    return widget && widget->isVisible() ? widget : nullptr;
}

// Times how long one widget has been the active modal one.
class Watch
{
public:
    // The time `widget` has been the active modal widget without a break in
    // the watching; a new widget starts at 0.
    qint64 Since(QWidget* widget)
    {
        if (m_widget != widget)
        {
            m_widget = widget;
            m_timer.start();
        }
        return m_timer.elapsed();
    }
    void Forget() { m_widget = nullptr; }

private:
    QPointer<QWidget> m_widget;
    QElapsedTimer m_timer;
};

} // namespace modal

class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget*)>;

    explicit ModalAnswerer(const QWidget* window = nullptr) : m_window(window)
    {
        Live().push_back(this);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    ~ModalAnswerer() { Live().erase(std::find(Live().begin(), Live().end(), this)); }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void Then(Answer answer) { m_answers.push_back(std::move(answer)); }
    const std::vector<Seen>& SeenBoxes() const { return m_seen; }

    // True while any answerer lives (the safety net then leaves boxes to it).
    static bool AnyAlive() { return !Live().empty(); }

    static Answer Click(QMessageBox::StandardButton button)
    {
        return [button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QAbstractButton* pressed = box ? box->button(button) : nullptr;
            if (!pressed)
            {
                ADD_FAILURE() << "the box " << modal::Describe(modal) << " has no button " << button;
                return;
            }
            pressed->click();
        };
    }
    static Answer Key(Qt::Key key)
    {
        return [key](QWidget* modal) { QTest::keyClick(modal, key); };
    }
    static Answer Close()
    {
        return [](QWidget* modal) { modal->close(); };
    }
    // Saves the box as a PNG of that name (for the documentation, see
    // guitest::SaveScreenshot), then clicks the button.
    static Answer ShootThenClick(const QString& name, QMessageBox::StandardButton button)
    {
        return [name, button](QWidget* modal) {
            guitest::SaveScreenshot(*modal, name.toUtf8().constData());
            Click(button)(modal);
        };
    }
    // The dialog's button with this text.
    static Answer Press(const QString& text)
    {
        return [text](QWidget* modal) {
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                if (button->text() == text)
                    return button->click();
            ADD_FAILURE() << "the dialog " << modal::Describe(modal) << " has no button " << text.toStdString();
        };
    }

private:
    static std::vector<ModalAnswerer*>& Live()
    {
        static std::vector<ModalAnswerer*> live;
        return live;
    }

    // The oldest answerer polls for all of them, so a box is judged once.
    void Poll()
    {
        if (Live().empty() || Live().front() != this)
            return;
        QWidget* modal = modal::ActiveModal();
        if (!modal)
        {
            m_watch.Forget();
            return;
        }
        // Answered before and still the one to answer: the answer did not
        // close it.
        for (Answered& answered : m_answered)
            if (answered.widget == modal)
            {
                if (answered.since.elapsed() > modal::kUnansweredMs)
                {
                    ADD_FAILURE() << "the box " << modal::Describe(modal) << " was still open "
                                  << answered.since.elapsed() << " ms after its answer; closed by the test";
                    answered.widget.clear();
                    modal::ForceClose(modal);
                }
                return;
            }
        for (ModalAnswerer* answerer : Live())
            if (!answerer->m_answers.empty())
            {
                m_watch.Forget();
                answerer->AnswerNow(modal);
                Remember(modal);
                return;
            }
        // Nobody has an answer left: no test code can give one while the
        // box holds the event loop.
        const qint64 open = m_watch.Since(modal);
        if (open > modal::kUnexpectedMs)
        {
            ADD_FAILURE() << "unexpected box " << modal::Describe(modal) << ": no answer was left for it, open "
                          << open << " ms; closed by the test";
            m_watch.Forget();
            modal::ForceClose(modal);
        }
    }

    void AnswerNow(QWidget* modal)
    {
        const auto* box = qobject_cast<QMessageBox*>(modal);
        m_seen.push_back({modal->windowTitle(), box ? box->text() : QString(), m_window && m_window->isVisible()});
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer(modal);
    }

    void Remember(QWidget* modal)
    {
        // Only boxes still there count; a closed one's pointer is null.
        m_answered.erase(std::remove_if(m_answered.begin(), m_answered.end(),
                                        [](const Answered& entry) { return entry.widget.isNull(); }),
                         m_answered.end());
        if (modal::ActiveModal() != modal)
            return;
        m_answered.push_back({QPointer<QWidget>(modal), QElapsedTimer()});
        m_answered.back().since.start();
    }

    struct Answered
    {
        QPointer<QWidget> widget;
        QElapsedTimer since;
    };

    const QWidget* m_window;
    QTimer m_timer;
    std::deque<Answer> m_answers;
    std::vector<Seen> m_seen;
    std::vector<Answered> m_answered;
    modal::Watch m_watch;
};

// Fails and closes a modal box that stays open kSafetyNetMs while no
// answerer lives: a test that did not expect one would otherwise wait for
// it until the watchdog ends the whole binary.
class ModalSafetyNet
{
public:
    ModalSafetyNet()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(100);
    }

private:
    void Poll()
    {
        QWidget* modal = modal::ActiveModal();
        if (!modal || ModalAnswerer::AnyAlive())
        {
            m_watch.Forget();
            return;
        }
        const qint64 open = m_watch.Since(modal);
        if (open > modal::kSafetyNetMs)
        {
            ADD_FAILURE() << "box " << modal::Describe(modal) << " open " << open
                          << " ms with no answerer; closed by the test";
            m_watch.Forget();
            modal::ForceClose(modal);
        }
    }

    QTimer m_timer;
    modal::Watch m_watch;
};

} // namespace guitest
