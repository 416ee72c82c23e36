#pragma once
// Window tests' helpers: the help pages a test caused to open, and answering the next modal
// dialog or message box from inside its event loop. Main thread only.

#include "platform/ui/help.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace zorv::test {

// Help pages are collected instead of opened in a browser, while this lives.
struct OpenedHelpPages {
    QStringList pages;
    HelpOpener previous;
    OpenedHelpPages() {
        previous = SetHelpOpener([this](const QUrl& url) {
            pages << url.fileName();
            return true;
        });
    }
    ~OpenedHelpPages() { SetHelpOpener(std::move(previous)); }
    OpenedHelpPages(const OpenedHelpPages&) = delete;
    OpenedHelpPages& operator=(const OpenedHelpPages&) = delete;
};

// Runs `act`, which must open a modal dialog; `inside` sees it, then it is closed.
inline void withNextModal(const std::function<void()>& act, const std::function<void(QWidget&)>& inside) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        seen = true;
        inside(*w);
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    act();
    EXPECT_TRUE(seen);
}

}  // namespace zorv::test
