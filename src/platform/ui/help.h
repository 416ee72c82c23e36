#pragma once
// Opens the help pages in the user's browser, and the Help button and F1 key every dialog
// has. The pages are installed in the "help" folder beside the program. Main thread only.

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace zorv {

// Where a page is opened: the desktop's browser unless a test put its own opener in.
using HelpOpener = std::function<bool(const QUrl&)>;
// Replaces the opener; an empty one restores the browser. Returns the opener it replaced.
HelpOpener SetHelpOpener(HelpOpener opener);

// The help folder: "help" beside the program.
QString HelpFolder();
QUrl HelpPageUrl(const QString& page);
// The topic's page (the contents for a number without one).
void ShowHelp(int topic);
void ShowHelpPage(const QString& page);

// The topic a window's Help button and F1 open. Kept on the window, so a dialog whose
// topic depends on its page or layout changes it in one place.
void SetHelpTopic(QWidget* window, int topic);
int HelpTopicOf(const QWidget* window);
// F1 anywhere in the window opens its topic.
void AddHelpKey(QWidget* window, int topic);

}  // namespace zorv
