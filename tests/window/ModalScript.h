#pragma once
// Acts on a real modal window from inside its event loop: the action runs once a window
// of the wanted type is the active modal one. A window that never gets closed is
// rejected after a few seconds, so that a failing test cannot hang.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace mirvane::test {

template <class TWindow>
void WhenModal(std::function<void(TWindow&)> action) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto acted = std::make_shared<bool>(false);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, acted, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!*acted) {
            if (auto* window = qobject_cast<TWindow*>(modal)) {
                *acted = true;
                action(*window);
            }
        }
        if (!QApplication::activeModalWidget() && *acted) {
            timer->stop();
            timer->deleteLater();
        } else if (clock->elapsed() > 5000) {
            ADD_FAILURE() << "a modal window stayed open";
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

}  // namespace mirvane::test
