/*
 * Maps help topics to pages in the help folder beside the executable and opens them through an
 * opener a test installed, or else the desktop browser. A window's topic lives in a dynamic
 * property that is found by walking up the parent chain. F1 and the Help buttons read that topic
 * each time they are pressed, so changing it later takes effect at once.
 */
#include "platform/ui/help.h"

#include "platform/help_topics.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QKeySequence>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace zorv {

namespace {
constexpr const char* kTopicProperty = "helpTopic";

// A function-local static, built on first use and empty until SetHelpOpener installs one.
HelpOpener& opener() {
    static HelpOpener o;
    return o;
}
}  // namespace

HelpOpener SetHelpOpener(HelpOpener o) {
    HelpOpener old = std::move(opener());
    opener() = std::move(o);
    return old;
}

QString HelpFolder() { return QCoreApplication::applicationDirPath() + "/help"; }

QUrl HelpPageUrl(const QString& page) { return QUrl::fromLocalFile(HelpFolder() + "/" + page); }

void ShowHelpPage(const QString& page) {
    const QUrl url = HelpPageUrl(page);
    // An installed opener takes every page, and its result is not checked.
    if (opener()) {
        opener()(url);
        return;
    }
    // A missing page or no browser would otherwise look like a Help button that does nothing.
    if (!QFileInfo::exists(url.toLocalFile()) || !QDesktopServices::openUrl(url))
        QMessageBox::warning(QApplication::activeWindow(), "zorvUSB",
                             "The help page could not be opened:\n" + url.toLocalFile());
}

void ShowHelp(int topic) { ShowHelpPage(QString::fromStdString(HelpPageFor(topic))); }

void SetHelpTopic(QWidget* window, int topic) { window->setProperty(kTopicProperty, topic); }

int HelpTopicOf(const QWidget* window) {
    // A child widget without a topic of its own takes the nearest parent's; when none is set
    // anywhere up the chain, the main window's topic is used.
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        const QVariant v = w->property(kTopicProperty);
        if (v.isValid()) return v.toInt();
    }
    return help::kMainWindow;
}

void AddHelpKey(QWidget* window, int topic) {
    SetHelpTopic(window, topic);
    // The shortcut is a child of the window and the connection uses the window as its context, so
    // both end with the window.
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window] { ShowHelp(HelpTopicOf(window)); });
}

}  // namespace zorv
