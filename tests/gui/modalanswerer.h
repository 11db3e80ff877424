// Answers the modal boxes and dialogs of a window test the way a user would:
// a timer finds the active modal widget and hands it the next answer the
// test gave, and every box seen is kept with its title and text.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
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

// Answers every modal widget that opens, in order, with the given actions;
// once they are used up, modal widgets are left alone.
class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget*)>;

    explicit ModalAnswerer(const QWidget* window = nullptr) : m_window(window)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }

    void Then(Answer answer) { m_answers.push_back(std::move(answer)); }
    const std::vector<Seen>& SeenBoxes() const { return m_seen; }

    static Answer Click(QMessageBox::StandardButton button)
    {
        return [button](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(button)->click(); };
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
            ADD_FAILURE() << "no button " << text.toStdString();
        };
    }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || m_answers.empty())
            return;
        const auto* box = qobject_cast<QMessageBox*>(modal);
        m_seen.push_back({modal->windowTitle(), box ? box->text() : QString(), m_window && m_window->isVisible()});
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer(modal);
    }

    const QWidget* m_window;
    QTimer m_timer;
    std::deque<Answer> m_answers;
    std::vector<Seen> m_seen;
};

} // namespace guitest
